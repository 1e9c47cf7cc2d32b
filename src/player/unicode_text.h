#pragma once
// Unicode-aware text helpers for what the player shows: tag texts and tool
// messages are trimmed by the White_Space property and titles are ordered
// by their full lower-case mapping.

#include <string>
#include <string_view>

namespace quelby {

// `text` (UTF-8) without White_Space characters at either end.
std::string trim_unicode_whitespace(std::string_view text);

// The full Unicode lower-case mapping of `text` (UTF-8), independent of locale.
std::string unicode_lower(std::string_view text);

}  // namespace quelby
