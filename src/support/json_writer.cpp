#include "support/json_writer.h"

#include <charconv>
#include <cmath>

#include "support/paths.h"

namespace quelby::json {

namespace {

Result<std::string> dump(const Json& value, int indent) {
    try {
        return value.dump(indent);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

}  // namespace

Result<std::string> write_compact(const Json& value) {
    return dump(value, -1);
}

Result<std::string> write_pretty(const Json& value) {
    return dump(value, 2);
}

Result<Json> path_value(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
    return Json(path.native());
}

Json optional_number(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

Status append_compact(std::string& out, const Json& value) {
    auto text = write_compact(value);
    if (!text) return fail(text.error());
    out += *text;
    return {};
}

Status append_string(std::string& out, std::string_view text) {
    // Text that needs no escape is written as it stands; anything else takes
    // the writer's own way, with its escapes and its UTF-8 check.
    bool plain = true;
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7f) {
            plain = false;
            break;
        }
        if (byte >= 0x80) ascii = false;
    }
    if (plain && (ascii || is_valid_utf8(text))) {
        out += '"';
        out += text;
        out += '"';
        return {};
    }
    return append_compact(out, Json(std::string(text)));
}

Status append_optional_number(std::string& out, const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) {
        out += "null";
        return {};
    }
    return append_compact(out, Json(*value));
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace quelby::json
