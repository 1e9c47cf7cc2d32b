#pragma once
// Names of the tracks copied to the player: a pure function of a track's
// position, title and id, so sending a track again finds the same file.

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/library.h"

namespace quelby {

// Longest title part of a copied track's name, in bytes.
inline constexpr std::size_t track_title_max_bytes = 70;

// One character for each character of `title`: ASCII letters, digits, `-`
// and `_` are kept, every other character becomes a space.
std::string file_name_safe_title(std::string_view title);

// "007 Hello World Live [abcdefghijk].mp3"
std::string track_file_name(std::uint64_t position, std::string_view title, std::string_view id);
inline std::string track_file_name(const Track& track) {
    return track_file_name(track.position, track.title, track.id);
}

}  // namespace quelby
