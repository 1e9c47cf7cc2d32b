/*
 * Builds the file name of a copied track from its position, title and id. The title is mapped to a
 * small ASCII set, its runs of spaces are collapsed, and the result is cut to a byte limit before
 * it goes between the number and the bracketed id.
 */
#include "player/track_names.h"

#include <cstdio>

namespace quelby {

namespace {

bool kept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Bytes of the UTF-8 sequence that starts with `lead`; a stray byte counts
// as a character of its own.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string file_name_safe_title(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c < 0x80) {
            out.push_back(kept(c) ? static_cast<char>(c) : ' ');
            ++i;
            continue;
        }
        std::size_t length = sequence_length(c);
        // Stops early at the end of the title or at a byte that doesn't continue the sequence, so
        // a truncated character becomes one space and the next one is still read.
        std::size_t k = 1;
        while (k < length && i + k < title.size() &&
               (static_cast<unsigned char>(title[i + k]) & 0xC0) == 0x80) {
            ++k;
        }
        out.push_back(' ');
        i += k;
    }
    return out;
}

std::string track_file_name(std::uint64_t position, std::string_view title, std::string_view id) {
    const std::string safe = file_name_safe_title(title);
    std::string joined;
    for (std::size_t i = 0; i < safe.size();) {
        if (safe[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(safe.find(' ', i), safe.size());
        if (!joined.empty()) joined.push_back(' ');
        joined.append(safe, i, end - i);
        i = end;
    }
    // The text is pure ASCII by now, so a cut by bytes can't split a character.
    if (joined.size() > track_title_max_bytes) joined.resize(track_title_max_bytes);
    if (joined.empty()) joined = "Track";

    char number[24];
    // Pads to three digits without cutting longer numbers: 7 gives 007 and 1234 stays 1234.
    std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(position));
    std::string name = number;
    name += ' ';
    name += joined;
    name += " [";
    name += id;
    name += "].mp3";
    return name;
}

}  // namespace quelby
