/*
 * Checks which of the shell's plugin commands the page may call. A name such as plugin:dialog|open
 * is split by parse_shell_command, the grants in the configuration are turned into sets by
 * resolve_permissions, and check_permission decides from both, together with the window's label
 * and the embedded flag. The table reads the program's own generated configuration, so granting
 * one of its refused commands there makes a row fail here.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell/generated_context.h"

namespace quelby::shell {
namespace {

std::vector<PermissionSet> program_permissions() {
    auto config = parse_config(generated::generated_context().config_json);
    EXPECT_TRUE(config);
    auto sets = resolve_permissions(config->permissions);
    EXPECT_TRUE(sets) << sets.error();
    return *sets;
}

TEST(Permissions, ShellCommandNames) {
    auto command = parse_shell_command("plugin:dialog|open");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->plugin, "dialog");
    EXPECT_EQ(command->command, "open");
    // Each name spoils the form in one way: no prefix, no bar, an empty plugin, an empty command,
    // a capital in the prefix.
    for (const char* name : {"get_preferences", "plugin:dialog", "plugin:|open", "plugin:dialog|",
                             "Plugin:dialog|open"}) {
        EXPECT_FALSE(parse_shell_command(name)) << name;
    }
}

struct Call {
    const char* name;
    bool embedded;
    bool allowed;
};

class PagePermissions : public ::testing::TestWithParam<Call> {};

TEST_P(PagePermissions, OnlyTheCoreDefaultsAndTheChooser) {
    const auto sets = program_permissions();
    const auto command = parse_shell_command(GetParam().name);
    ASSERT_TRUE(command);
    const auto checked = check_permission(sets, "main", GetParam().embedded, *command);
    EXPECT_EQ(checked.has_value(), GetParam().allowed) << GetParam().name;
}

// Grants are per command and not per plugin: window|is_maximized passes while window|close is
// refused. dialog|open appears twice, so that the embedded flag alone turns it from allowed to
// refused. The unknown plugin still has a well-formed name, so it is parsed first and refused only
// by the check.
INSTANTIATE_TEST_SUITE_P(
    Table, PagePermissions,
    ::testing::Values(
        Call{"plugin:dialog|open", true, true}, Call{"plugin:dialog|open", false, false},
        Call{"plugin:app|version", true, true}, Call{"plugin:window|is_maximized", true, true},
        Call{"plugin:window|internal_toggle_maximize", true, true},
        Call{"plugin:path|resolve_directory", true, true}, Call{"plugin:dialog|save", true, false},
        Call{"plugin:dialog|message", true, false}, Call{"plugin:dialog|ask", true, false},
        Call{"plugin:dialog|confirm", true, false}, Call{"plugin:opener|open_url", true, false},
        Call{"plugin:opener|open_path", true, false},
        Call{"plugin:opener|reveal_item_in_dir", true, false},
        Call{"plugin:window|set_title", true, false}, Call{"plugin:window|set_size", true, false},
        Call{"plugin:window|close", true, false}, Call{"plugin:window|set_focus", true, false},
        Call{"plugin:webview|set_webview_zoom", true, false},
        Call{"plugin:unknown|thing", true, false}));

TEST(Permissions, RefusalNamesTheCommandAndTheWindow) {
    const auto sets = program_permissions();
    const auto refused = check_permission(sets, "main", true, {"dialog", "save"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "dialog.save not allowed on window main");
    // The table allows this command on main, so the window's label alone refuses it.
    EXPECT_FALSE(check_permission(sets, "other", true, {"dialog", "open"}));
}

TEST(Permissions, UnknownIdentifiersAreRejected) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> grants = {
        {"main", {"dialog:allow-everything"}}};
    // One unknown identifier fails the whole resolution, rather than being left out of the set.
    auto sets = resolve_permissions(grants);
    ASSERT_FALSE(sets);
    EXPECT_EQ(sets.error(), "unknown permission dialog:allow-everything");
}

}  // namespace
}  // namespace quelby::shell
