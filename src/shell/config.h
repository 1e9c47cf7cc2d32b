#pragma once
// The application's fixed configuration as the shell receives it.

#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quelby::shell {

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string name;
    std::vector<std::string> authors;
    std::string description;
};

struct WindowConfig {
    std::string label;
    // A path inside the embedded page files.
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool fullscreen = false;
    bool decorations = true;
    bool zoom_hotkeys = false;
    bool drag_drop = true;
};

// One policy directive and its sources, kept in the configured order.
struct PolicyDirective {
    std::string name;
    std::string sources;
};

struct AppConfig {
    std::string product_name;
    Version version;
    std::string identifier;
    PackageInfo package;
    WindowConfig window;
    std::vector<PolicyDirective> policy;
    // The development server's address: scheme, host and port, no path.
    std::string dev_url;
    // Window label -> permission identifiers granted to its page.
    std::vector<std::pair<std::string, std::vector<std::string>>> permissions;
};

// "MAJOR.MINOR.PATCH" of plain decimal numbers.
Result<Version> parse_version(std::string_view text);

// An http address of a loopback host with an explicit port and no path.
Result<std::string> parse_dev_url(std::string_view text);

Result<AppConfig> parse_config(std::string_view json_text);

}  // namespace quelby::shell
