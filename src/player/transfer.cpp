/*
 * Copies chosen library tracks to the paired player. The task takes the locks and loads the saved
 * pairing, then the transfer finds the player, selects the tracks, adds up the space they need and
 * sends them one after another through a single CopyPass. The pass checks the player again between
 * steps, skips tracks that are already there and stops at the first failure. Finished tracks stay
 * on the player, so a later run skips them and goes on with the rest.
 */
#include "player/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "player/file_identity.h"
#include "player/track_names.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/system_error.h"
#include "support/temp_file.h"
#include "support/uuid.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copy_buffer_bytes = 1048576;

// Clamps at the largest 64-bit value, so an overflowing total fails the free-space check instead
// of wrapping round to a small number that would pass it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

// Whether anything is at `path`, links followed; errors other than absence fail.
Result<bool> exists_following_links(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return true;
    // A link whose target is gone also gives ENOENT, so it counts as absent here.
    if (errno == ENOENT) return false;
    return fail(last_system_error_text());
}

// Owns one descriptor, with -1 for none. Copying is disabled because two owners would close the
// same number twice, and the second close could hit a descriptor opened in between.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void assign(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Closes and reports the failure of closing.
    Status close_checked() {
        const int fd = fd_;
        // Given up before the close, so the destructor doesn't close the number again when closing
        // fails. Linux releases the descriptor even when close reports an error.
        fd_ = -1;
        if (close(fd) != 0) return fail(last_system_error_text());
        return {};
    }

  private:
    int fd_;
};

// One write may take fewer bytes than asked, so the loop moves on by what was taken: if 400 of
// 1000 bytes are written, the next call offers the remaining 600. An interrupted call is repeated
// from the same place.
Status write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

Status sync_fully(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return fail(last_system_error_text());
    }
    return {};
}

// State shared by the tracks of one transfer. The player, the pairing and the folder are
// references, so the caller's objects must outlive the pass. The buffer is reused from track to
// track, and the counts feed both the result and the error text.
struct CopyPass {
    const ConnectedDevice& player;
    const Pairing& pairing;
    const fs::path& music_folder;
    std::unique_ptr<char[]> buffer;
    TransferResult counts;

    Status verify() const { return verify_player_unchanged(player, pairing, music_folder); }

    // Copies `source` to `destination` through a temporary file that becomes
    // the destination only once it is complete and synced.
    Status copy_new(const fs::path& source, const fs::path& destination) {
        // The temporary file sits in the destination's folder, so the rename stays within one file
        // system. Its .mp3 ending gives way to a fresh UUID and .quelby-part, which keeps it apart
        // from leftovers of earlier runs.
        fs::path temporary = destination;
        temporary.replace_extension(random_uuid_v4().text() + ".quelby-part");
        std::optional<OpenFile> source_file;
        Fd temporary_fd;
        // True only while the temporary file is this call's to remove. It is set after O_EXCL has
        // proved that the file is new and cleared once the rename has succeeded, so the cleanup
        // can't unlink something this call didn't create.
        bool created = false;

        auto copy = [&]() -> Status {
            // Never a FIFO or a device in the library's place, and never waited on.
            auto opened = open_regular_file(source);
            if (!opened) return fail(opened.error().text);
            source_file.emplace(std::move(*opened));
            temporary_fd.assign(
                open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (temporary_fd.get() < 0) return fail(last_system_error_text());
            created = true;
            off_t offset = 0;
            while (true) {
                const ssize_t got = read(source_file->fd(), buffer.get(), copy_buffer_bytes);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    return fail(last_system_error_text());
                }
                if (got == 0) break;
                // Checked for each chunk of at most 1048576 bytes, so a player that goes away in
                // the middle of a track stops the copy before the next write.
                if (auto same = verify(); !same) return same;
                auto written =
                    write_all(temporary_fd.get(), buffer.get(), static_cast<std::size_t>(got));
                if (!written) return written;
                // Start writing this chunk back now, so the final sync doesn't
                // have the whole track still to do.
                sync_file_range(temporary_fd.get(), offset, got, SYNC_FILE_RANGE_WRITE);
                // Follows the bytes already written, so each write-back request covers just its
                // own chunk: after one full chunk the next request starts at 1048576.
                offset += got;
            }
            // The contents must reach the disk before the rename. Otherwise a player pulled out
            // early could keep the final name on an incomplete file. The close is checked as well,
            // because some file systems report a write error only then.
            if (auto synced = sync_fully(temporary_fd.get()); !synced) return synced;
            if (auto closed = temporary_fd.close_checked(); !closed) return closed;
            if (auto same = verify(); !same) return same;
            auto appeared = exists_following_links(destination);
            if (!appeared) return fail(appeared.error());
            if (*appeared) {
                return fail("A file appeared at the destination. Transfer stopped to preserve it.");
            }
            // Never replaces: a file that appears between the check and here is kept too.
            if (const int error = rename_no_replace(temporary, destination); error != 0) {
                if (error == EEXIST) {
                    return fail(
                        "A file appeared at the destination. Transfer stopped to preserve it.");
                }
                return fail(system_error_text(error));
            }
            // From here on the file is the finished track and the cleanup must leave it. If the
            // folder sync below fails, the file stays, and a later run that finds it compares it
            // with the library.
            created = false;
            source_file.reset();
            // The track counts as sent only once its name is on the disk too.
            if (auto synced = sync_folder(music_folder); !synced) {
                return fail(system_error_text(synced.error()));
            }
            return {};
        };

        // The steps run in a lambda so that each early return inside it reaches the one cleanup
        // below.
        Status outcome = copy();
        if (!outcome) {
            source_file.reset();
            temporary_fd.reset();
            // A vanished or changed player is left alone: its temporary file may stay.
            if (created && verify()) unlink(temporary.c_str());
        }
        // The result of the unlink is dropped, so the caller sees the failure that stopped the
        // copy.
        return outcome;
    }

    // Brings one track to the player or finds it already there. The name depends only on the
    // track, so a copy from an earlier run turns up under the same destination. Identical contents
    // count as skipped, and different contents end the transfer with the existing file untouched.
    Status send(const Track& track, const fs::path& library_folder) {
        const fs::path source = track_audio_path(library_folder, track.id);
        const fs::path destination = music_folder / track_file_name(track);
        // Checked before the look-up, because on a player that has gone away the destination would
        // merely seem to be absent.
        if (auto same = verify(); !same) return same;
        auto present = exists_following_links(destination);
        if (!present) return fail(present.error());
        if (*present) {
            auto identical = files_identical(source, destination);
            if (!identical) return fail(identical.error());
            if (!*identical) {
                return fail(lossy_path_text(destination.filename()) +
                            " already exists with different contents. Existing music was kept.");
            }
            ++counts.skipped;
            return {};
        }
        if (auto copied = copy_new(source, destination); !copied) return copied;
        ++counts.copied;
        return {};
    }

    // Adds the progress so far to an error: after three copies and two skips the message ends with
    // "(3 copied, 2 already present; retry safely.)".
    std::string wrapped(const std::string& message) const {
        return message + " (" + std::to_string(counts.copied) + " copied, " +
               std::to_string(counts.skipped) + " already present; retry safely.)";
    }
};

}  // namespace

Status verify_player_unchanged(const ConnectedDevice& player, const Pairing& pairing,
                               const fs::path& music_folder) {
    if (!volume_matches_pairing(player.mount, pairing)) {
        return fail(std::string(player_changed_text));
    }
    // Matching the pairing isn't enough, since the same volume may now resolve the folder to
    // another place. The folder is therefore resolved afresh and compared with the one found at
    // the start.
    auto resolved = resolve_music_folder(player.mount, pairing.folder);
    if (!resolved) return fail(resolved.error());
    if (!same_path(*resolved, music_folder)) return fail(std::string(player_changed_text));
    return {};
}

// The returned pointers lead into the entries, so the caller must keep that vector alive and
// unchanged while using them. An empty list of ids gives an empty selection, not an error.
Result<std::vector<const Track*>> select_tracks(const std::vector<Track>& entries,
                                                const std::vector<std::string>& ids) {
    // One hash look-up per entry keeps a selection of the whole library
    // linear in its size; each requested id notes whether an entry had it.
    std::unordered_map<std::string_view, bool> requested;
    requested.reserve(ids.size());
    // A repeated id is dropped by emplace, so a, b, a leaves two keys. The keys are views into the
    // caller's ids, which outlive the map.
    for (const std::string& id : ids) requested.emplace(id, false);
    std::size_t found = 0;
    std::vector<const Track*> selection;
    for (const Track& entry : entries) {
        const auto match = requested.find(entry.id);
        if (match == requested.end()) continue;
        selection.push_back(&entry);
        // Counts ids, not entries. Two entries with the same id are both selected but raise the
        // count once, which keeps it comparable with the number of requested ids.
        if (!match->second) {
            match->second = true;
            ++found;
        }
    }
    if (found != requested.size()) return fail("A selected track is no longer in the library.");
    return selection;
}

Result<TransferResult> transfer_to_player(const fs::path& app_data, const Pairing& pairing,
                                          const std::vector<std::string>& ids) {
    auto library_folder = resolve_library_folder(app_data);
    if (!library_folder) return fail(library_folder.error());

    auto found = find_paired_player(pairing);
    if (!found) return fail(found.error());
    if (!*found) return fail("Connect your player to transfer music.");
    // Refers into the look-up result, just as the selection below points into the entries, so both
    // locals have to live until the last track is sent.
    const ConnectedDevice& player = **found;

    auto entries = read_library_entries(*library_folder);
    if (!entries) return fail(entries.error());

    auto chosen = select_tracks(*entries, ids);
    if (!chosen) return fail(chosen.error());
    const std::vector<const Track*>& selection = *chosen;

    auto music_folder = resolve_music_folder(player.mount, pairing.folder);
    if (!music_folder) return fail(music_folder.error());

    std::uint64_t needed = 0;
    for (const Track* track : selection) {
        const fs::path destination = *music_folder / track_file_name(*track);
        struct stat info {};
        // A track already at its destination needs no space, so a repeated transfer asks only for
        // the rest. An error other than absence adds the track to the total, and send meets the
        // error when it looks again.
        if (stat(destination.c_str(), &info) == 0) continue;
        const fs::path source = track_audio_path(*library_folder, track->id);
        if (stat(source.c_str(), &info) != 0) return fail(last_system_error_text());
        needed = saturating_add(needed, static_cast<std::uint64_t>(info.st_size));
    }
    // The margin comes on top of the tracks: 5000000 bytes of music need at least 6048576 bytes
    // free, and exactly that much is enough.
    if (player.device.free < saturating_add(needed, transfer_space_margin)) {
        return fail("There isn't enough free space on your player.");
    }

    CopyPass pass{player, pairing, *music_folder, std::make_unique<char[]>(copy_buffer_bytes), {}};
    for (const Track* track : selection) {
        if (auto sent = pass.send(*track, *library_folder); !sent) {
            return fail(pass.wrapped(sent.error()));
        }
    }
    return pass.counts;
}

// The operation lock comes first and never waits, so a second transfer is refused at once instead
// of queuing. The two read locks may wait for a writer. The guards are named locals because each
// lock is held only as long as its guard lives, here until the transfer has returned.
Result<TransferResult> transfer_tracks_task(const AppHandle& app, std::vector<std::string> ids) {
    auto operation = app.get<Operations>().try_lock("Another operation is running.");
    if (!operation) return fail(operation.error());
    auto library = app.get<LibraryAccess>().read();
    if (!library) return fail(library.error());
    auto device = app.get<DeviceAccess>().read();
    if (!device) return fail(device.error());

    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto pairing = load_saved_pairing(*app_data);
    if (!pairing) return fail(pairing.error());
    if (!*pairing) return fail("Choose your player's music folder first.");
    return transfer_to_player(*app_data, **pairing, ids);
}

Result<json::Json> transfer_tracks_reply(const TransferResult& result) {
    json::Json out = json::Json::object();
    out["copied"] = result.copied;
    out["skipped"] = result.skipped;
    return out;
}

}  // namespace quelby
