#pragma once
// Song details that the user chose for a track, kept in `music-details.json`
// in the application-data folder and keyed by "library:<track id>" or
// "player:<JSON array of device id and track path>". The audio files are
// never changed.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app_handle.h"
#include "runtime/locks.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct Details {
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    std::optional<std::string> album_artist;
    std::optional<std::string> year;
    std::string recording_id;
    std::optional<std::string> release_id;

    bool operator==(const Details&) const = default;
};

// Keys in ascending byte order, as they are written.
using MusicDetailsMap = std::map<std::string, Details>;

inline constexpr std::string_view music_details_file_name = "music-details.json";
inline constexpr std::string_view unreadable_music_details_text =
    "Couldn't read saved music details. The existing file was kept.";
inline constexpr std::string_view invalid_music_details_text =
    "These music details are invalid. Search for another match.";
inline constexpr std::string_view invalid_music_key_text = "Invalid music selection.";

// An object with the seven members (optional ones missing, null or a string;
// others ignored) or an array of the seven values in order.
Result<Details> read_details(const json::Decoder& decoder, const json::Value& value);
// The same, for command arguments.
Status decode(const json::Decoder& decoder, const json::Value& value, Details& out);

json::Json details_json(const Details& details);
json::Json music_details_json(const MusicDetailsMap& map);
Result<json::Json> music_details_reply(const MusicDetailsMap& map);

// At most 4,096 bytes, "library:" or "player:" first, no control character.
bool is_valid_music_key(std::string_view key);
// Exactly 36 bytes: 8-4-4-4-12 hexadecimal digits of either case.
bool is_hyphenated_uuid(std::string_view text);

Status validate_music_details(const Details& details);

// The saved map; empty when the file doesn't exist yet.
Result<MusicDetailsMap> load_music_details(const std::filesystem::path& app_data);

// Held from before `music-details.json` is read until after a save has
// rewritten it, so concurrent saves never lose each other's change.
WaitingLock& song_details_lock();

// Sets the key's entry (details given) or removes it (none), and answers the
// whole map after the change.
Result<MusicDetailsMap> save_music_details(const std::filesystem::path& app_data,
                                           std::string_view key,
                                           const std::optional<Details>& details,
                                           WaitingLock& lock = song_details_lock());

// The body of `save_metadata`.
Result<MusicDetailsMap> save_metadata_task(const AppHandle& app, const std::string& key,
                                           const std::optional<Details>& details);

}  // namespace quelby
