#pragma once
// Runs a child program to its end without a shell: arguments travel as
// separate strings, standard input is the null device, and standard output
// and standard error are collected together so that neither pipe can stall
// the child. The child and everything it starts end with this process, even
// when this process is killed.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelby {

// How much of a child's standard error is kept: its end, where a failing
// tool says what went wrong.
inline constexpr std::size_t kept_error_bytes = 64 * 1024;

struct ProcessCommand {
    // A path, or a bare name that is looked up in PATH.
    std::filesystem::path program;
    // The arguments after the program name, as raw bytes.
    std::vector<std::string> arguments;
    // Changes to the inherited environment: a value sets the variable, none
    // removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // The child's working folder; empty keeps ours. A relative program path
    // is taken from our working folder, not from this one.
    std::filesystem::path working_folder = {};
    // False reads standard output to its end but keeps none of it.
    bool keep_output = true;
};

// How the child ended, decoded from its wait status.
struct ExitStatus {
    bool exited = true;  // a normal exit, with `code`
    int code = 0;        // exit code when `exited`
    int signal = 0;      // terminating signal otherwise
    bool core_dumped = false;

    bool success() const { return exited && code == 0; }
    static ExitStatus from_wait_status(int wait_status);
};

// "exit status: 2", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_exit_status(const ExitStatus& status);

struct ProcessOutput {
    ExitStatus status;
    std::string standard_output;
    // At most `kept_error_bytes`, the end of what the child wrote.
    std::string standard_error;
    // The child wrote more on standard error than was kept.
    bool standard_error_shortened = false;
};

// Starts the command and waits for it while reading both pipes to their end.
// Fails with the errno when the child can't be started (including a program
// that is missing or not executable, or a working folder that can't be
// entered) or when waiting fails.
//
// The child runs in a process group of its own under a small watcher forked
// from this process: when this process ends, however it ends, the watcher
// ends the whole group; when the child ends, whatever it left running in its
// group ends too, so nothing goes on writing once the call has answered.
std::expected<ProcessOutput, int> run_process(const ProcessCommand& command);

}  // namespace quelby
