#pragma once
// Which of the shell's own commands a window's page may call. The program's
// own commands need no entry; shell commands are named "plugin:NAME|COMMAND"
// and each needs a grant for the calling window. Pages not loaded from the
// embedded files are granted nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quelby::shell {

struct ShellCommand {
    std::string plugin;
    std::string command;
};

// The plugin and command of "plugin:NAME|COMMAND"; nothing for any other name.
std::optional<ShellCommand> parse_shell_command(std::string_view name);

struct PermissionSet {
    std::string window;
    // "PLUGIN|COMMAND", sorted, without repeats.
    std::vector<std::string> allowed;
};

// The commands behind one permission identifier such as "core:default" or
// "dialog:allow-open"; fails for an identifier the shell doesn't define.
Result<std::vector<std::string>> permission_commands(std::string_view identifier);

Result<std::vector<PermissionSet>> resolve_permissions(
    std::span<const std::pair<std::string, std::vector<std::string>>> grants);

// Refuses with "PLUGIN.COMMAND not allowed on window LABEL" unless granted.
Status check_permission(std::span<const PermissionSet> permissions, std::string_view window,
                        bool from_embedded_page, const ShellCommand& command);

}  // namespace quelby::shell
