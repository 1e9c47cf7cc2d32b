#include "support/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "support/paths.h"

namespace quelby::json {

namespace {

// Bytes that the writer's own way may write otherwise than as they stand.
constexpr std::array<bool, 256> escaped_bytes = [] {
    std::array<bool, 256> escaped{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
    escaped['"'] = true;
    escaped['\\'] = true;
    escaped[0x7f] = true;
    return escaped;
}();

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
    unsigned char bits = 0;  // every byte or-ed in: ASCII while below 0x80
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (escaped_bytes[byte]) {
            plain = false;
            break;
        }
        bits |= byte;
    }
    if (plain && (bits < 0x80 || is_valid_utf8(text))) {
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
    // The digits the writer itself gives a number (its serializer calls this
    // with a buffer of the same size), without building a value for it.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, *value);
    out.append(digits, static_cast<std::size_t>(end - digits));
    return {};
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace quelby::json
