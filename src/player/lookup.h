#pragma once
// Finding the paired player among the mounted volumes, wherever it is mounted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/pairing.h"
#include "support/json_writer.h"
#include "support/result.h"
#include "support/volumes.h"

namespace quelby {

// The connected paired player as the page sees it.
struct Device {
    std::string id;
    std::string name;
    std::string folder;
    std::uint64_t free = 0;
    std::uint64_t total = 0;
    bool operator==(const Device&) const = default;
};

struct ConnectedDevice {
    std::filesystem::path mount;  // as the table of mounts lists it
    Device device;
};

inline constexpr std::string_view duplicate_identity_text =
    "Two cards have the same Quelby identity. Disconnect one before transferring.";

// The canonical music folder `folder` names below `mount_point`.
Result<std::filesystem::path> resolve_music_folder(const std::filesystem::path& mount_point,
                                                   std::string_view folder);

bool volume_matches_pairing(const std::filesystem::path& mount_point, const Pairing& pairing);

// Nothing when no listed volume carries the pairing; two that do are an error.
Result<std::optional<ConnectedDevice>> find_paired_player(const Pairing& pairing,
                                                          const std::vector<Volume>& volumes);
// The same over a fresh list of the mounted volumes.
Result<std::optional<ConnectedDevice>> find_paired_player(const Pairing& pairing);

// The mount point of the connected paired player, if any.
Result<std::optional<std::filesystem::path>> paired_player_mount(
    const std::optional<Pairing>& pairing);

// The deepest listed mount point holding `folder`; of equally deep ones the
// later in the list, which is the one mounted last and visible.
std::optional<Volume> deepest_mount_for_folder(const std::filesystem::path& folder,
                                               const std::vector<Volume>& volumes);

json::Json device_json(const Device& device);
std::string serialize_device(const Device& device);

}  // namespace quelby
