#include "downloads/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <thread>

#include "downloads/media_tools.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/preferences.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/temp_file.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// The video site's refusal of a first attempt, as yt-dlp reports it.
bool is_refusal(std::string_view message) {
    for (std::string_view line : message_lines(message)) {
        if (line.starts_with("ERROR:") && line.find("HTTP Error 403") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool names_regular_file(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string watch_url(std::string_view video_id) {
    return "https://" + std::string(watch_video_host) + "/watch?v=" + std::string(video_id);
}

Result<Track> download_track_task(const AppHandle& app, const Candidate& candidate) {
    auto operation = app.get<Operations>().try_lock("Another operation is running.");
    if (!operation) return fail(operation.error());
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto library = app.get<LibraryAccess>().read();
    if (!library) return fail(library.error());
    auto tools_dir = media_tools_dir(app);
    if (!tools_dir) return fail(tools_dir.error());
    return download_track_worker(*tools_dir, *app_data, candidate);
}

Result<Track> download_track_worker(const fs::path& tools_dir, const fs::path& app_data,
                                    const Candidate& candidate,
                                    std::chrono::milliseconds retry_wait) {
    // Checked before the id can become part of a path or an argument.
    if (!is_video_id(candidate.id)) return fail("Invalid YouTube video identifier.");

    auto preferences = load_preferences(app_data);
    if (!preferences) return fail(preferences.error());
    auto library_dir = resolve_library_folder(app_data);
    if (!library_dir) return fail(library_dir.error());
    auto entries = read_library_entries(*library_dir);
    if (!entries) return fail(entries.error());

    const auto stored = std::find_if(entries->begin(), entries->end(),
                                     [&](const Track& t) { return t.id == candidate.id; });
    if (stored != entries->end() &&
        names_regular_file(track_audio_path(*library_dir, stored->id))) {
        return *stored;
    }

    std::uint64_t highest = 0;
    for (const Track& entry : *entries) highest = std::max(highest, entry.position);
    // The next position would wrap to 0 and put the track first: refused
    // before anything is downloaded.
    if (highest == std::numeric_limits<std::uint64_t>::max()) {
        return fail(std::string(no_position_left_text));
    }

    auto ffmpeg = media_tool_path(tools_dir, "ffmpeg");
    if (!ffmpeg) return fail(ffmpeg.error());
    if (auto ffprobe = media_tool_path(tools_dir, "ffprobe"); !ffprobe) {
        return fail(ffprobe.error());
    }

    auto bytes = download_with_retry(tools_dir, *library_dir, candidate.id, *ffmpeg,
                                     preferences->audio_quality, retry_wait);
    if (!bytes) return fail(bytes.error());

    Track track{candidate.id, candidate.title, candidate.duration, *bytes, highest + 1};
    if (auto written =
            write_json_atomic(track_record_path(*library_dir, track.id), track_json(track));
        !written) {
        return fail(written.error());
    }
    return track;
}

Result<std::uint64_t> download_with_retry(const fs::path& tools_dir, const fs::path& library_dir,
                                          const std::string& video_id, const fs::path& ffmpeg,
                                          std::uint16_t audio_quality,
                                          std::chrono::milliseconds retry_wait) {
    const fs::path work_dir = library_dir / downloads_folder_name;
    if (auto made = create_folders(work_dir, 0777); !made) return fail(io_error_text(made.error()));

    const DownloadContext context{work_dir,    tools_dir, audio_quality,      ffmpeg,
                                  library_dir, video_id,  watch_url(video_id)};
    auto first = run_audio_download(context, false);
    if (first) return *first;

    std::string message = first.error();
    if (is_refusal(message)) {
        std::this_thread::sleep_for(retry_wait);
        auto second = run_audio_download(context, true);
        if (second) return *second;
        message =
            "YouTube rejected the first download. A fresh attempt with stream validation also "
            "failed.\nFirst attempt:\n" +
            first.error() + "\nRetry:\n" + second.error();
    }
    return fail(message + "\nVideo: " + context.watch_url);
}

Result<std::uint64_t> run_audio_download(const DownloadContext& context, bool check_formats) {
    // Removed with everything in it on every way out of the attempt.
    auto temp = TempFolder::create_in(context.work_dir);
    if (!temp) return fail(temp.error());

    auto command = ytdlp_base_command(context.tools_dir);
    if (!command) return fail(command.error());
    auto& arguments = command->arguments;
    if (check_formats) arguments.emplace_back("--check-formats");
    const fs::path ffmpeg_dir = context.ffmpeg.parent_path();
    if (ffmpeg_dir.empty()) return fail("Invalid FFmpeg location");
    // yt-dlp expands "%(...)" fields, environment variables and a leading "~"
    // in its output template, so the template holds no folder at all: the
    // tool runs in the attempt's folder and writes the id's file there.
    command->working_folder = temp->path();
    command->keep_output = false;
    const std::string output_template = context.video_id + ".%(ext)s";
    const std::vector<std::string> options = {
        "--no-playlist",
        "--no-overwrites",
        "--no-progress",
        "--sleep-interval",
        "5",
        "--max-sleep-interval",
        "10",
        "--abort-on-unavailable-fragments",
        "--format",
        "bestaudio/best",
        "--extract-audio",
        "--audio-format",
        "mp3",
        "--audio-quality",
        std::to_string(context.audio_quality) + "K",
        "--embed-metadata",
        "--ffmpeg-location",
        ffmpeg_dir.native(),
        "--output",
        output_template,
        // The address never stands where an option could be read.
        "--",
        context.watch_url,
    };
    arguments.insert(arguments.end(), options.begin(), options.end());

    auto run = run_media_tool(*command);
    if (!run) return fail(run.error());

    const fs::path converted = temp->path() / (context.video_id + ".mp3");
    // What is judged is the very entry that gets moved: a folder, a FIFO or a
    // link under the output name is no audio file.
    auto audio = open_regular_file(converted, Links::refuse);
    if (!audio) {
        const ReadFailure& failure = audio.error();
        if (failure.kind == ReadFailure::Kind::system && failure.error != EISDIR) {
            return fail(io_error_text(failure.error));
        }
        return fail("The downloaded audio file is not a regular file.");
    }
    const std::uint64_t bytes = audio->size();
    if (bytes == 0) return fail("The downloaded audio file is empty.");
    // The audio reaches the disk before its name does, and so before the
    // record that lists it can.
    if (fsync(audio->fd()) != 0) return fail(io_error_text(errno));
    if (auto moved =
            rename_synced(converted, track_audio_path(context.library_dir, context.video_id));
        !moved) {
        return fail(io_error_text(moved.error()));
    }
    return bytes;
}

Result<json::Json> download_track_reply(const Track& track) {
    return track_json(track);
}

}  // namespace quelby
