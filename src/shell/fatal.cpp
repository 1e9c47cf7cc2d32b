/*
 * Writes a fatal report to standard error and, in fatal_exit, ends the process right after it. A
 * report names its thread by the name that thread set for itself, or else by what the system
 * knows.
 */
#include "shell/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelby::shell {
namespace {

thread_local std::string report_name;

std::string thread_name() {
    if (!report_name.empty()) return report_name;
    // On Linux the main thread's id equals the process id.
    if (getpid() == gettid()) return "main";
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
    return "<unnamed>";
}

// The path from the source tree's `src/` on, so reports don't carry the build machine's folders.
std::string_view short_file(std::string_view file) {
    // The last "/src/" counts: "/x/src/shell/app.h" becomes "src/shell/app.h". A path without one
    // stays whole.
    const auto at = file.rfind("/src/");
    return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace

void set_thread_report_name(std::string_view name) {
    report_name = std::string(name);
    // Linux refuses a longer name outright instead of cutting it, so it is cut here; reports keep
    // the full one.
    const std::string system_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), system_name.c_str());
}

void report_fatal(std::string_view message, std::source_location where) {
    const std::string text = "\nthread '" + thread_name() + "' panicked at " +
                             std::string(short_file(where.file_name())) + ":" +
                             std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                             ":\n" + std::string(message) + "\n";
    // One write, so reports of two threads never interleave.
    std::fwrite(text.data() + 1, 1, text.size() - 1, stderr);
    // fatal_exit goes on to _Exit, which isn't bound to flush open streams.
    std::fflush(stderr);
}

void fatal_exit(std::string_view message, std::source_location where) {
    report_fatal(message, where);
    std::_Exit(fatal_exit_status);
}

}  // namespace quelby::shell
