// Sending tracks to a real loop-mounted volume standing in for the player.
#include "player/transfer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/fanotify.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "helpers/loop_volume.h"
#include "helpers/permission_events.h"
#include "helpers/temp_dir.h"
#include "helpers/test_library.h"
#include "player/track_names.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "support/files.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::LoopVolume;
using testing::read_file;
using testing::track_bytes;
using testing::write_file;

constexpr std::uint64_t mib = 1 << 20;

// The ending of errors raised once the copying pass has begun, for example " (1 copied, 1 already
// present; retry safely.)". Errors found earlier, such as an unknown id or too little space, come
// without it.
std::string counts(std::uint64_t copied, std::uint64_t skipped) {
    return " (" + std::to_string(copied) + " copied, " + std::to_string(skipped) +
           " already present; retry safely.)";
}

// Gives each test a freshly mounted volume paired with a library of its own. The library is a base
// class, so it is built before the card and outlives it, and the tests reach its members directly.
class TransferToPlayer : public ::testing::Test, protected testing::TestLibrary {
  protected:
    // Read in SetUp rather than in a constructor, where the call would not yet reach an override
    // in a derived fixture.
    virtual std::uint64_t card_size() const { return 8 * mib; }

    void SetUp() override {
        auto volume = LoopVolume::create(card_size());
        if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
        card = std::move(*volume);
        auto paired = pair_music_at(card->mount_point());
        ASSERT_TRUE(paired) << paired.error();
        // The resolved path is kept because the sync test compares it for equality with the folder
        // the transfer reports.
        music = fs::canonical(card->mount_point() / "Music");
    }

    // A library track; answers its destination on the player.
    fs::path add_track(const std::string& id, const std::string& title, std::uint64_t position,
                       const std::string& content) {
        // The recorded size is taken from the content itself, so the library record and its audio
        // agree.
        const Track track{id, title, 200.0, content.size(), position};
        // This has to be a non-fatal check, as the function returns a value.
        EXPECT_TRUE(store_track(track, content));
        return music / track_file_name(track);
    }

    std::uint64_t free_bytes() const {
        struct statvfs stats {};
        EXPECT_EQ(statvfs(card->mount_point().c_str(), &stats), 0);
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product
        // is in bytes.
        return stats.f_bavail * stats.f_frsize;
    }

    Result<TransferResult> send(const std::vector<std::string>& ids) {
        return transfer_to_player(app_data, pairing, ids);
    }

    std::unique_ptr<LoopVolume> card;
    fs::path music;
};

TEST_F(TransferToPlayer, CopiesInCollectionOrderThenSkipsWhatIsThere) {
    const fs::path one =
        add_track("aaaaaaaaaa1", "Hello, World! (Live)", 1, track_bytes(300000, 1));
    const fs::path two = add_track("aaaaaaaaaa2", "Second", 2, track_bytes(1500000, 2));
    const fs::path three = add_track("aaaaaaaaaa3", "Third", 3, track_bytes(10, 3));
    add_track("aaaaaaaaaa4", "Not chosen", 4, track_bytes(10, 4));

    // One id is asked for twice and the order is mixed, yet three tracks are copied, once each;
    // the fourth stays in the library only.
    auto first = send({"aaaaaaaaaa3", "aaaaaaaaaa1", "aaaaaaaaaa2", "aaaaaaaaaa1"});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (TransferResult{3, 0}));
    EXPECT_EQ(list_names(music), (std::vector<std::string>{"001 Hello World Live [aaaaaaaaaa1].mp3",
                                                           "002 Second [aaaaaaaaaa2].mp3",
                                                           "003 Third [aaaaaaaaaa3].mp3"}));
    EXPECT_EQ(read_file(one), track_bytes(300000, 1));
    EXPECT_EQ(read_file(two), track_bytes(1500000, 2));
    EXPECT_EQ(read_file(three), track_bytes(10, 3));

    auto again = send({"aaaaaaaaaa1", "aaaaaaaaaa2", "aaaaaaaaaa3"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, (TransferResult{0, 3}));
    EXPECT_EQ(json::write_compact(transfer_tracks_reply(*again).value()).value(),
              R"({"copied":0,"skipped":3})");
}

// note_music_sync has no state of its own, so it finds the folder to watch here and leaves one
// listing of it for each sync. The test must set both before it registers the function.
fs::path watched_music;
std::vector<std::vector<std::string>> music_at_syncs;
void note_music_sync(const fs::path& folder) {
    if (folder == watched_music) music_at_syncs.push_back(list_names(folder));
}

TEST_F(TransferToPlayer, EachCopiedTrackIsSyncedInItsFolderOnceItHasItsName) {
    add_track("aaaaaaaaaa1", "One", 1, track_bytes(1000, 1));
    add_track("aaaaaaaaaa2", "Two", 2, track_bytes(1000, 2));
    watched_music = music;
    music_at_syncs.clear();
    observe_folder_syncs(note_music_sync);
    auto sent = send({"aaaaaaaaaa1", "aaaaaaaaaa2"});
    // Taken off before any assertion can leave the test, or it would go on recording during later
    // tests.
    observe_folder_syncs(nullptr);
    ASSERT_TRUE(sent) << sent.error();
    // The first listing holds only the first track, under its final name, so the folder is synced
    // after the renaming and before the second track starts. A sync made too early would list a
    // temporary name.
    EXPECT_EQ(music_at_syncs, (std::vector<std::vector<std::string>>{
                                  {"001 One [aaaaaaaaaa1].mp3"},
                                  {"001 One [aaaaaaaaaa1].mp3", "002 Two [aaaaaaaaaa2].mp3"}}));
}

TEST_F(TransferToPlayer, AnEmptySelectionCopiesNothing) {
    EXPECT_EQ(send({}), (TransferResult{0, 0}));
}

TEST_F(TransferToPlayer, AnUnknownIdStopsBeforeAnythingIsWritten) {
    add_track("aaaaaaaaaa1", "One", 1, "x");
    // The first id is valid, but the whole selection is resolved before copying, so not even that
    // track is written.
    EXPECT_EQ(send({"aaaaaaaaaa1", "bbbbbbbbbb1"}).error(),
              "A selected track is no longer in the library.");
    EXPECT_TRUE(list_names(music).empty());
}

TEST_F(TransferToPlayer, NeedsTheConnectedPlayer) {
    add_track("aaaaaaaaaa1", "One", 1, "x");
    ASSERT_TRUE(card->unmount());
    EXPECT_EQ(send({"aaaaaaaaaa1"}).error(), "Connect your player to transfer music.");
}

TEST_F(TransferToPlayer, OtherBytesAtADestinationStopThePassAndAreKept) {
    add_track("aaaaaaaaaa1", "One", 1, track_bytes(1000, 1));
    const fs::path two = add_track("aaaaaaaaaa2", "Two", 2, track_bytes(1000, 2));
    const fs::path three = add_track("aaaaaaaaaa3", "Three", 3, track_bytes(1000, 3));
    add_track("aaaaaaaaaa4", "Four", 4, track_bytes(1000, 4));
    // This puts the first track in place, so the next pass skips it, copies the second and stops
    // at the third: one copied, one present, and the fourth never reached.
    ASSERT_TRUE(send({"aaaaaaaaaa1"}));
    write_file(three, "someone else's song");

    EXPECT_EQ(send({"aaaaaaaaaa1", "aaaaaaaaaa2", "aaaaaaaaaa3", "aaaaaaaaaa4"}).error(),
              "003 Three [aaaaaaaaaa3].mp3 already exists with different contents. Existing music "
              "was kept." +
                  counts(1, 1));
    EXPECT_EQ(read_file(three), "someone else's song");
    EXPECT_EQ(read_file(two), track_bytes(1000, 2));
    EXPECT_FALSE(fs::exists(music / "004 Four [aaaaaaaaaa4].mp3"));
}

TEST_F(TransferToPlayer, ADestinationThatIsNoFileStopsThePass) {
    const fs::path one = add_track("aaaaaaaaaa1", "One", 1, track_bytes(1000, 1));
    // A folder takes the track's final name. The counts in the error show that it is found during
    // the copying pass, not before.
    fs::create_directory(one);
    EXPECT_EQ(send({"aaaaaaaaaa1"}).error(),
              "A destination path is not a regular file." + counts(0, 0));
}

TEST_F(TransferToPlayer, KeepsAMebibyteFree) {
    // A volume nearly full leaves room for exactly the track and the margin.
    const std::uint64_t room = free_bytes() - transfer_space_margin;
    add_track("aaaaaaaaaa1", "Just too big", 1, track_bytes(room + 1, 1));
    const fs::path fits = add_track("aaaaaaaaaa2", "Just fits", 2, track_bytes(room, 2));
    EXPECT_EQ(send({"aaaaaaaaaa1"}).error(), "There isn't enough free space on your player.");
    // The space check comes before any writing, so not even a temporary file is left.
    EXPECT_TRUE(list_names(music).empty());

    auto sent = send({"aaaaaaaaaa2"});
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, (TransferResult{1, 0}));
    EXPECT_EQ(fs::file_size(fits), room);

    // Now under 1 MiB is left (a file system that stores the track without
    // any blocks of its own, as FAT does, is filled a little more): even an
    // empty selection is refused, while a track that is already there needs
    // no room.
    if (free_bytes() >= transfer_space_margin) {
        // Writing the excess over the margin plus one byte leaves at least one byte less than the
        // margin free.
        write_file(card->mount_point() / "filler",
                   std::string(free_bytes() - transfer_space_margin + 1, 'x'));
    }
    ASSERT_LT(free_bytes(), transfer_space_margin);
    EXPECT_EQ(send({}).error(), "There isn't enough free space on your player.");
}

TEST_F(TransferToPlayer, TracksWithSomethingAtTheirDestinationNeedNoRoom) {
    // After the first copy less is free than the track plus the margin, yet
    // more than the margin: sending it again only works if it counts for nothing.
    const std::uint64_t size = free_bytes() - 5 * mib / 2;
    // A track above 1.5 MiB plus the margin of 1 MiB needs more than the 2.5 MiB left over, which
    // the checks below rely on.
    ASSERT_GT(size, 3 * mib / 2);
    add_track("aaaaaaaaaa1", "Present", 1, track_bytes(size, 1));
    ASSERT_EQ(send({"aaaaaaaaaa1"}), (TransferResult{1, 0}));
    const std::uint64_t left = free_bytes();
    ASSERT_GE(left, transfer_space_margin);
    ASSERT_LT(left, size + transfer_space_margin);
    EXPECT_EQ(send({"aaaaaaaaaa1"}), (TransferResult{0, 1}));

    // A larger track than would fit, with other bytes already at its
    // destination: the copy pass, not the space check, stops it.
    const fs::path other = add_track("aaaaaaaaaa2", "Other", 2, track_bytes(left, 2));
    write_file(other, "someone else's song");
    EXPECT_EQ(send({"aaaaaaaaaa1", "aaaaaaaaaa2"}).error(),
              "002 Other [aaaaaaaaaa2].mp3 already exists with different contents. Existing "
              "music was kept." +
                  counts(0, 1));
    EXPECT_EQ(read_file(other), "someone else's song");
}

TEST_F(TransferToPlayer, AFileAppearingAtTheDestinationIsKept) {
    // A file is created under the final name while the temporary file is
    // being written: when the copy first reads the track.
    const std::string id = "appearing00";
    const fs::path destination = add_track(id, "Big", 10, track_bytes(4 * mib, 9));
    std::atomic<bool> planted = false;
    // The read waits until the callback answers, so the file is in place before the copy gets its
    // first bytes. Later reads also come here, and the exchange lets only the first one plant the
    // file; answering true lets each read go on.
    testing::PermissionEvents reads({{track_audio_path(library, id), FAN_ACCESS_PERM}},
                                    [&](std::uint64_t) {
                                        if (!planted.exchange(true)) {
                                            write_file(destination, "mine");
                                        }
                                        return true;
                                    });
    if (!reads.unavailable().empty()) GTEST_SKIP() << reads.unavailable();
    const auto sent = send({id});
    // Ends the callbacks, which use this test's local variables, before the outcome is examined.
    reads.stop();
    ASSERT_TRUE(planted);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "A file appeared at the destination. Transfer stopped to preserve it." +
                                counts(0, 0));
    EXPECT_EQ(read_file(destination), "mine");
    // The volume is still there after this failure, so the unfinished copy is expected to be
    // cleared away, unlike when the card is pulled.
    for (const auto& name : list_names(music)) {
        EXPECT_FALSE(name.ends_with(".quelby-part")) << name;
    }
}

class TransferToVanishingPlayer : public TransferToPlayer {
  protected:
    // Room for the 12 MiB track, which takes long enough to copy for the pull to land in the
    // middle of it.
    std::uint64_t card_size() const override { return 24 * mib; }
};

TEST_F(TransferToVanishingPlayer, StopsWhenTheVolumeGoesAwayMidCopy) {
    add_track("aaaaaaaaaa1", "One", 1, track_bytes(200000, 1));
    add_track("aaaaaaaaaa2", "Two", 2, track_bytes(300000, 2));
    add_track("aaaaaaaaaa3", "Large", 3, track_bytes(12 * mib, 3));
    add_track("aaaaaaaaaa4", "Four", 4, track_bytes(1000, 4));

    // Pulls the card (a lazy unmount, as when it is yanked out) as soon as
    // the large track's temporary file shows up.
    std::atomic<bool> done = false;
    std::atomic<bool> pulled = false;
    const fs::path watched = music;
    // Looks at the folder again and again without pausing, since the temporary file exists only
    // for a short while. The thread ends by pulling the card or when `done` is set.
    std::thread puller([&] {
        while (!done) {
            // The folder changes and may vanish while it is being listed. With an error code the
            // listing just ends and starts anew, whereas an exception leaving the thread would end
            // the whole program.
            std::error_code error;
            for (auto it = fs::directory_iterator(watched, error);
                 !error && it != fs::directory_iterator(); it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (name.starts_with("003 Large") && name.ends_with(".quelby-part")) {
                    pulled = static_cast<bool>(card->unmount(true));
                    return;
                }
            }
        }
    });
    auto sent = send({"aaaaaaaaaa1", "aaaaaaaaaa2", "aaaaaaaaaa3", "aaaaaaaaaa4"});
    // Must be set before the join, or the thread would search forever if the temporary file never
    // showed up.
    done = true;
    puller.join();
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(sent);

    // The card, plugged in again, holds complete tracks under their final
    // names and at most a temporary file for the one cut short.
    ASSERT_TRUE(card->mount());
    const fs::path again = card->mount_point() / "Music";
    std::uint64_t complete = 0;
    for (const auto& name : list_names(again)) {
        if (name.ends_with(".quelby-part")) {
            EXPECT_TRUE(name.starts_with("003 Large [aaaaaaaaaa3].")) << name;
            continue;
        }
        // The id is the eleven characters after the bracket and leads back to the library's audio
        // for the comparison.
        const std::string id = name.substr(name.find('[') + 1, 11);
        EXPECT_EQ(read_file(again / name), read_file(track_audio_path(library, id))) << name;
        ++complete;
    }
    // The two small tracks come first in collection order, so they are finished before the large
    // one's temporary file can appear. The number is higher if a later track still got its final
    // name before the card went.
    EXPECT_GE(complete, 2u);
    // Depending on where the check stood when the card went, it finds the
    // marker gone or, having just read it, the mount point or the music
    // folder gone.
    EXPECT_THAT(sent.error(),
                ::testing::AnyOf(
                    "Player disconnected or changed. Reconnect it and retry." + counts(complete, 0),
                    "No such file or directory (os error 2)" + counts(complete, 0),
                    "The player's music folder is missing." + counts(complete, 0)));

    // Retrying sends only what is missing.
    auto retry = send({"aaaaaaaaaa1", "aaaaaaaaaa2", "aaaaaaaaaa3", "aaaaaaaaaa4"});
    ASSERT_TRUE(retry) << retry.error();
    // With two tracks complete this expects two copied and two skipped. The temporary file left by
    // the pull must not hinder the retry.
    EXPECT_EQ(*retry, (TransferResult{4 - complete, complete}));
}

// The same fixture under another suite name, for the task that finds the pairing and the locks
// through the application instead of being handed a pairing.
class TransferTracksTask : public TransferToPlayer {};

TEST_F(TransferTracksTask, TakesTheLocksAndTheSavedPairing) {
    add_track("aaaaaaaaaa1", "One", 1, "one");
    {
        // The lock is held until the end of this block; without the block the transfers further
        // down would be refused too.
        auto held = store.try_get<Operations>()->try_lock("busy");
        ASSERT_TRUE(held);
        EXPECT_EQ(transfer_tracks_task(app, {"aaaaaaaaaa1"}).error(),
                  "Another operation is running.");
    }
    {
        // Readers share the player with a transfer.
        auto reading = store.try_get<DeviceAccess>()->read();
        ASSERT_TRUE(reading);
        EXPECT_EQ(transfer_tracks_task(app, {"aaaaaaaaaa1"}), (TransferResult{1, 0}));
    }
    // With no saved file the loader succeeds with an empty answer, which the task turns into a
    // request to choose a folder.
    fs::remove(app_data / "device.json");
    EXPECT_EQ(transfer_tracks_task(app, {"aaaaaaaaaa1"}).error(),
              "Choose your player's music folder first.");
    write_file(app_data / "device.json", "[]");
    // A broken file is reported in the loader's own words. Only the start is compared, because the
    // parser's message goes on with a line and a column.
    EXPECT_TRUE(transfer_tracks_task(app, {"aaaaaaaaaa1"})
                    .error()
                    .starts_with("Cannot read saved player: invalid length 0"));
}

}  // namespace
}  // namespace quelby
