#pragma once
// Runs a child program to its end without a shell: arguments travel as
// separate strings, standard input is the null device, and standard output
// and standard error are collected together so that neither pipe can stall
// the child.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelby {

struct ProcessCommand {
    // A path, or a bare name that is looked up in PATH.
    std::filesystem::path program;
    // The arguments after the program name, as raw bytes.
    std::vector<std::string> arguments;
    // Changes to the inherited environment: a value sets the variable, none
    // removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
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
    std::string standard_error;
};

// Starts the command and waits for it while reading both pipes to their end.
// Fails with the errno when the child can't be started (including a program
// that is missing or not executable) or when waiting fails.
std::expected<ProcessOutput, int> run_process(const ProcessCommand& command);

}  // namespace quelby
