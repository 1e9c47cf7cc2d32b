#pragma once
// Reading the music on the paired player: a bounded walk of its music
// folder that never follows links, lists every audio file with what its
// tags say, and checks at fixed points that the volume is still the player.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/lookup.h"
#include "player/pairing.h"
#include "runtime/app_handle.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct DeviceTrack {
    // Path relative to the music folder, "/" between components.
    std::string id;
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> album_artist;
    std::optional<double> duration;  // seconds
    std::uint64_t bytes = 0;
    std::string format;  // upper-case extension
    bool operator==(const DeviceTrack&) const = default;
};

struct DeviceLibrary {
    std::vector<DeviceTrack> tracks;
    // Listed files whose tags and properties could not be read.
    std::uint64_t unreadable = 0;
    // Some part of the folder tree was left unread.
    bool incomplete = false;
    bool operator==(const DeviceLibrary&) const = default;
};

// Limits of one walk.
inline constexpr std::uint64_t max_scanned_entries = 50000;
inline constexpr std::uint64_t recheck_every_entries = 64;
inline constexpr std::uint32_t max_scan_depth = 32;

inline constexpr std::string_view player_changed_while_reading_text =
    "Player disconnected or changed. Reconnect it to load its music.";

// What the walk checks against: the player found before it started.
struct ScanContext {
    ConnectedDevice player;
    Pairing pairing;
    std::filesystem::path music_folder;
    // Lets a test change the volume in the middle of a walk: called with the
    // running count as each entry is met, before anything is done with it.
    std::function<void(std::uint64_t entry)> on_entry = {};
};

// The volume still carries the pairing and its music folder still resolves
// to the folder being read.
Status check_player_still_paired(const ScanContext& context);

Result<DeviceLibrary> scan_player_music(const std::filesystem::path& music_folder,
                                        const ScanContext& context);

Result<DeviceLibrary> load_player_music(const Pairing& pairing);

// Tag text without surrounding white space; nothing when that leaves nothing.
std::optional<std::string> trimmed_tag_text(const std::optional<std::string>& text);

// By lower-cased title, then by id, both compared as UTF-8 bytes.
bool compare_device_tracks(const DeviceTrack& a, const DeviceTrack& b);

// Whether `extension` (any case) names one of the audio formats we list.
bool is_audio_extension(std::string_view extension);

// One audio file, `name` in the folder open as `folder_fd`: its tags where
// the tag reader can read them, otherwise the file name's title;
// `unreadable` tells which.
struct ReadTrack {
    DeviceTrack track;
    bool unreadable = false;
};
ReadTrack read_device_track(int folder_fd, const std::string& name, std::string id,
                            std::uint64_t bytes);

// The command's body, reading the player under `DeviceAccess`.
Result<DeviceLibrary> device_library_task(const AppHandle& app, std::string device_id);

Result<json::Json> device_library_reply(const DeviceLibrary& library);

}  // namespace quelby
