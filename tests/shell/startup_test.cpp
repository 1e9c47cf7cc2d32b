// The real program's start-up as a user meets it.

#include <gtest/gtest.h>

#include "helpers/temp_dir.h"
#include "support/process.h"

namespace quelby {
namespace {

class StartupWithoutDisplay : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StartupWithoutDisplay, EndsWith101AndTheToolkitsReport) {
    testing::TempDir home;
    // The toolkit's own fallback for a missing runtime folder is kept apart.
    testing::TempDir runtime;
    ProcessCommand command{QUELBY_PROGRAM,
                           GetParam(),
                           {{"DISPLAY", std::nullopt},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"HOME", home.path().string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_RUNTIME_DIR", runtime.path().string()}}};
    auto output = run_process(command);
    ASSERT_TRUE(output) << output.error();
    EXPECT_TRUE(output->status.exited);
    EXPECT_EQ(output->status.code, 101);
    EXPECT_EQ(output->standard_output, "");
    EXPECT_TRUE(output->standard_error.starts_with("thread 'main' panicked at src/shell/"))
        << output->standard_error;
    EXPECT_NE(output->standard_error.find("\nFailed to initialize gtk backend!"), std::string::npos)
        << output->standard_error;
    // Nothing of the program's own was written.
    EXPECT_TRUE(testing::list_names(home.path()).empty());
}

// Arguments change nothing.
INSTANTIATE_TEST_SUITE_P(Arguments, StartupWithoutDisplay,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--help", "extra"}));

}  // namespace
}  // namespace quelby
