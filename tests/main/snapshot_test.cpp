/*
 * Checks the state the page loads at once: tracks, player, missing tools and saved details. Each
 * test puts files into a temporary data folder, runs `snapshot_task`, and examines either the
 * Snapshot itself or the JSON that `snapshot_reply` makes of it. The task reads the pairing, then
 * the details, then the library, and the first failure becomes the whole result. It also needs the
 * library and device locks, so the last test holds one and poisons the other.
 */
#include "main/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "helpers/commands.h"
#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "player/pair_device.h"
#include "player/pairing.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/preferences.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class SnapshotTest : public ::testing::Test, protected testing::TestApp {
  protected:
    // Data and resources get separate folders, and neither is created here, so a test starts with
    // nothing stored and no tools.
    SnapshotTest() {
        app.data_home = home / "data";
        app.resource_dir = home / "resources";
    }

    fs::path app_data() const { return home / "data/com.quelby.desktop"; }

    // Creates files under the tools' names. Their content does not matter here, since these tests
    // look only at which names the snapshot reports missing.
    void install_tools(std::initializer_list<const char*> names) {
        fs::create_directories(home / "resources/bin");
        for (const char* name : names) write_file(home / "resources/bin" / name, "#!/bin/sh\n");
    }

    // Runs the task and writes its answer. On failure it records the error and returns an empty
    // text, so the caller's comparison fails too instead of reading a missing value.
    std::string reply_text() {
        auto snapshot = snapshot_task(app);
        EXPECT_TRUE(snapshot.has_value()) << snapshot.error();
        if (!snapshot) return {};
        return snapshot_reply(*snapshot).value();
    }
};

TEST_F(SnapshotTest, AFirstStartWithNothingStored) {
    // `tools` names the missing ones, so with nothing installed all four appear, in their fixed
    // order.
    EXPECT_EQ(
        reply_text(),
        R"({"tracks":[],"device":null,"paired":false,"tools":["yt-dlp","ffmpeg","ffprobe","deno"],"metadata":{}})");
    // Only the data folder, the default library and its marker were made.
    EXPECT_EQ(testing::list_names(app_data()), std::vector<std::string>{"library"});
    // The marker is compared by exact listing, so any further file left in a new library would
    // fail this.
    EXPECT_EQ(testing::list_names(app_data() / "library"),
              std::vector<std::string>{".quelby-library"});
}

TEST_F(SnapshotTest, ToolsAreListedInTheirFixedOrder) {
    install_tools({"yt-dlp", "ffmpeg", "ffprobe", "deno"});
    // With all four present, nothing is missing and the list is empty.
    EXPECT_NE(reply_text().find(R"("tools":[])"), std::string::npos);
    fs::remove(home / "resources/bin/deno");
    fs::create_directory(home / "resources/bin/deno");  // a folder is no tool
    EXPECT_NE(reply_text().find(R"("tools":["deno"])"), std::string::npos);
    fs::remove(home / "resources/bin/ffmpeg");
    // A link to an existing file counts as a tool: ffmpeg is not reported, and deno, still a
    // folder, remains the only one missing.
    fs::create_symlink(home / "resources/bin/yt-dlp", home / "resources/bin/ffmpeg");
    EXPECT_NE(reply_text().find(R"("tools":["deno"])"), std::string::npos);
}

TEST_F(SnapshotTest, TracksAndSavedDetailsInTheirRecordsForm) {
    fs::create_directories(app_data() / "library");
    const fs::path library = app_data() / "library";
    // Stored in the opposite order to the one expected, so the answer cannot simply follow the
    // order of writing.
    write_file(library / "bbbbbbbbbbb.mp3", "b");
    write_file(library / "aaaaaaaaaaa.mp3", "a");
    ASSERT_TRUE(write_json_atomic(library / "bbbbbbbbbbb.json",
                                  track_json(Track{"bbbbbbbbbbb", "Second", 212.0, 1, 2}))
                    .has_value());
    // Without a duration the record's field must come back as `null`, while the other track's
    // 212.0 keeps its decimal.
    ASSERT_TRUE(write_json_atomic(library / "aaaaaaaaaaa.json",
                                  track_json(Track{"aaaaaaaaaaa", "First", std::nullopt, 1, 1}))
                    .has_value());
    write_file(
        app_data() / "music-details.json",
        R"({"library:aaaaaaaaaaa": {"title": "T", "artist": "A", "album": null, "album_artist": null,
                   "year": "1999", "recording_id": "r", "release_id": null}})");
    const std::string text = reply_text();
    // Stops before `tools`, which has its own test.
    EXPECT_TRUE(text.starts_with(
        R"({"tracks":[{"id":"aaaaaaaaaaa","title":"First","duration":null,"bytes":1,"position":1},)"
        R"({"id":"bbbbbbbbbbb","title":"Second","duration":212.0,"bytes":1,"position":2}],)"
        R"("device":null,"paired":false,)"))
        << text;
    EXPECT_NE(text.find(R"("metadata":{"library:aaaaaaaaaaa":{"title":"T","artist":"A")"),
              std::string::npos)
        << text;
}

TEST_F(SnapshotTest, APairedPlayerThatIsNotMountedIsPairedWithoutDevice) {
    fs::create_directories(app_data());
    // A saved pairing whose id belongs to no mounted volume. `paired` follows the file and
    // `device` follows the mounted volumes, which is why the two can differ.
    write_file(app_data() / "device.json",
               R"({"id": "0b6a2f4e-6c55-4c55-9d2e-1f3c0a7e5b11", "folder": "Music"})");
    EXPECT_NE(reply_text().find(R"("device":null,"paired":true,)"), std::string::npos);
}

TEST_F(SnapshotTest, AConnectedPlayerIsTheDevice) {
    auto volume = testing::LoopVolume::create(8 << 20);
    if (!volume) GTEST_SKIP() << volume.error();
    fs::create_directory((*volume)->mount_point() / "Music");
    auto app_data_folder = app_data_dir(app);
    ASSERT_TRUE(app_data_folder.has_value());
    auto device = pair_folder(*app_data_folder, ((*volume)->mount_point() / "Music").string());
    ASSERT_TRUE(device.has_value()) << device.error();
    auto snapshot = snapshot_task(app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    ASSERT_TRUE(snapshot->device.has_value());
    EXPECT_EQ(snapshot->device->id, device->id);
    EXPECT_EQ(snapshot->device->name, (*volume)->device());
    // The total size is fixed for a volume and can be compared with what pairing returned. Free
    // space is left out.
    EXPECT_EQ(snapshot->device->total, device->total);
    EXPECT_TRUE(snapshot->paired);
    EXPECT_EQ(snapshot->device->folder, ((*volume)->mount_point() / "Music").string());

    // The saved pairing lies in the data folder, not on the player, so after unmounting `device`
    // becomes empty while `paired` stays true.
    ASSERT_TRUE((*volume)->unmount().has_value());
    snapshot = snapshot_task(app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_FALSE(snapshot->device.has_value());
    EXPECT_TRUE(snapshot->paired);
}

TEST_F(SnapshotTest, AnyFailureFailsTheWholeSnapshotAndChangesNothing) {
    fs::create_directories(app_data());
    write_file(app_data() / "music-details.json", "{broken");
    // Twice, so that a first failure that replaced or removed the broken file would show as a
    // different second result.
    for (int i = 0; i < 2; ++i) {
        auto snapshot = snapshot_task(app);
        ASSERT_FALSE(snapshot.has_value());
        EXPECT_EQ(snapshot.error(), unreadable_music_details_text);
    }
    EXPECT_EQ(read_file(app_data() / "music-details.json"), "{broken");

    // The broken details must go first, because they are read before the library and would hide
    // its error.
    fs::remove(app_data() / "music-details.json");
    ASSERT_TRUE(write_json_atomic(app_data() / "preferences.json",
                                  preferences_json(Preferences{192, home / "gone", true}).value())
                    .has_value());
    auto snapshot = snapshot_task(app);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(
        snapshot.error(),
        "Your music library folder is unavailable. Reconnect its drive or choose a location in "
        "Preferences.");
}

TEST_F(SnapshotTest, StepsFailInTheirOrderPairingDetailsThenLibrary) {
    fs::create_directories(app_data());
    // All three sources are broken at once. Each removal below uncovers the error of the next
    // step, which proves the order.
    write_file(app_data() / "device.json", "[");
    write_file(app_data() / "music-details.json", "[");
    ASSERT_TRUE(write_json_atomic(app_data() / "preferences.json",
                                  preferences_json(Preferences{192, home / "gone", true}).value())
                    .has_value());
    // Loaded directly to obtain the pairing error, so the test compares against it without
    // repeating its text.
    const auto pairing = load_saved_pairing(app_data());
    ASSERT_FALSE(pairing.has_value());
    auto snapshot = snapshot_task(app);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), pairing.error());

    fs::remove(app_data() / "device.json");
    snapshot = snapshot_task(app);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), unreadable_music_details_text);

    fs::remove(app_data() / "music-details.json");
    snapshot = snapshot_task(app);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), library_unavailable_text);
}

TEST_F(SnapshotTest, WaitsForAWriterAndFailsOnAPoisonedLock) {
    // Held in an optional so the lock can be released at a chosen moment, by `reset`, rather than
    // at the end of the scope.
    auto writing = std::make_optional(app.get<LibraryAccess>().write());
    std::optional<Result<Snapshot>> answered;
    std::thread poll([&] { answered = snapshot_task(app); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not fatal on purpose: returning here would destroy a thread that is not yet joined, which
    // ends the whole program.
    EXPECT_FALSE(answered.has_value());
    writing.reset();
    // Joining first makes it sound to read `answered`, which the other thread writes.
    poll.join();
    ASSERT_TRUE(answered && answered->has_value());

    try {
        // The guard is destroyed while the exception unwinds the scope, and that is what marks the
        // lock as poisoned. An ordinary release would not.
        auto held = app.get<DeviceAccess>().write();
        throw std::runtime_error("failure while ejecting");
    } catch (const std::runtime_error&) {
    }
    auto snapshot = snapshot_task(app);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), "poisoned lock: another task failed inside");
    // The library lock it took first was given back.
    EXPECT_TRUE(app.get<LibraryAccess>().try_write("busy").has_value());
}

}  // namespace
}  // namespace quelby
