#pragma once
// Sending library tracks to the paired player. Written for a volume that may
// vanish at any moment: free space is checked before anything is written,
// every track goes through a temporary file beside its destination, the
// player is checked again before every write and before the rename, and
// existing music is never replaced, so a stopped transfer can simply be
// started again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "player/lookup.h"
#include "player/pairing.h"
#include "runtime/app_handle.h"
#include "storage/library.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct TransferResult {
    std::uint64_t copied = 0;
    std::uint64_t skipped = 0;
    bool operator==(const TransferResult&) const = default;
};

// Kept free on the player beyond the tracks themselves.
inline constexpr std::uint64_t transfer_space_margin = 1048576;
inline constexpr std::string_view player_changed_text =
    "Player disconnected or changed. Reconnect it and retry.";

// The volume found at the start must still carry the pairing, with the music
// folder resolving to the same place.
Status verify_player_unchanged(const ConnectedDevice& player, const Pairing& pairing,
                               const std::filesystem::path& music_folder);

// The entries whose id is one of `ids`, in the entries' order; fails when an
// id names no entry. Repeats and the order of `ids` don't matter.
Result<std::vector<const Track*>> select_tracks(const std::vector<Track>& entries,
                                                const std::vector<std::string>& ids);

Result<TransferResult> transfer_to_player(const std::filesystem::path& app_data,
                                          const Pairing& pairing,
                                          const std::vector<std::string>& ids);

// The command's body, under the shared locks.
Result<TransferResult> transfer_tracks_task(const AppHandle& app, std::vector<std::string> ids);

Result<json::Json> transfer_tracks_reply(const TransferResult& result);

}  // namespace quelby
