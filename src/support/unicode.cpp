/*
 * Walks UTF-8 text one character at a time through each_character, which wraps ICU's U8_NEXT, and
 * answers questions about trimming, control characters and length from those visits. The views it
 * returns point into the caller's text, so they live only as long as that text. Lower-casing goes
 * through an ICU string instead.
 */
#include "support/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quelby {

namespace {

bool is_white_space(UChar32 c) {
    // U8_NEXT reports ill-formed bytes as a negative value, which must not reach the property
    // lookup.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Calls `visit(character, start, end)` for each character until it answers false.
template <class Visit>
void each_character(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (!visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // The starting values mean that nothing was found: text of blanks alone leaves begin at the
    // size and end at 0. For " a b " begin becomes 1 and end 4, giving "a b".
    std::size_t begin = text.size();
    std::size_t end = 0;
    each_character(text, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (!is_white_space(c)) {
            if (begin == text.size()) begin = start;
            end = stop;
        }
        return true;
    });
    if (begin >= end) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

bool has_control_character(std::string_view text) {
    bool found = false;
    each_character(text, [&](UChar32 c, std::size_t, std::size_t) {
        found = (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
        return !found;
    });
    return found;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    each_character(text, [&](UChar32, std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    std::size_t seen = 0;
    each_character(text, [&](UChar32, std::size_t, std::size_t stop) {
        // Tested before counting, so a count of 0 yields an empty view.
        if (seen == count) return false;
        ++seen;
        end = stop;
        return true;
    });
    return text.substr(0, end);
}

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps language rules out, such as the Turkish dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace quelby
