// Feeds arbitrary bytes to the names given to tracks copied to the player
// (a title as yt-dlp reported it, and a position) and to the file-name
// helpers the walk of the player uses on the names it finds there. Nothing
// may crash or read out of bounds, and a copied track's name always has its
// fixed form: the zero-padded position, a title part of 1 to 70 bytes of
// ASCII letters, digits, '-', '_' and single spaces, then " [", the id and
// "].mp3", so it can never reach outside the music folder.
// fuzz-source: src/player/track_names.cpp
// fuzz-source: src/support/paths.cpp

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "player/track_names.h"
#include "support/paths.h"

namespace {

bool kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void check_name(std::uint64_t position, std::string_view title) {
    constexpr std::string_view id = "abcdefghijk";
    const std::string name = quelby::track_file_name(position, title, id);
    std::string number = std::to_string(position);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    const std::string tail = " [" + std::string(id) + "].mp3";
    if (!name.starts_with(number + " ") || !name.ends_with(tail)) __builtin_trap();
    const std::string_view part = std::string_view(name).substr(
        number.size() + 1, name.size() - number.size() - 1 - tail.size());
    if (part.empty() || part.size() > quelby::track_title_max_bytes || part.front() == ' ') {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == ' ') {
            // Words are joined by single spaces; only a cut at the 70th byte ends on one.
            if (i + 1 < part.size() && part[i + 1] == ' ') __builtin_trap();
            if (i + 1 == part.size() && part.size() != quelby::track_title_max_bytes)
                __builtin_trap();
        } else if (!kept(part[i])) {
            __builtin_trap();
        }
    }
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        __builtin_trap();

    const std::string safe = quelby::file_name_safe_title(title);
    for (const char c : safe) {
        if (c != ' ' && !kept(c)) __builtin_trap();
    }
    if (safe.size() > title.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t position = 0;
    const std::size_t taken = size < sizeof position ? size : sizeof position;
    std::memcpy(&position, data, taken);
    const std::string_view title(reinterpret_cast<const char*>(data) + taken, size - taken);
    check_name(position, title);
    check_name(position % 2000, title);

    // A name found on the player: its extension and stem split it whole, and
    // its text for the page is valid UTF-8.
    const std::string_view found(reinterpret_cast<const char*>(data), size);
    const std::string_view extension = quelby::file_extension(found);
    const std::string_view stem = quelby::file_stem(found);
    if (!extension.empty() && std::string(stem) + "." + std::string(extension) != found)
        __builtin_trap();
    if (!quelby::is_valid_utf8(quelby::lossy_utf8(found))) __builtin_trap();
    return 0;
}
