/*
 * Checks how a saved pairing, an id and a folder relative to the volume, is turned back into a
 * mounted player. A volume matches when the marker file at its root holds the same id and folder,
 * and the folder is then resolved to a real path that must stay on that volume. Most lookups here
 * get a hand-made volume list over temporary directories, so they need no real device; the last
 * test mounts two loop volumes and lets the lookup find them itself.
 */
#include "player/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;
using testing::TempDir;
using testing::write_file;

const Pairing pairing{"0f8fad5b-d9cb-469f-a165-70867728950e", "Music"};

// The ASSERT returns from this helper only. A failed write marks the test as failed, but the
// calling test runs on without the marker.
void put_marker(const fs::path& mount, const Pairing& p) {
    ASSERT_TRUE(write_json_atomic(mount / ".quelby-device.json", pairing_json(p)));
}

// The default free and total differ, so a mix-up of the two would not go unnoticed.
Volume volume_at(const fs::path& mount, std::string name, std::uint64_t free = 5,
                 std::uint64_t total = 10) {
    return Volume{mount, std::move(name), free, total};
}

TEST(ResolveMusicFolder, RefusesFoldersThatAreNotPlainNamesBeforeLooking) {
    // Only a leading dot is refused: "./Music" fails here, while "Music/./Albums" is accepted
    // further down. ".." is refused even where it would lead back inside, as in "Music/../Music".
    // The mount does not exist, so getting this error and not a missing-file one shows that the
    // text is checked first.
    for (const char* folder : {"./Music", "/Music", "Music/../Music", "..", "a/.."}) {
        EXPECT_EQ(resolve_music_folder("/does/not/exist", folder).error(),
                  "Invalid music-folder path on player.")
            << folder;
    }
}

TEST(ResolveMusicFolder, RefusesAComponentHoldingANul) {
    // Cut at the NUL, "Music\0/Albums" would read as the folder Music.
    TempDir dir;
    fs::create_directories(dir / "card/Music");
    // The explicit length 13 counts 5 letters, the NUL and the 7 characters of "/Albums". Without
    // it the string would end at the NUL and be a valid folder name.
    EXPECT_EQ(resolve_music_folder(dir / "card", std::string("Music\0/Albums", 13)).error(),
              "Invalid music-folder path on player.");
}

TEST(ResolveMusicFolder, ResolvesInsideTheVolume) {
    TempDir dir;
    fs::create_directories(dir / "card/Music/Albums");
    // Results are canonical paths, so the expected ones must be too, in case the temporary
    // directory is itself reached through a link.
    const fs::path card = fs::canonical(dir / "card");
    EXPECT_EQ(resolve_music_folder(dir / "card", "Music/./Albums"), card / "Music/Albums");
    EXPECT_EQ(resolve_music_folder(dir / "card", "Music//Albums/"), card / "Music/Albums");
    // An empty folder stands for the root of the volume, which is how a player paired at its top
    // is stored.
    EXPECT_EQ(resolve_music_folder(dir / "card", ""), card);
}

TEST(ResolveMusicFolder, ReportsEachWayOfFailing) {
    TempDir dir;
    fs::create_directories(dir / "card");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "card/inside");
    fs::create_symlink(dir / "elsewhere", dir / "card/Away");
    // A relative link target is read from the directory holding the link, so this one leads to
    // card/inside.
    fs::create_symlink("inside", dir / "card/Near");
    write_file(dir / "card/file.mp3", "x");

    // A missing mount gives the system's text, while a missing folder on an existing mount gets a
    // message of its own.
    EXPECT_EQ(resolve_music_folder(dir / "nothing", "").error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(resolve_music_folder(dir / "card", "Gone").error(),
              "The player's music folder is missing.");
    EXPECT_EQ(resolve_music_folder(dir / "card", "Away").error(),
              "Music folder must stay on the selected drive.");
    // A regular file exists on the drive but is no folder, and it shares its message with a link
    // that leads away.
    EXPECT_EQ(resolve_music_folder(dir / "card", "file.mp3").error(),
              "Music folder must stay on the selected drive.");
    // A link that stays on the volume is fine and resolves to its target.
    EXPECT_EQ(resolve_music_folder(dir / "card", "Near"), fs::canonical(dir / "card/inside"));
}

TEST(VolumeMatchesPairing, ComparesIdAndFolderExactly) {
    TempDir dir;
    EXPECT_FALSE(volume_matches_pairing(dir.path(), pairing));
    put_marker(dir.path(), pairing);
    EXPECT_TRUE(volume_matches_pairing(dir.path(), pairing));
    EXPECT_FALSE(volume_matches_pairing(dir.path(), Pairing{pairing.id, "music"}));
    EXPECT_FALSE(volume_matches_pairing(dir.path(), Pairing{"other", pairing.folder}));
}

TEST(FindPairedPlayer, FindsTheOneVolumeWithTheMarker) {
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) fs::create_directories(dir / name / "Music");
    put_marker(dir / "b", pairing);
    // This volume has a marker and the same folder name but another id, so having a marker is not
    // enough to be chosen.
    put_marker(dir / "c", Pairing{"another-card", "Music"});
    const std::vector<Volume> volumes = {volume_at(dir / "a", "/dev/a"),
                                         volume_at(dir / "b", "/dev/b", 123, 456),
                                         volume_at(dir / "c", "/dev/c")};
    // The result has two layers: the outer one tells an error from a finished lookup, the inner
    // one whether a player was found.
    auto found = find_paired_player(pairing, volumes);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->mount, dir / "b");
    EXPECT_EQ((*found)->device,
              (Device{pairing.id, "/dev/b", fs::canonical(dir / "b/Music").string(), 123, 456}));
    // Pins the exact text, including the order of the keys and numbers written without quotes.
    EXPECT_EQ(serialize_device((*found)->device),
              R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"/dev/b","folder":")" +
                  fs::canonical(dir / "b/Music").string() + R"(","free":123,"total":456})");
}

TEST(FindPairedPlayer, NoMatchIsNoPlayer) {
    TempDir dir;
    auto found = find_paired_player(pairing, {volume_at(dir.path(), "/dev/x")});
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
}

TEST(FindPairedPlayer, TwoMatchesAreAnError) {
    TempDir dir;
    for (const char* name : {"a", "b"}) {
        fs::create_directories(dir / name / "Music");
        put_marker(dir / name, pairing);
    }
    EXPECT_EQ(find_paired_player(pairing,
                                 {volume_at(dir / "a", "/dev/a"), volume_at(dir / "b", "/dev/b")})
                  .error(),
              "Two cards have the same Quelby identity. Disconnect one before transferring.");
}

TEST(FindPairedPlayer, AMissingMusicFolderEndsTheLookupAtOnce) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b/Music");
    put_marker(dir / "a", pairing);
    put_marker(dir / "b", pairing);
    // Volume a comes first and matches, but has no Music folder. Its error is returned although b
    // is complete, and the second match is not reported as a duplicate.
    EXPECT_EQ(find_paired_player(pairing,
                                 {volume_at(dir / "a", "/dev/a"), volume_at(dir / "b", "/dev/b")})
                  .error(),
              "The player's music folder is missing.");
}

TEST(FindPairedPlayer, NamesAreLossyText) {
    TempDir dir;
    fs::create_directories(dir / "a/Music");
    put_marker(dir / "a", pairing);
    // The literal is split because a hex escape takes in all hex digits that follow: "\xffcard"
    // would swallow the c and the a.
    auto found = find_paired_player(pairing, {volume_at(dir / "a",
                                                        "/dev/\xff"
                                                        "card")});
    ASSERT_TRUE(found && found->has_value());
    // The byte 0xff can't occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ((*found)->device.name,
              "/dev/\xef\xbf\xbd"
              "card");
}

TEST(DeepestMountForFolder, PicksTheDeepestAndTheLaterOfEquals) {
    // CARD is a string prefix of CARDX but not a parent of it, so mounts must be compared by whole
    // path components.
    const std::vector<Volume> volumes = {volume_at("/", "root"), volume_at("/media/u/CARD", "card"),
                                         volume_at("/media/u/CARDX", "cardx")};
    EXPECT_EQ(deepest_mount_for_folder("/media/u/CARD/Music", volumes)->name, "card");
    EXPECT_EQ(deepest_mount_for_folder("/media/u/CARDX", volumes)->name, "cardx");
    EXPECT_EQ(deepest_mount_for_folder("/home/u", volumes)->name, "root");

    // The trailing slash does not make the last mount deeper. It ties with the one before it, and
    // the later entry wins, as a later mount hides an earlier one on the same path.
    const std::vector<Volume> stacked = {volume_at("/", "root"),
                                         volume_at("/media/u/CARD", "under"),
                                         volume_at("/media/u/CARD/", "over")};
    EXPECT_EQ(deepest_mount_for_folder("/media/u/CARD/Music", stacked)->name, "over");

    // A mount below the folder does not contain it, so there is no answer.
    EXPECT_EQ(deepest_mount_for_folder("/media/u", {volume_at("/media/u/CARD", "card")}),
              std::nullopt);
}

// Two real volumes mounted on one path: only the upper one is reachable
// there, so the marker read through that path is its marker alone.
TEST(FindPairedPlayerOnVolumes, OnlyTheVolumeMountedLastOnAPathCounts) {
    auto lower = LoopVolume::create(4 << 20);
    if (!lower) GTEST_SKIP() << "no loop-mounted volume: " << lower.error();
    auto upper = LoopVolume::create(4 << 20);
    // Loop mounting has just worked for the lower volume, so a failure here fails the test instead
    // of skipping it.
    ASSERT_TRUE(upper) << upper.error();
    // This lookup gets no volume list and sees whatever is mounted, so a random id keeps other
    // cards from matching.
    const Pairing fresh{random_uuid_v4().text(), "Music"};
    fs::create_directories((*upper)->mount_point() / "Music");
    // The marker goes onto the upper volume while it still has a mount point of its own. The lower
    // volume gets none, so a match can only come from the upper one.
    put_marker((*upper)->mount_point(), fresh);
    ASSERT_TRUE((*upper)->unmount());
    const fs::path mount = (*lower)->mount_point();
    ASSERT_TRUE((*upper)->mount_at(mount));

    auto found = find_paired_player(fresh);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->mount, mount);
    // Both volumes share the mount path, so only the device name tells which of them was reported.
    EXPECT_EQ((*found)->device.name, (*upper)->device());
    EXPECT_EQ(deepest_mount_for_folder(mount / "Music", list_volumes())->name, (*upper)->device());
}

}  // namespace
}  // namespace quelby
