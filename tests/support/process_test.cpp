#include "support/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"

namespace quelby {
namespace {

using testing::TempDir;
using testing::write_file;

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
    std::vector<std::string> command_arguments = {"%s\\0"};
    command_arguments.insert(command_arguments.end(), arguments.begin(), arguments.end());
    auto result = run_process({"printf", command_arguments, {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(split_nul(result->standard_output), arguments);
    EXPECT_EQ(result->standard_error, "");
}

TEST(RunProcess, StandardInputIsTheNullDevice) {
    auto result = run_process({"/bin/cat", {}, {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(result->standard_output, "");
}

TEST(RunProcess, DrainsLargeOutputOnBothStreams) {
    // Far beyond a pipe's buffer on each stream, written error stream first.
    auto result = run_process(
        {"/bin/sh",
         {"-c", "head -c 5000000 /dev/zero >&2; head -c 3000000 /dev/zero; echo tail >&2"},
         {}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(result->standard_output.size(), 3000000u);
    EXPECT_EQ(result->standard_error.size(), 5000005u);
    EXPECT_TRUE(result->standard_error.ends_with("tail\n"));
}

TEST(RunProcess, ReportsExitCodeAndSignal) {
    auto exited = run_process({"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {}});
    ASSERT_TRUE(exited) << exited.error();
    EXPECT_TRUE(exited->status.exited);
    EXPECT_EQ(exited->status.code, 3);
    EXPECT_FALSE(exited->status.success());
    EXPECT_EQ(exited->standard_output, "out\n");
    EXPECT_EQ(exited->standard_error, "err\n");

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
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    auto result = run_process({"/bin/sh", {"-c", "kill -PIPE $$"}, {}});
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(describe_exit_status(result->status), "signal: 13 (SIGPIPE)");
}

TEST(RunProcess, AppliesEnvironmentChanges) {
    setenv("QUELBY_PROCESS_TEST_REMOVED", "1", 1);
    auto result = run_process(
        {"/usr/bin/env",
         {},
         {{"QUELBY_PROCESS_TEST_SET", "a=b c"}, {"QUELBY_PROCESS_TEST_REMOVED", std::nullopt}}});
    unsetenv("QUELBY_PROCESS_TEST_REMOVED");
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(result->standard_output.find("\nQUELBY_PROCESS_TEST_SET=a=b c\n"), std::string::npos);
    EXPECT_EQ(result->standard_output.find("QUELBY_PROCESS_TEST_REMOVED"), std::string::npos);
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
    auto folder = run_process({dir.path(), {}, {}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), EACCES);
}

TEST(DescribeExitStatus, DecodesRawWaitStatuses) {
    struct Case {
        int wait_status;
        const char* text;
    };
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
