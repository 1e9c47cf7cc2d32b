/*
 * Runs real programs through run_process and checks what comes back: the exit status and both
 * output streams, or an errno value when the program can't be started. The commands are shell
 * scripts and common tools, and the use of /proc and prctl ties part of the tests to Linux. The
 * later tests are about lifetimes: a forked copy of the test program runs a tool, then is killed
 * or exits, and the process ids the tool wrote to a file are watched until they have ended.
 * Decoding of raw wait statuses is checked without starting anything.
 */
#include "support/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/temp_dir.h"

namespace quelby {
namespace {

using testing::TempDir;
using testing::write_file;

// Treats the null byte as an end mark, not a separator: "a b\0\0" gives "a b" and an empty string,
// and anything after the last null byte is dropped.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return parts;
}

TEST(RunProcess, PassesEveryArgumentUnchangedWithoutAShell) {
    const std::vector<std::string> arguments = {"a b", "", "$HOME", ";echo hi", "--", "'\"*"};
    // printf reuses its format until the arguments run out, so each one is printed with a null
    // byte behind it. That byte can't occur inside an argument, which keeps blanks, quotes and
    // even the empty argument apart.
    std::vector<std::string> command_arguments = {"%s\\0"};
    command_arguments.insert(command_arguments.end(), arguments.begin(), arguments.end());
    auto result = run_process({"printf", command_arguments, {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(split_nul(result->standard_output), arguments);
    EXPECT_EQ(result->standard_error, "");
}

TEST(RunProcess, StandardInputIsTheNullDevice) {
    // Without arguments cat copies its input until that ends, so an inherited terminal or open
    // pipe would keep it waiting.
    auto result = run_process({"/bin/cat", {}, {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(result->standard_output, "");
}

// Reading one stream to its end before turning to the other would hang here: the child blocks on a
// full error pipe while nothing has come on standard output yet.
TEST(RunProcess, DrainsLargeOutputOnBothStreams) {
    // Far beyond a pipe's buffer on each stream, written error stream first.
    auto result = run_process(
        {"/bin/sh",
         {"-c", "head -c 5000000 /dev/zero >&2; head -c 3000000 /dev/zero; echo tail >&2"},
         {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(result->standard_output.size(), 3000000u);
    // Standard error is kept only up to a bound, its end, where errors are.
    EXPECT_EQ(result->standard_error.size(), kept_error_bytes);
    EXPECT_TRUE(result->standard_error.ends_with("tail\n"));
    EXPECT_TRUE(result->standard_error_shortened);

    // Exactly as much as is kept, 65,536 bytes, so nothing is dropped and the mark for shortened
    // output has to stay off.
    auto small = run_process({"/bin/sh", {"-c", "head -c 65536 /dev/zero >&2"}, {}});
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->standard_error.size(), kept_error_bytes);
    EXPECT_FALSE(small->standard_error_shortened);
}

TEST(RunProcess, ReadsButKeepsNoOutputWhenAskedNotTo) {
    ProcessCommand command{"/bin/sh", {"-c", "head -c 3000000 /dev/zero; echo err >&2"}, {}};
    // The output still has to be read, since 3,000,000 bytes don't fit in a pipe and the child
    // would never finish. Standard error is kept as before.
    command.keep_output = false;
    auto result = run_process(command);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(result->standard_output, "");
    EXPECT_EQ(result->standard_error, "err\n");
}

TEST(RunProcess, RunsInTheGivenWorkingFolder) {
    TempDir dir;
    // A shell would split this name at the blanks and expand `$HOME`, so finding it intact shows
    // the path is passed on as it is.
    std::filesystem::create_directory(dir / "work $HOME ~");
    ProcessCommand command{"pwd", {}, {}};
    command.working_folder = dir / "work $HOME ~";
    auto result = run_process(command);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, (dir / "work $HOME ~").string() + "\n");

    command.working_folder = dir / "absent";
    auto missing = run_process(command);
    ASSERT_FALSE(missing);
    // A missing working folder is reported like a missing program, as a failure to start with the
    // errno value, although pwd itself exists.
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(RunProcess, ReportsExitCodeAndSignal) {
    // An exit code other than 0 is a result and not an error: the call succeeds and the code is
    // read from the status.
    auto exited = run_process({"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {}});
    ASSERT_TRUE(exited) << exited.error();
    EXPECT_TRUE(exited->status.exited);
    EXPECT_EQ(exited->status.code, 3);
    EXPECT_FALSE(exited->status.success());
    EXPECT_EQ(exited->standard_output, "out\n");
    EXPECT_EQ(exited->standard_error, "err\n");

    // `$$` is the shell's own process id, so the shell kills itself and the status carries a
    // signal in place of an exit code.
    auto killed = run_process({"/bin/sh", {"-c", "kill -9 $$"}, {}});
    ASSERT_TRUE(killed) << killed.error();
    EXPECT_FALSE(killed->status.exited);
    EXPECT_EQ(killed->status.signal, 9);
    EXPECT_EQ(describe_exit_status(killed->status), "signal: 9 (SIGKILL)");
}

TEST(RunProcess, ChildGetsDefaultSignalHandling) {
    // A parent that ignores SIGPIPE must not hand that on.
    struct sigaction ignore {
    }, previous{};
    // An ignored signal stays ignored across exec, unlike one with a handler. If the child weren't
    // given the default action back, the shell would outlive its own SIGPIPE and exit normally.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    auto result = run_process({"/bin/sh", {"-c", "kill -PIPE $$"}, {}});
    // Restored before the first assertion, so that a failure can't leave SIGPIPE ignored for the
    // tests that follow.
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(describe_exit_status(result->status), "signal: 13 (SIGPIPE)");
}

TEST(RunProcess, AppliesEnvironmentChanges) {
    // Set in this process first, so that there is something for the child's environment to lose;
    // the entry without a value below asks for its removal.
    setenv("QUELBY_PROCESS_TEST_REMOVED", "1", 1);
    auto result = run_process(
        {"/usr/bin/env",
         {},
         {{"QUELBY_PROCESS_TEST_SET", "a=b c"}, {"QUELBY_PROCESS_TEST_REMOVED", std::nullopt}}});
    unsetenv("QUELBY_PROCESS_TEST_REMOVED");
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(result->standard_output.find("\nQUELBY_PROCESS_TEST_SET=a=b c\n"), std::string::npos);
    EXPECT_EQ(result->standard_output.find("QUELBY_PROCESS_TEST_REMOVED"), std::string::npos);
    // The changes are applied on top of the inherited environment, which otherwise reaches the
    // child.
    EXPECT_NE(result->standard_output.find("PATH="), std::string::npos);
}

TEST(RunProcess, FailsToStartMissingOrNonExecutablePrograms) {
    TempDir dir;
    auto missing = run_process({dir / "absent", {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);

    write_file(dir / "plain", "#!/bin/sh\nexit 0\n");
    chmod((dir / "plain").c_str(), 0644);
    if (geteuid() == 0) {
        // Root may execute anything with an execute bit, but not a file without one.
        auto plain = run_process({dir / "plain", {}, {}});
        ASSERT_FALSE(plain);
        EXPECT_EQ(plain.error(), EACCES);
    }
    // A folder usually has its execute bits set, but those only allow entering it; running it is
    // refused with EACCES.
    auto folder = run_process({dir.path(), {}, {}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), EACCES);
}

// Whether `pid` has ended: gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The program's name stands in brackets and may itself hold blanks or brackets, so the search
    // runs from the end. In "12 (sleep) Z 1" the last bracket is at index 9 and the state letter
    // at 11.
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z';
}

// Waits a generous while for `pid` to end; a process that outlives it is
// killed, so a failing test leaves nothing behind.
bool ends(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Reaps the orphans that came to this process as their subreaper.
void reap_orphans() {
    // With WNOHANG the call gives 0 when children remain but none has ended, and -1 when there are
    // none; either one ends the loop.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(RunProcess, WhatTheChildLeftRunningInItsGroupEndsWithIt) {
    // The background sleep sends its output elsewhere, so it doesn't hold the pipes open after the
    // shell exits. The shell prints the sleep's process id, which is read back below.
    auto result = run_process({"/bin/sh", {"-c", "sleep 600 >/dev/null 2>&1 & echo $!"}, {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    const pid_t left = std::stoi(result->standard_output);
    EXPECT_TRUE(ends(left));
}

// A program that is killed, or that ends on its own, while a tool it started
// runs: the tool and what the tool started end too.
class ChildrenEndWithTheProgram : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Orphans are reparented here rather than to init, and reaped here.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The tool writes its own id and that of its sleep to a temporary name and then renames
        // it, so whoever sees the file finds both numbers in it. The wait keeps the tool running
        // alongside its sleep.
        write_file(dir / "tool",
                   "#!/bin/sh\n"
                   "sleep 600 &\n"
                   "echo \"$$ $!\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n"
                   "wait\n");
        chmod((dir / "tool").c_str(), 0755);
    }
    void TearDown() override {
        // Done while this process is still the subreaper, to collect the ended tool and sleep that
        // were handed to it.
        reap_orphans();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    TempDir dir;
};

TEST_P(ChildrenEndWithTheProgram, WhetherItIsKilledOrEnds) {
    const bool killed = GetParam();
    const std::filesystem::path pids = dir / "pids";
    const ProcessCommand command{dir / "tool", {pids.string()}, {}};
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The program: the tool runs on a thread of its own, as on the
        // blocking pool; the program is killed, or ends while it runs.
        std::thread([&] { (void)run_process(command); }).detach();
        // Once the file exists, the tool and its sleep are both running, so the program can't end
        // before there is something to leave behind.
        while (!std::filesystem::exists(pids)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (killed) pause();
        // Leaves without running destructors or the rest of the test in this forked copy, which
        // would otherwise remove the folder the parent still uses.
        _exit(0);
    }
    while (!std::filesystem::exists(pids)) {
        // Zero means the program is still running. If it had ended before the file appeared, this
        // loop might never finish, so the test stops here.
        ASSERT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program ended early";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (killed) kill(program, SIGKILL);
    // Waits for this one process id, because orphans handed to the subreaper are children too and
    // could be collected instead.
    ASSERT_EQ(waitpid(program, nullptr, 0), program);

    std::istringstream numbers(testing::read_file(pids));
    pid_t tool = 0;
    pid_t grandchild = 0;
    numbers >> tool >> grandchild;
    // An id left at 0 would pass the checks below for nothing, since there is no /proc/0 and
    // `ended` takes a missing entry for a process that has gone.
    ASSERT_GT(tool, 0);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends(tool));
    EXPECT_TRUE(ends(grandchild));
}

INSTANTIATE_TEST_SUITE_P(Program, ChildrenEndWithTheProgram, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Killed" : "Ends"; });

TEST(DescribeExitStatus, DecodesRawWaitStatuses) {
    struct Case {
        int wait_status;
        const char* text;
    };
    // The low seven bits hold the signal, 0x80 marks a core dump and the next byte is the exit
    // code. So 2 << 8 is exit code 2, and 11 | 0x80, which is 139, is signal 11 with a core dump.
    // Signal 40 is in the real-time range and has no name of its own, so only the number is
    // printed.
    const Case cases[] = {
        {0, "exit status: 0"},
        {2 << 8, "exit status: 2"},
        {255 << 8, "exit status: 255"},
        {9, "signal: 9 (SIGKILL)"},
        {15, "signal: 15 (SIGTERM)"},
        {11 | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
        {6 | 0x80, "signal: 6 (SIGABRT) (core dumped)"},
        {31, "signal: 31 (SIGSYS)"},
        {16, "signal: 16 (SIGSTKFLT)"},
        {40, "signal: 40"},
        {40 | 0x80, "signal: 40 (core dumped)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_exit_status(ExitStatus::from_wait_status(c.wait_status)), c.text)
            << c.wait_status;
    }
    EXPECT_TRUE(ExitStatus::from_wait_status(0).success());
    EXPECT_FALSE(ExitStatus::from_wait_status(1 << 8).success());
    EXPECT_FALSE(ExitStatus::from_wait_status(9).success());
}

}  // namespace
}  // namespace quelby
