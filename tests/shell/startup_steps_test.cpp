// Steps of start-up that end the process when they fail: a shared value
// registered twice, and the application context, which is built on a thread
// of its own with an 8 MiB stack.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "main/startup.h"
#include "runtime/locks.h"
#include "shell/app.h"
#include "shell/generated_context.h"

namespace quelby {
namespace {

// The statement runs in a child process, which the fourth manage call has to end. Another type is
// registered between the two DeviceAccess calls, so comparing with the latest one alone would miss
// the repeat. The pattern is anchored at both ends: the report must be all that reaches standard
// error, and it must name this file, where the call stands.
TEST(StartupDeathTest, ASharedValueRegisteredTwiceEndsWith101) {
    EXPECT_EXIT(
        {
            auto builder = shell::Builder::create_default();
            builder.manage<Operations>();
            builder.manage<DeviceAccess>();
            builder.manage<LibraryAccess>();
            builder.manage<DeviceAccess>();
        },
        ::testing::ExitedWithCode(101),
        "^thread 'main' panicked at .*tests/shell/startup_steps_test\\.cpp:[0-9]+:[0-9]+:\n"
        "state for type '.*DeviceAccess.*' is already being managed\n$");
}

TEST(ContextThread, BuildsTheContextOnItsOwnThreadWithAnEightMiBStack) {
    const pthread_t caller = pthread_self();
    bool elsewhere = false;
    std::size_t stack = 0;
    // Linux keeps 15 characters of a thread's name and a terminating null, so "generated
    // application context creator" is read back as "generated appli".
    char name[16] = {};
    // The lambda writes to this function's locals from the other thread. They can be read below
    // without a lock only because the call returns after the build is done.
    shell::AppContext context = build_context_on_thread([&]() -> Result<shell::AppContext> {
        elsewhere = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        return shell::build_context(generated::generated_context(), false);
    });
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "generated appli");
    EXPECT_EQ(context.policy.size(), 113u);
    EXPECT_EQ(context.page_files.size(), 4u);
}

// Two reports are expected in this order: the thread's own, with its full name and the build's
// error, then the line about the failed creation.
TEST(ContextThreadDeathTest, AFailedBuildEndsWith101AfterTheThreadsReportAndALine) {
    EXPECT_EXIT(build_context_on_thread([]() -> Result<shell::AppContext> {
                    return fail("the page files hold no index.html");
                }),
                ::testing::ExitedWithCode(101),
                "^thread 'generated application context creator' panicked at "
                "src/main/startup\\.cpp:[0-9]+:[0-9]+:\n"
                "the page files hold no index\\.html\n"
                "the generated application context failed during its creation\n$");
}

// Leaves the process too little address space for another thread's stack.
void limit_address_space() {
    // The first number in statm is the size of the whole address space in pages.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // One MiB is left for small allocations, too little for the 8 MiB stack. With 50000 pages of
    // 4096 bytes the limit is 204800000 + 1048576 = 205848576 bytes.
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    const rlimit value{limit, limit};
    setrlimit(RLIMIT_AS, &value);
}

TEST(ContextThreadDeathTest, AThreadThatCantBeMadeEndsWith101) {
    // A fresh process: a forked one could reuse a finished thread's cached stack.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is set inside the child, so the tests that follow keep their address space. Code
    // 11 is EAGAIN, which pthread_create gives when it lacks the resources for a thread. The
    // report names main because the new thread never came to run.
    EXPECT_EXIT(
        {
            limit_address_space();
            build_context_on_thread([]() -> Result<shell::AppContext> {
                return shell::build_context(generated::generated_context(), false);
            });
        },
        ::testing::ExitedWithCode(101),
        "^thread 'main' panicked at src/main/startup\\.cpp:[0-9]+:[0-9]+:\n"
        "unable to create thread with 8MiB stack: Os \\{ code: 11, .*\\}\n$");
}

}  // namespace
}  // namespace quelby
