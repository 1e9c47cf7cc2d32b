/*
 * Applies changed preferences and, when asked, moves the music library to another folder without a
 * moment at which the stored preferences point at unfinished copies. The work runs in a fixed
 * order: check the new folder, copy and compare each file, write the marker, store the
 * preferences, then delete the old copies. The list of copied pairs ties the steps together, since
 * a failure before the store undoes those pairs, while after it the same list says which sources
 * may go. The app-level entry point takes the locks and finds the paired player's mount before
 * handing over to the function that does the move.
 */
#include "settings/save_preferences.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "player/file_identity.h"
#include "player/lookup.h"
#include "player/pairing.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/system_error.h"
#include "support/temp_file.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// The absolute path with every link resolved; nothing when any part is missing.
std::optional<fs::path> canonical_path(const fs::path& path) {
    // A C string ends at its first NUL, so a name such as "/music", NUL, "x" would be resolved as
    // "/music", a different folder from the one given.
    if (contains_nul(path.native())) return std::nullopt;
    // With a null buffer realpath allocates the result itself, so it must be freed here, after the
    // copy into `out`.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    fs::path out(resolved);
    free(resolved);
    return out;
}

// A link to a directory counts as a directory here, because stat follows links. A missing or
// unreachable path gives false, the same as a path to a plain file.
bool is_directory_followed(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists_followed(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool holds_our_marker(const fs::path& folder) {
    // A longer file can't be the marker, so no more than its length is read.
    auto content = read_file_bytes(folder / library_marker_name, library_marker_content.size());
    return content && *content == library_marker_content;
}

// Full paths of one file in the old and the new folder. Rolling back deletes the destination and
// finishing a move deletes the source, so swapping the two would remove the wrong copy.
struct CopiedPair {
    fs::path source;
    fs::path destination;
};

constexpr std::string_view regular_files_only_text =
    "Library files must be regular files. Linked files were left untouched.";

// Copies one library file into the new folder through a synced temporary
// file, verified before it takes its final name; keeping it syncs the folder.
Status copy_library_file(const fs::path& source, const fs::path& destination) {
    // lstat looks at the name itself, so a link fails the regular-file test even when it points to
    // a regular file.
    struct stat info;
    if (lstat(source.c_str(), &info) != 0) return fail(last_system_error_text());
    if (!S_ISREG(info.st_mode)) return fail(std::string(regular_files_only_text));
    // Made in the destination's own folder, so that taking the final name later is a rename within
    // one folder and not a copy between file systems.
    auto temporary = TempFile::create_in(destination.parent_path());
    if (!temporary) return fail(temporary.error());

    // The name may have been swapped since it was looked at: the opened file
    // itself must be a regular file, and a FIFO is never waited on.
    auto input = open_regular_file(source, Links::refuse);
    if (!input) {
        const ReadFailure& failure = input.error();
        // System errors such as a denied permission are reported in their own words. EISDIR and
        // the other kinds of failure mean that the name isn't a regular file, so they get the
        // fixed text.
        if (failure.kind == ReadFailure::Kind::system && failure.error != EISDIR) {
            return fail(failure.text);
        }
        return fail(std::string(regular_files_only_text));
    }
    char buffer[65536];
    // Copies in pieces of up to 64 KiB: with full reads a file of 150000 bytes arrives as 65536,
    // 65536 and 18928 bytes, then a read of 0 ends the loop. A read cut short by a signal is
    // simply tried again.
    while (true) {
        const ssize_t got = read(input->fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("Couldn't copy your music: " + last_system_error_text());
        if (got == 0) break;
        if (auto written =
                temporary->write_all(std::string_view(buffer, static_cast<std::size_t>(got)));
            !written) {
            return fail("Couldn't copy your music: " + written.error());
        }
    }
    if (auto synced = temporary->sync(); !synced) return fail(synced.error());

    // The source is compared by name after the copy is synced, so a source that was changed or
    // replaced during the copying is noticed here, before anything appears under the final name.
    auto identical = files_identical(source, temporary->path());
    if (!identical) return fail(identical.error());
    if (!*identical)
        return fail("A library file changed while copying. Your original library was kept.");

    if (auto kept = temporary->keep_as(destination); !kept) {
        return fail("Couldn't save the copied file: " + std::string(persist_failure_lead) +
                    system_error_text(kept.error()));
    }
    return {};
}

// A comparison that fails counts as "not identical". Both callers delete a file only on true, so a
// file that can't be read is kept.
bool identical_now(const fs::path& a, const fs::path& b) {
    auto same = files_identical(a, b);
    return same && *same;
}

// Undoes what a failed save made in the new folder: the verified copies and
// a marker that this call created.
std::unexpected<std::string> roll_back(const std::vector<CopiedPair>& copied,
                                       const fs::path& folder, bool marker_existed,
                                       std::string message) {
    for (const CopiedPair& pair : copied) {
        // A copy that no longer matches its source is somebody else's now: it stays.
        if (identical_now(pair.source, pair.destination)) unlink(pair.destination.c_str());
    }
    // Two conditions guard the marker: it was absent when the save began, and its content is still
    // ours. A marker that came with an existing library therefore stays.
    if (!marker_existed && holds_our_marker(folder)) unlink((folder / library_marker_name).c_str());
    return fail(std::move(message));
}

// The checks a folder must pass before it can become the library.
Status check_new_folder(const fs::path& app_data, const fs::path& folder, const fs::path& current,
                        bool move_music, const std::optional<fs::path>& player_mount) {
    // The nesting tests compare paths, so a link in the application-data path has to be resolved
    // first; the caller has already resolved `folder` the same way.
    const auto app_data_real = canonical_path(app_data);
    if (!app_data_real) return fail("Could not verify the application-data folder.");
    // The default library folder is the one place inside the application data that is accepted.
    // With application data in /data/app, another folder such as /data/app/x is refused, and so is
    // /data, which would contain it.
    const bool inside_app_data = path_inside(folder, *app_data_real) &&
                                 !same_path(folder, default_library_folder(*app_data_real));
    if (path_inside(folder, current) || path_inside(current, folder) ||
        path_inside(*app_data_real, folder) || inside_app_data) {
        return fail(
            "Choose a separate folder, outside the current library and application-data folder.");
    }
    // No mount means there is no player to compare with. A mount that is known but can't be
    // resolved stops the save, since the folder could then lie on the player unnoticed.
    if (player_mount) {
        const auto player_real = canonical_path(*player_mount);
        if (!player_real)
            return fail("Could not verify the player folder. Reconnect it and try again.");
        if (path_inside(folder, *player_real)) {
            return fail(
                "Keep your computer library separate from your player. Choose a folder on your "
                "computer.");
        }
    }
    auto empty = is_folder_empty(folder);
    if (!empty) return fail(empty.error());
    // A move needs a folder without library content, so that copies can't meet existing tracks.
    // Without a move, a folder that isn't empty is accepted if it holds the marker, which is how
    // an existing library is opened.
    if (move_music) {
        auto library_empty = is_empty_library_folder(folder);
        if (!library_empty) return fail(library_empty.error());
        if (!*library_empty) return fail("Choose an empty folder to move your library into.");
    } else if (!*empty && !holds_our_marker(folder)) {
        return fail("Choose an empty folder or an existing Quelby library.");
    }
    // The entries themselves are not used: reading them shows that the folder can be read as a
    // library before the preferences point to it.
    if (auto entries = read_library_entries(folder); !entries) return fail(entries.error());
    // Creating a temporary file tests writing directly, which also catches read-only mounts that
    // permission bits don't show.
    if (auto probe = TempFile::create_in(folder); !probe) {
        return fail("This folder isn't writable: " + probe.error());
    }
    return {};
}

Result<SavePreferencesResult> answer(const fs::path& app_data, Preferences preferences,
                                     std::optional<std::string> warning) {
    return SavePreferencesResult{
        PreferencesView{std::move(preferences), default_library_folder(app_data)},
        std::move(warning)};
}

// The record is built in full before the file is touched, so preferences that can't be turned into
// JSON leave the stored ones alone.
Status store_preferences(const fs::path& app_data, const Preferences& preferences) {
    auto record = preferences_json(preferences);
    if (!record) return fail(record.error());
    return write_json_atomic(app_data / preferences_file_name, *record);
}

}  // namespace

Result<json::Json> save_preferences_result_json(const SavePreferencesResult& result) {
    auto view = preferences_view_json(result.preferences);
    if (!view) return fail(view.error());
    json::Json out = json::Json::object();
    out["preferences"] = std::move(*view);
    // The key is present in either case, with null standing for "no warning".
    out["warning"] = result.warning ? json::Json(*result.warning) : json::Json(nullptr);
    return out;
}

Result<SavePreferencesResult> save_preferences_and_move_library(
    const fs::path& app_data, Preferences preferences, bool move_music,
    const std::optional<fs::path>& player_mount) {
    if (auto valid = validate_preferences(preferences); !valid) return fail(valid.error());
    auto current = load_preferences(app_data);
    if (!current) return fail(current.error());
    const fs::path current_folder = current->library_folder;

    // Quality or notices changed while the library's drive is away.
    if (same_path(preferences.library_folder, current_folder) &&
        !is_directory_followed(preferences.library_folder)) {
        // The path is stored as given, because a folder that is away can't be resolved, checked or
        // marked.
        if (auto stored = store_preferences(app_data, preferences); !stored)
            return fail(stored.error());
        return answer(app_data, std::move(preferences), std::nullopt);
    }

    const auto folder = canonical_path(preferences.library_folder);
    if (!folder) return fail("Choose an existing folder for your music library.");
    if (!is_directory_followed(*folder)) return fail("Choose a folder for your music library.");
    // The current folder may be away while a new one is chosen. Its stored path then serves for
    // the comparisons unresolved.
    const fs::path current_real = canonical_path(current_folder).value_or(current_folder);
    // Both sides have their links resolved, so choosing /music when it links to the current
    // /mnt/music is no change of folder: no checks and no copying follow.
    const bool same_folder = same_path(*folder, current_real);

    if (!same_folder) {
        if (auto checked =
                check_new_folder(app_data, *folder, current_real, move_music, player_mount);
            !checked) {
            return fail(checked.error());
        }
    }

    preferences.library_folder = *folder;
    // Must be read before the marker is written below, or a rollback couldn't tell a new marker
    // from one that was already there.
    const bool marker_existed = exists_followed(*folder / library_marker_name);
    std::vector<CopiedPair> copied;

    if (!same_folder && move_music) {
        auto old_folder = resolve_library_folder(app_data);
        if (!old_folder) return roll_back(copied, *folder, marker_existed, old_folder.error());
        auto entries = read_library_entries(*old_folder);
        if (!entries) return roll_back(copied, *folder, marker_existed, entries.error());
        for (const Track& track : *entries) {
            // Each track has two files, its audio and its record, so three tracks make six pairs.
            // The empty first argument yields names that fit under either folder.
            for (const fs::path& name :
                 {track_audio_path({}, track.id), track_record_path({}, track.id)}) {
                CopiedPair pair{*old_folder / name, *folder / name};
                if (auto done = copy_library_file(pair.source, pair.destination); !done) {
                    return roll_back(copied, *folder, marker_existed, done.error());
                }
                // Recorded only once the copy has succeeded. If the fourth file fails, the
                // rollback looks at the first three.
                copied.push_back(std::move(pair));
            }
        }
    }

    if (auto marked = ensure_library_marker(*folder); !marked) {
        return roll_back(copied, *folder, marker_existed, marked.error());
    }
    // The old copies go once the preferences point here, so the new folder's
    // own name must last as well as its files do.
    if (!same_folder && move_music) {
        if (auto synced = sync_folder(folder->parent_path()); !synced) {
            return roll_back(copied, *folder, marker_existed, system_error_text(synced.error()));
        }
    }
    // This is the switch. Failures up to here roll back and return an error; after it the new
    // folder is in use, and trouble with the old files only leads to a warning.
    if (auto stored = store_preferences(app_data, preferences); !stored) {
        return roll_back(copied, *folder, marker_existed, stored.error());
    }

    std::size_t remaining = 0;
    for (const CopiedPair& pair : copied) {
        // Each pair is compared again right before its source is deleted, and a mismatch skips the
        // unlink. If one of six sources has changed since, five are removed, `remaining` is 1 and
        // the warning is set. Without a move the list is empty and nothing is deleted.
        if (!identical_now(pair.source, pair.destination) || unlink(pair.source.c_str()) != 0)
            ++remaining;
    }
    std::optional<std::string> warning;
    if (remaining > 0) warning = std::string(old_copies_remain_warning);
    return answer(app_data, std::move(preferences), std::move(warning));
}

Result<SavePreferencesResult> save_preferences(const AppHandle& app, Preferences preferences,
                                               bool move_music) {
    // The three locks are held by local variables until this function returns, so the checks, the
    // copying and the removal all run under them.
    auto operation = app.get<Operations>().try_lock(
        "Wait for the current operation to finish before saving preferences.");
    if (!operation) return fail(operation.error());
    auto library = app.get<LibraryAccess>().write();
    if (!library) return fail(library.error());
    auto device = app.get<DeviceAccess>().read();
    if (!device) return fail(device.error());

    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto pairing = load_saved_pairing(*app_data);
    if (!pairing) return fail(pairing.error());
    // Two layers come back: an error stops the save, while a success without a path means that
    // there is no mount to keep away from.
    auto player_mount = paired_player_mount(*pairing);
    if (!player_mount) return fail(player_mount.error());
    return save_preferences_and_move_library(*app_data, std::move(preferences), move_music,
                                             *player_mount);
}

}  // namespace quelby
