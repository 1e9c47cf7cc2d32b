#include "support/program_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quelby {
namespace {

namespace fs = std::filesystem;

TEST(ResourceDir, IsBesideABuiltProgramAndUnderLibForAnInstalledOne) {
    struct Case {
        const char* executable;
        const char* resources;
    };
    const Case cases[] = {
        {"/work/main/build/quelby", "/work/main/build"},
        {"/usr/bin/quelby", "/usr/lib/quelby"},
        {"/usr/local/bin/quelby", "/usr/local/lib/quelby"},
        {"/opt/q/bin/quelby-0.1", "/opt/q/lib/quelby"},
        {"/home/u/binaries/quelby", "/home/u/binaries"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resource_dir_for_executable(c.executable), fs::path(c.resources)) << c.executable;
    }
}

TEST(ResourceDir, OfTheRunningProgramIsTheFolderOfThisTestProgram) {
    auto dir = program_resource_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace quelby
