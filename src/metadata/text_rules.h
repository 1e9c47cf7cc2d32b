#pragma once
// The text rules that the song-details checks share: Unicode White_Space at
// the ends, blank text, control characters and lengths in characters.

#include <cstddef>
#include <string_view>

namespace quelby::text_rules {

// `text` (UTF-8) without White_Space characters at either end.
std::string_view trim(std::string_view text);

// Empty or made only of White_Space characters.
bool is_blank(std::string_view text);

// Holds a C0 control, DEL or a C1 control (U+0000-U+001F, U+007F-U+009F).
bool has_control_character(std::string_view text);

// Unicode characters; a byte that is not part of valid UTF-8 counts as one.
std::size_t character_count(std::string_view text);

// The first `count` characters of `text`, or all of it when it is shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace quelby::text_rules
