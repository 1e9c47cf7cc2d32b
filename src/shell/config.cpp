/*
 * Turns the configuration's JSON text into an AppConfig and checks it on the way. parse_config
 * reads the top-level fields, then hands the version, the development address and the window to
 * their own parsers. The first failure it meets ends the parse, so a caller gets either a complete
 * configuration or a message. The package and the permissions may be absent; the window and the
 * security policy may not.
 */
#include "shell/config.h"

#include <charconv>

#include "support/json_writer.h"

namespace quelby::shell {
namespace {

using json::Json;

// Accepts digits only, with no sign, space or leading zero: "0" and "10" pass, "01", "+1" and ""
// don't. A value too large for `unsigned` comes back from from_chars as an error, and a stop
// before the end of the text means a foreign character, such as the dot in "3.4".
Result<unsigned> parse_number(std::string_view text) {
    unsigned value = 0;
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return fail("invalid number");
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return fail("invalid number");
    return value;
}

// Tells an absent key from one of the wrong type, and turns the exception of a failed conversion
// into a result, so callers need no try block.
template <class T>
Result<T> member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing field `") + key + "`");
    try {
        return it->template get<T>();
    } catch (const std::exception&) {
        return fail(std::string("invalid type for field `") + key + "`");
    }
}

// The fallback stands in for an absent key only; a key present with the wrong type still fails.
template <class T>
Result<T> optional_member(const Json& object, const char* key, T fallback) {
    if (!object.contains(key)) return fallback;
    return member<T>(object, key);
}

Result<WindowConfig> parse_window(const Json& object) {
    if (!object.is_object()) return fail("window: expected an object");
    WindowConfig window;
    auto text = [&](const char* key, std::string& out) -> Status {
        auto value = member<std::string>(object, key);
        if (!value) return fail("window: " + value.error());
        out = std::move(*value);
        return {};
    };
    auto number = [&](const char* key, double& out) -> Status {
        auto value = member<double>(object, key);
        if (!value) return fail("window: " + value.error());
        out = *value;
        return {};
    };
    // Passes the field's current value as the fallback, so an absent flag keeps its default from
    // WindowConfig. Texts and sizes have no fallback and must be present.
    auto flag = [&](const char* key, bool& out) -> Status {
        auto value = optional_member<bool>(object, key, out);
        if (!value) return fail("window: " + value.error());
        out = *value;
        return {};
    };
    // The braced list runs all the readers, in order, before the loop looks at a result; the
    // message returned is that of the first failed field in this list.
    for (Status s :
         {text("label", window.label), text("url", window.url), text("title", window.title),
          number("width", window.width), number("height", window.height),
          number("min_width", window.min_width), number("min_height", window.min_height),
          flag("maximized", window.maximized), flag("visible", window.visible),
          flag("focus", window.focus), flag("resizable", window.resizable),
          flag("fullscreen", window.fullscreen), flag("decorations", window.decorations),
          flag("zoom_hotkeys", window.zoom_hotkeys), flag("drag_drop", window.drag_drop)}) {
        if (!s) return fail(s.error());
    }
    if (window.url.empty() || window.url.find("://") != std::string::npos) {
        return fail("window: the page address must be a path inside the page files");
    }
    return window;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    Version version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos)
            return fail("invalid version: " + std::string(text));
        auto number = parse_number(text.substr(0, dot));
        if (!number) return fail("invalid version: " + std::string(text));
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

Result<std::string> parse_dev_url(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    const std::string original(text);
    if (!text.starts_with(scheme)) return fail("invalid development address: " + original);
    text.remove_prefix(scheme.size());
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid development address: " + original);
    const std::string_view host = text.substr(0, colon);
    auto port = parse_number(text.substr(colon + 1));
    if ((host != "localhost" && host != "127.0.0.1") || !port || *port == 0 || *port > 65535) {
        return fail("invalid development address: " + original);
    }
    return original;
}

Result<AppConfig> parse_config(std::string_view json_text) {
    Json root;
    try {
        root = Json::parse(json_text);
    } catch (const std::exception& error) {
        return fail(std::string("invalid configuration: ") + error.what());
    }
    if (!root.is_object()) return fail("invalid configuration: expected an object");

    AppConfig config;
    auto name = member<std::string>(root, "product_name");
    auto version_text = member<std::string>(root, "version");
    auto identifier = member<std::string>(root, "identifier");
    auto dev_url = member<std::string>(root, "dev_url");
    // All four must hold a value before they are dereferenced below; the first bad one in this
    // order is reported.
    for (auto* r : {&name, &version_text, &identifier, &dev_url}) {
        if (!*r) return fail("invalid configuration: " + r->error());
    }
    config.product_name = *name;
    config.identifier = *identifier;
    auto version = parse_version(*version_text);
    if (!version) return fail(version.error());
    config.version = *version;
    auto dev = parse_dev_url(*dev_url);
    if (!dev) return fail(dev.error());
    config.dev_url = *dev;

    // Without this key the package info stays empty; with it, only the name is required.
    if (root.contains("package")) {
        const Json& package = root["package"];
        auto package_name = member<std::string>(package, "name");
        auto authors = optional_member<std::vector<std::string>>(package, "authors", {});
        auto description = optional_member<std::string>(package, "description", "");
        if (!package_name || !authors || !description) {
            return fail("invalid configuration: package");
        }
        config.package = {*package_name, *authors, *description};
    }

    if (!root.contains("window")) return fail("invalid configuration: missing field `window`");
    auto window = parse_window(root["window"]);
    if (!window) return fail("invalid configuration: " + window.error());
    config.window = std::move(*window);

    const auto security = root.find("security");
    // The tests run from left to right, so `csp` is read only from an object known to hold it.
    if (security == root.end() || !security->is_object() || !security->contains("csp") ||
        !(*security)["csp"].is_object()) {
        return fail("invalid configuration: missing security policy");
    }
    for (const auto& [directive, sources] : (*security)["csp"].items()) {
        if (!sources.is_string())
            return fail("invalid configuration: policy sources of " + directive);
        config.policy.push_back({directive, sources.get<std::string>()});
    }

    // An absent key leaves the list empty, but a present one must map each label to a list of
    // strings.
    const auto permissions = root.find("permissions");
    if (permissions != root.end()) {
        if (!permissions->is_object()) return fail("invalid configuration: permissions");
        for (const auto& [label, list] : permissions->items()) {
            try {
                config.permissions.emplace_back(label, list.get<std::vector<std::string>>());
            } catch (const std::exception&) {
                return fail("invalid configuration: permissions of " + label);
            }
        }
    }
    return config;
}

}  // namespace quelby::shell
