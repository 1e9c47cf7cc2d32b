#pragma once
// Unicode rules for UTF-8 text: White_Space at the ends, control
// characters, lengths in characters and locale-independent lower case. A
// byte that is not part of valid UTF-8 counts as one character that is
// neither white space nor a control character.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelby {

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// Empty or made only of White_Space characters.
bool is_blank(std::string_view text);

// Holds a C0 control, DEL or a C1 control (U+0000-U+001F, U+007F-U+009F).
bool has_control_character(std::string_view text);

std::size_t character_count(std::string_view text);

// The first `count` characters of `text`, or all of it when it is shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

// The full lower-case mapping, the same in every locale.
std::string unicode_lower(std::string_view text);

}  // namespace quelby
