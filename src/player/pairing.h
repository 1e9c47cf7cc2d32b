#pragma once
// The record that remembers the paired player: kept on the player's volume as
// its marker and in the application-data folder as `device.json`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct Pairing {
    // Random version-4 UUID, lower-case hyphenated.
    std::string id;
    // Music folder relative to the volume root, "/" between names; empty for the root.
    std::string folder;
    bool operator==(const Pairing&) const = default;
};

inline constexpr std::string_view volume_marker_name = ".quelby-device.json";
inline constexpr std::string_view saved_pairing_name = "device.json";
// Larger markers are not read at all.
inline constexpr std::uintmax_t max_marker_bytes = 4096;

// One JSON value: an object with `id` and `folder` or an array of the two.
Result<Pairing> parse_pairing_json(std::string_view bytes);

json::Json pairing_json(const Pairing& pairing);

// Nothing when no pairing is saved; a file that exists but can't be read or
// parsed is an error.
Result<std::optional<Pairing>> load_saved_pairing(const std::filesystem::path& app_data);

// The marker at the volume root; anything unusable (a link, too large,
// unreadable, not a pairing) counts as no marker.
std::optional<Pairing> read_volume_marker(const std::filesystem::path& mount_point);

}  // namespace quelby
