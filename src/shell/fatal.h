#pragma once
// Reports of unrecoverable errors: the thread's name, the source location and
// the message on standard error, as one report.

#include <source_location>
#include <string_view>

namespace quelby::shell {

// The status a process ends with after a fatal error.
inline constexpr int fatal_exit_status = 101;

// Names the calling thread in its reports (the system's own thread name is
// limited to 15 bytes and is set to a prefix of it).
void set_thread_report_name(std::string_view name);

// "thread 'NAME' panicked at FILE:LINE:COLUMN:\nMESSAGE\n" on standard error.
void report_fatal(std::string_view message,
                  std::source_location where = std::source_location::current());

// Reports and ends the process with `fatal_exit_status`, running no exit handler.
[[noreturn]] void fatal_exit(std::string_view message,
                             std::source_location where = std::source_location::current());

}  // namespace quelby::shell
