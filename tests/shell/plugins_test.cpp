// The plugins' answers to malformed arguments, which come before any dialog
// or launcher is touched.

#include "shell/plugins.h"

#include <gtest/gtest.h>

namespace quelby::shell {
namespace {

struct BadCall {
    const char* command;
    const char* args;
    const char* message;
};

class PluginArguments : public ::testing::TestWithParam<BadCall> {};

TEST_P(PluginArguments, AreAnsweredAsErrors) {
    // The plugin must answer before handle returns, as the replies are counted right after it.
    // Keeping them in a vector also catches a second answer.
    std::vector<InvokeReply> replies;
    PluginCall call{GetParam().command, GetParam().args, nullptr,
                    [&](InvokeReply reply) { replies.push_back(std::move(reply)); }};
    // The underscore matters: open_url goes to the opener, while plain open is the dialog's.
    const Plugin plugin = std::string_view(GetParam().command).starts_with("open_")
                              ? opener_plugin()
                              : dialog_plugin();
    // True means that the plugin has taken the command, even with bad arguments; the error itself
    // travels through the reply.
    EXPECT_TRUE(plugin.handle(call));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].text, GetParam().message);
}

// The last dialog row gives directory a valid value, so that checking gets as far as multiple.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginArguments,
    ::testing::Values(BadCall{"open", "[]", "invalid args: expected an object"},
                      BadCall{"open", R"({"options": 3})",
                              "invalid args: options must be an object"},
                      BadCall{"open", R"({"options": {"directory": "yes"}})",
                              "invalid args: directory must be a boolean"},
                      BadCall{"open", R"({"options": {"directory": true, "multiple": 1}})",
                              "invalid args: multiple must be a boolean"},
                      BadCall{"open_url", R"({"url": 5})", "invalid args: missing url"}));

TEST(Plugins, CommandsTheyDontHaveAreLeftToTheShell) {
    // A plugin that returns false must leave the call unanswered, so a reply of either kind fails
    // the test.
    PluginCall call{"save", "{}", nullptr, [](InvokeReply) { ADD_FAILURE(); }};
    EXPECT_FALSE(dialog_plugin().handle(call));
    call.command = "open";
    EXPECT_FALSE(opener_plugin().handle(call));
}

}  // namespace
}  // namespace quelby::shell
