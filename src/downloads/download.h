#pragma once
// Turning one inspected candidate into a library track: yt-dlp fetches and
// converts the audio in a temporary folder of the library's work folder, the
// MP3 is renamed into the library, and only then is the record written.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "downloads/links.h"
#include "runtime/app_handle.h"
#include "storage/library.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::string_view no_position_left_text =
    "No position is left after the last track in the library for a new track.";

// How long the retry after the video site's refusal waits.
inline constexpr std::chrono::milliseconds default_retry_wait = std::chrono::seconds(5);

struct DownloadContext {
    std::filesystem::path work_dir;
    std::filesystem::path tools_dir;
    std::uint16_t audio_quality = 192;
    std::filesystem::path ffmpeg;
    std::filesystem::path library_dir;
    std::string video_id;
    std::string watch_url;
};

// https://www.youtube.com/watch?v=<id>
std::string watch_url(std::string_view video_id);

// The body of `download_track`: takes the locks, then runs the worker.
Result<Track> download_track_task(const AppHandle& app, const Candidate& candidate);

Result<Track> download_track_worker(const std::filesystem::path& tools_dir,
                                    const std::filesystem::path& app_data,
                                    const Candidate& candidate,
                                    std::chrono::milliseconds retry_wait = default_retry_wait);

// The size of the MP3 now in the library.
Result<std::uint64_t> download_with_retry(
    const std::filesystem::path& tools_dir, const std::filesystem::path& library_dir,
    const std::string& video_id, const std::filesystem::path& ffmpeg, std::uint16_t audio_quality,
    std::chrono::milliseconds retry_wait = default_retry_wait);

// One attempt, with "--check-formats" when `check_formats` is set.
Result<std::uint64_t> run_audio_download(const DownloadContext& context, bool check_formats);

Result<json::Json> download_track_reply(const Track& track);

}  // namespace quelby
