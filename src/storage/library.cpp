/*
 * Reads and checks the library folder on disk and turns tracks into JSON and back.
 * `resolve_library_folder` gets the folder from the preferences and, for the default one, runs
 * `ensure_library_marker` before handing it out; `read_library_entries` scans a given folder once
 * and pairs records with MP3 files by file name. The directory walks share `open_folder` and
 * `next_entry`, and the marker checks share `read_marker`. The field table behind both track
 * readers has to agree in names and order with what `track_json` and `append_track_reply` write.
 * Failures travel up as text in a `Result` or `Status`.
 */
#include "storage/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "storage/app_data.h"
#include "storage/preferences.h"
#include "storage/video_id.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/system_error.h"
#include "support/temp_file.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// Lets a `DirHandle` close its stream on every return path. The descriptor from `dirfd` belongs to
// the stream, so it must not be closed separately or used after the handle is gone.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

Result<DirHandle> open_folder(const fs::path& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return fail(last_system_error_text());
    return DirHandle(dir);
}

// The next entry other than `.` and `..`; nullptr at the end. The errno of a
// failed read is left in `error`.
const dirent* next_entry(DIR* dir, int& error) {
    // `readdir` returns nullptr both at the end and on failure, and leaves errno alone at the end.
    // Clearing errno before each call is what tells the two apart. The returned entry belongs to
    // the stream and may be overwritten by the next read.
    while (true) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            error = errno;
            return nullptr;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        error = 0;
        return entry;
    }
}

// Flag 0 follows links, so a link to a regular file counts; a missing file or a dangling link
// gives false, not an error.
bool is_regular_file_at(int dir_fd, const char* name) {
    struct stat info;
    return fstatat(dir_fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

// The marker's content, or nothing when the file is longer than a marker
// (it can't be ours, and needn't be read to know it).
ReadResult<std::optional<std::string>> read_marker(const fs::path& path) {
    // The limit is the marker's own 18 bytes. A file of 19 bytes comes back as `too_large` and
    // becomes an empty optional, while a shorter one is returned and left for the caller's
    // comparison to reject.
    auto content = read_file_bytes(path, library_marker_content.size());
    if (content) return std::optional<std::string>(std::move(*content));
    if (content.error().too_large()) return std::optional<std::string>();
    return std::unexpected(std::move(content.error()));
}

// Reads the marker at `path` and judges its content.
Status judge_marker(const fs::path& path) {
    auto content = read_marker(path);
    if (!content) return fail(content.error().text);
    // An empty optional compares unequal to any text, so a file that is too long ends here as
    // well, with the same message as wrong content.
    if (*content != library_marker_content) return fail(std::string(unrecognized_marker_text));
    return {};
}

// Built on the first call and kept until the program ends, so spans over it stay valid. The order
// is part of the format: the array form is read by position, so swapping two entries would misread
// it.
const std::array<json::Field<Track>, 5>& track_fields() {
    static const std::array<json::Field<Track>, 5> fields{
        json::field("id", &Track::id),
        json::field("title", &Track::title),
        json::field("duration", &Track::duration),
        json::field("bytes", &Track::bytes),
        json::field("position", &Track::position),
    };
    return fields;
}

constexpr std::string_view track_struct_name = "struct Track";

}  // namespace

json::Json track_json(const Track& track) {
    json::Json record = json::Json::object();
    record["id"] = track.id;
    record["title"] = track.title;
    record["duration"] = json::optional_number(track.duration);
    record["bytes"] = track.bytes;
    record["position"] = track.position;
    return record;
}

Result<std::string> track_reply(const Track& track) {
    return json::write_compact(track_json(track));
}

// Writes the same members in the same order as `track_json`; a change to one needs the other
// changed too. When a step fails, `out` keeps the part already appended, so the caller has to drop
// or cut it back.
Status append_track_reply(std::string& out, const Track& track) {
    out += R"({"id":)";
    if (auto written = json::append_string(out, track.id); !written) return written;
    out += R"(,"title":)";
    if (auto written = json::append_string(out, track.title); !written) return written;
    out += R"(,"duration":)";
    if (auto written = json::append_optional_number(out, track.duration); !written) return written;
    out += R"(,"bytes":)";
    json::append_unsigned(out, track.bytes);
    out += R"(,"position":)";
    json::append_unsigned(out, track.position);
    out += '}';
    return {};
}

Result<Track> read_track(const json::Decoder& decoder, const json::Value& value) {
    const auto& fields = track_fields();
    return json::read_record<Track>(decoder, value, track_struct_name,
                                    std::span<const json::Field<Track>>(fields));
}

Result<Track> parse_track_record(std::string_view text) {
    const auto& fields = track_fields();
    return json::read_record_text<Track>(text, track_struct_name,
                                         std::span<const json::Field<Track>>(fields));
}

// The id goes into the name as given, with no check here; `is_video_id` is the check that belongs
// before this call.
fs::path track_audio_path(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + ".mp3");
}

fs::path track_record_path(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + ".json");
}

Result<fs::path> resolve_library_folder(const fs::path& app_data) {
    auto preferences = load_preferences(app_data);
    if (!preferences) return fail(preferences.error());
    const fs::path& folder = preferences->library_folder;
    // Only the default folder is created. A chosen folder that is gone may sit on a disconnected
    // drive, and creating it would show an empty library instead of the message below.
    if (same_path(folder, default_library_folder(app_data))) {
        if (auto made = create_folders(folder, 0777); !made) {
            return fail(system_error_text(made.error()));
        }
        if (auto marker = ensure_library_marker(folder); !marker) return fail(marker.error());
    }
    // `stat` follows links, so a link to a folder is accepted. This runs for the default folder
    // too, after its creation.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail(std::string(library_unavailable_text));
    }
    return folder;
}

Result<std::vector<Track>> read_library_entries(const fs::path& folder) {
    auto dir = open_folder(folder);
    if (!dir) return fail(dir.error());
    // Records and audio are looked up relative to the open folder, so they come from the folder
    // being listed even if its path is renamed meanwhile.
    const int dir_fd = dirfd(dir->get());

    // The listing itself tells which MP3 files are regular files, so most
    // records need no second look-up of their audio by name.
    std::vector<std::pair<std::string, unsigned char>> audio_files;
    struct Record {
        Track track;
        std::string audio_name;
    };
    // A deque grows without moving what it holds.
    std::deque<Record> records;
    while (true) {
        int error = 0;
        const dirent* entry = next_entry(dir->get(), error);
        if (entry == nullptr) {
            if (error != 0) return fail(system_error_text(error));
            break;
        }
        // `name` points into the entry, so whatever must outlast this round is copied into a
        // string.
        const std::string_view name = entry->d_name;
        const std::string_view extension = file_extension(name);
        if (extension == "mp3") {
            audio_files.emplace_back(name, entry->d_type);
            continue;
        }
        if (extension != "json") continue;

        // One record that can't be read or parsed, or has an invalid id, fails the whole call.
        // That holds even for a record without an MP3, because audio is matched only after the
        // listing ends.
        auto content = read_file_bytes_at(dir_fd, entry->d_name);
        if (!content) return fail(content.error().text);
        auto track = parse_track_record(*content);
        if (!track) return fail("Cannot read library entry: " + track.error());
        if (!is_video_id(track->id)) return fail("Invalid library entry.");
        // The audio name comes from the record's file name, not from the id inside it.
        records.push_back({std::move(*track), std::string(file_stem(name)) + ".mp3"});
    }

    // The MP3 files by the hash of their names, sorted: an index small
    // enough to stay in the cache, where a map's scattered nodes would not.
    const std::hash<std::string_view> hash;
    std::vector<std::pair<std::size_t, std::size_t>> audio_index;
    audio_index.reserve(audio_files.size());
    for (std::size_t i = 0; i < audio_files.size(); ++i) {
        audio_index.emplace_back(hash(audio_files[i].first), i);
    }
    std::sort(audio_index.begin(), audio_index.end());
    // Index 0 is the smallest second member, so the search lands on the first pair with this hash.
    // With hashes 5, 9, 9 and key 9 it starts at the second pair and tries both, comparing full
    // names because different names can share a hash. No match gives `DT_UNKNOWN`, which leads to
    // the look-up by name below.
    const auto listed_type = [&](std::string_view audio_name) {
        const std::size_t key = hash(audio_name);
        auto at = std::lower_bound(audio_index.begin(), audio_index.end(),
                                   std::pair<std::size_t, std::size_t>(key, 0));
        for (; at != audio_index.end() && at->first == key; ++at) {
            if (audio_files[at->second].first == audio_name) return audio_files[at->second].second;
        }
        return static_cast<unsigned char>(DT_UNKNOWN);
    };

    // The kept records by position, ties in listing order: sorting these
    // pairs moves no record, and each moves once into its place.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& audio_name = records[i].audio_name;
        const unsigned char type = listed_type(audio_name);
        // A link, an unknown type or an MP3 the listing didn't show (made
        // meanwhile) is asked about by name, links followed.
        const bool regular = type == DT_REG || ((type == DT_LNK || type == DT_UNKNOWN) &&
                                                is_regular_file_at(dir_fd, audio_name.c_str()));
        if (regular) order.emplace_back(records[i].track.position, i);
    }
    // Pairs compare by position first, then by index. Positions 2, 0, 2 at indexes 0, 1, 2 sort to
    // (0,1), (2,0), (2,2), so equal positions keep their listing order without a stable sort.
    std::sort(order.begin(), order.end());

    std::vector<Track> tracks;
    tracks.reserve(order.size());
    // Each index occurs once in `order`, so no track is read after it was moved from.
    for (const auto& [position, i] : order) tracks.push_back(std::move(records[i].track));
    return tracks;
}

Status ensure_library_marker(const fs::path& folder) {
    const fs::path marker = folder / library_marker_name;
    struct stat info;
    // An existing marker is judged and never rewritten, so a folder with foreign content under
    // this name is refused, not taken over.
    if (stat(marker.c_str(), &info) == 0) return judge_marker(marker);

    // The content is written and synced before the file gets the marker's name; the other order
    // could leave an incomplete marker after a crash.
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto written = temp->write_all(library_marker_content); !written) {
        return fail(written.error());
    }
    if (auto synced = temp->sync(); !synced) return fail(synced.error());
    auto kept = temp->keep_as(marker);
    if (kept) return {};
    // Somebody else made the marker meanwhile: theirs counts, ours goes.
    if (kept.error() == EEXIST) return judge_marker(marker);
    return fail(std::string(persist_failure_lead) + system_error_text(kept.error()));
}

Result<bool> is_empty_library_folder(const fs::path& folder) {
    auto dir = open_folder(folder);
    if (!dir) return fail(dir.error());
    const int dir_fd = dirfd(dir->get());
    // The first entry that doesn't belong settles the answer as false. A folder with no entries is
    // true as well: neither the marker nor the work folder has to exist.
    while (true) {
        int error = 0;
        const dirent* entry = next_entry(dir->get(), error);
        if (entry == nullptr) {
            if (error != 0) return fail(system_error_text(error));
            return true;
        }
        const std::string_view name = entry->d_name;
        if (name != library_marker_name && name != downloads_folder_name) return false;

        unsigned char type = entry->d_type;
        // Some file systems don't report a type in the listing. Links are not followed here, to
        // match what the listing reports for a link: a linked marker or work folder counts as
        // foreign.
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return fail(last_system_error_text());
            }
            // `DT_LNK` stands here for everything that is neither a regular file nor a folder; the
            // checks below refuse it either way.
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
        }
        if (name == library_marker_name) {
            if (type != DT_REG) return false;
            // A read failure is reported as an error, while readable but different content just
            // means the folder is not an empty library.
            auto content = read_marker(folder / name);
            if (!content) return fail(content.error().text);
            if (*content != library_marker_content) return false;
        } else {
            if (type != DT_DIR) return false;
            auto empty = is_folder_empty(folder / name);
            if (!empty) return fail(empty.error());
            if (!*empty) return false;
        }
    }
}

Result<bool> is_folder_empty(const fs::path& folder) {
    auto dir = open_folder(folder);
    if (!dir) return fail(dir.error());
    int error = 0;
    // An entry that can't be read is still an entry.
    return next_entry(dir->get(), error) == nullptr && error == 0;
}

}  // namespace quelby
