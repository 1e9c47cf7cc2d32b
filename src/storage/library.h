#pragma once
// The computer library: one folder with an MP3 file and a JSON record per
// track (both named by the video id), the marker that identifies the folder,
// and the download work folder. Nothing is cached; every call reads the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct Track {
    std::string id;
    std::string title;
    std::optional<double> duration;
    std::uint64_t bytes = 0;
    std::uint64_t position = 0;
};

inline constexpr std::string_view library_marker_name = ".quelby-library";
inline constexpr std::string_view library_marker_content = "Quelby library v1\n";
inline constexpr std::string_view downloads_folder_name = ".downloads";
inline constexpr std::string_view library_unavailable_text =
    "Your music library folder is unavailable. Reconnect its drive or choose a location in "
    "Preferences.";
inline constexpr std::string_view unrecognized_marker_text =
    "This folder has an unrecognized library marker.";

// The record as JSON, members in declared order; `duration` is null when
// absent or not finite. Compact for replies, pretty (via write_json_atomic)
// for the record file.
json::Json track_json(const Track& track);
Result<std::string> track_reply(const Track& track);
// The compact form written at the end of `out`, without building it first.
Status append_track_reply(std::string& out, const Track& track);

// Reads an object with the fields (others skipped, `duration` may be missing
// or null) or an array of exactly the five values in order.
Result<Track> read_track(const json::Decoder& decoder, const json::Value& value);
// A record file's text; messages carry line and column.
Result<Track> parse_track_record(std::string_view text);

// <library folder>/<id>.mp3 and <library folder>/<id>.json.
std::filesystem::path track_audio_path(const std::filesystem::path& folder, std::string_view id);
std::filesystem::path track_record_path(const std::filesystem::path& folder, std::string_view id);

// The library folder named by the preferences in `app_data`, exactly as
// stored. The default folder is created with its marker when needed.
Result<std::filesystem::path> resolve_library_folder(const std::filesystem::path& app_data);

// The tracks of `folder` in collection order (by position; ties keep the
// order of the directory listing). Records without their MP3 file are left out.
Result<std::vector<Track>> read_library_entries(const std::filesystem::path& folder);

// Makes sure `folder` carries our marker, creating it without ever leaving a
// half-written one under its name.
Status ensure_library_marker(const std::filesystem::path& folder);

// True when `folder` holds nothing but our marker and an empty work folder.
Result<bool> is_empty_library_folder(const std::filesystem::path& folder);

// True when the listing of `folder` yields no entry at all.
Result<bool> is_folder_empty(const std::filesystem::path& folder);

}  // namespace quelby
