#pragma once
// The video site's identifiers, checked before an id ever becomes part of a
// path or a tool's arguments.

#include <string_view>

namespace quelby {

// Exactly 11 bytes, each an ASCII letter, an ASCII digit, `-` or `_`.
constexpr bool is_video_id(std::string_view text) {
    if (text.size() != 11) return false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace quelby
