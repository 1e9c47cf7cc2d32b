/*
 * Turns the permission identifiers granted to each window into flat lists of shell commands, and
 * checks calls against them. The fixed table maps an identifier to one plugin's commands;
 * `resolve_permissions` expands a window's identifiers through it into a sorted set. A call's name
 * is split by `parse_shell_command`, and `check_permission` looks the result up in the window's
 * set. Both sides build the same "PLUGIN|COMMAND" key, so its form must change in both places
 * together.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace quelby::shell {
namespace {

struct Manifest {
    std::string_view identifier;
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// The shell's own permission identifiers. The core groups' defaults hold
// read-only queries only (and the internal maximise toggle of the title bar).
const std::vector<Manifest>& manifests() {
    // Built on the first call and never changed, so the reference stays valid. The views inside
    // point at string literals; text with a shorter life must not be put here.
    static const std::vector<Manifest> table = {
        {"core:app:default", "app", {"version", "name", "identifier"}},
        {"core:event:default", "event", {"listen", "unlisten", "emit", "emit_to"}},
        {"core:image:default", "image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"core:menu:default", "menu", {"items", "get", "is_enabled", "is_checked", "text"}},
        {"core:path:default",
         "path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"core:resource:default", "resource", {"close"}},
        {"core:tray:default", "tray", {"get_by_id"}},
        {"core:webview:default",
         "webview",
         {"get_all_webviews", "webview_position", "webview_size"}},
        {"core:window:default",
         "window",
         {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
          "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
          "is_decorated", "is_resizable", "is_visible", "title", "theme",
          "internal_toggle_maximize"}},
        {"dialog:allow-open", "dialog", {"open"}},
        {"dialog:allow-save", "dialog", {"save"}},
        {"dialog:allow-message", "dialog", {"message"}},
        {"dialog:allow-ask", "dialog", {"ask"}},
        {"dialog:allow-confirm", "dialog", {"confirm"}},
        {"opener:allow-open-url", "opener", {"open_url"}},
        {"opener:allow-open-path", "opener", {"open_path"}},
        {"opener:allow-reveal-item-in-dir", "opener", {"reveal_item_in_dir"}},
    };
    return table;
}

// The groups that "core:default" expands to. A new core row in the table stays out of that grant
// until its group is named here too.
constexpr std::string_view core_groups[] = {"app",      "event", "image",   "menu",  "path",
                                            "resource", "tray",  "webview", "window"};

}  // namespace

std::optional<ShellCommand> parse_shell_command(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto bar = name.find('|');
    // Both halves must be non-empty. In "dialog|open" the bar is at 6, giving "dialog" and "open";
    // only the first bar splits, so a plugin name never contains one.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return ShellCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

Result<std::vector<std::string>> permission_commands(std::string_view identifier) {
    std::vector<std::string> commands;
    auto add = [&](const Manifest& manifest) {
        for (auto command : manifest.commands) {
            commands.push_back(std::string(manifest.plugin) + "|" + std::string(command));
        }
    };
    // "core:default" has no row of its own: it gathers the nine groups' rows, 46 commands in all.
    // The dialog and opener permissions aren't among them and need their own grants.
    if (identifier == "core:default") {
        for (auto group : core_groups) {
            for (const auto& manifest : manifests()) {
                if (manifest.identifier == "core:" + std::string(group) + ":default") add(manifest);
            }
        }
        return commands;
    }
    for (const auto& manifest : manifests()) {
        if (manifest.identifier == identifier) {
            add(manifest);
            return commands;
        }
    }
    return fail("unknown permission " + std::string(identifier));
}

Result<std::vector<PermissionSet>> resolve_permissions(
    std::span<const std::pair<std::string, std::vector<std::string>>> grants) {
    std::vector<PermissionSet> sets;
    for (const auto& [window, identifiers] : grants) {
        PermissionSet set{window, {}};
        for (const auto& identifier : identifiers) {
            auto commands = permission_commands(identifier);
            // One unknown identifier fails the whole resolution, so a misspelt grant is reported
            // instead of being dropped and no partial list gets out.
            if (!commands) return fail(commands.error());
            set.allowed.insert(set.allowed.end(), commands->begin(), commands->end());
        }
        // Overlapping grants, such as "core:default" beside "core:app:default", bring the same
        // command twice. Sorting first puts the repeats side by side for `unique`, and the binary
        // search in `check_permission` relies on the order.
        std::sort(set.allowed.begin(), set.allowed.end());
        set.allowed.erase(std::unique(set.allowed.begin(), set.allowed.end()), set.allowed.end());
        sets.push_back(std::move(set));
    }
    return sets;
}

Status check_permission(std::span<const PermissionSet> permissions, std::string_view window,
                        bool from_embedded_page, const ShellCommand& command) {
    const std::string key = command.plugin + "|" + command.command;
    // For any other page the sets aren't even looked at, so the call ends in the refusal below
    // whatever the window was granted.
    if (from_embedded_page) {
        for (const auto& set : permissions) {
            // The search goes on past a set that lacks the key, so several sets for one window add
            // up.
            if (set.window == window &&
                std::binary_search(set.allowed.begin(), set.allowed.end(), key)) {
                return {};
            }
        }
    }
    return fail(command.plugin + "." + command.command + " not allowed on window " +
                std::string(window));
}

}  // namespace quelby::shell
