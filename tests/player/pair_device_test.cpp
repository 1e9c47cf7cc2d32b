// Pairing on a real loop-mounted volume standing in for the player.
#include "player/pair_device.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;
using testing::read_file;
using testing::TempDir;
using testing::VolumeFormat;
using testing::write_file;

constexpr std::uint64_t card_bytes = 4 << 20;

// Mounts a fresh volume for each test and keeps the application data on the computer's side, so a
// test can look at both places where a pairing is stored. When mounting is impossible, SetUp skips
// and the test body does not run, so card is never null inside a test.
class PairDevice : public ::testing::Test {
  protected:
    // SetUp calls this after construction, so an override in a derived fixture takes effect. A
    // call from the constructor would not reach it.
    virtual VolumeFormat format() const { return VolumeFormat::Card; }

    void SetUp() override {
        fs::create_directories(app_data);
        auto volume = LoopVolume::create(card_bytes, format());
        if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
        card = std::move(*volume);
    }

    fs::path marker() const { return card->mount_point() / ".quelby-device.json"; }

    // ASSERT can't be used in a function that returns a value. A missing or unreadable pairing is
    // recorded as a failure and an empty Pairing is returned, so the caller goes on without
    // touching an absent value.
    Pairing saved() const {
        auto loaded = load_saved_pairing(app_data);
        EXPECT_TRUE(loaded && loaded->has_value());
        return loaded && *loaded ? **loaded : Pairing{};
    }

    // Must be declared before app_data, whose initializer uses it. The card is declared last and
    // so is destroyed before the directory.
    TempDir home;
    fs::path app_data = home / "com.quelby.desktop";
    std::unique_ptr<LoopVolume> card;
};

TEST_F(PairDevice, PairsTheVolumeRoot) {
    auto device = pair_folder(app_data, card->mount_point().string());
    ASSERT_TRUE(device) << device.error();

    const auto id = parse_uuid(device->id);
    ASSERT_TRUE(id.has_value()) << device->id;
    EXPECT_EQ(id->text(), device->id);  // lower case
    EXPECT_EQ(id->bytes[6] >> 4, 4);    // version 4
    EXPECT_EQ(id->bytes[8] >> 6, 2);    // RFC 4122 variant

    EXPECT_EQ(device->name, card->device());
    EXPECT_EQ(device->folder, fs::canonical(card->mount_point()).string());
    EXPECT_GT(device->total, 0u);
    EXPECT_GT(device->free, 0u);
    EXPECT_LE(device->free, device->total);

    // Both files hold the same bytes: JSON indented by two spaces, without a newline at the end.
    // The folder is empty because the root of the volume was paired.
    const std::string expected = "{\n  \"id\": \"" + device->id + "\",\n  \"folder\": \"\"\n}";
    EXPECT_EQ(read_file(marker()), expected);
    EXPECT_EQ(read_file(app_data / "device.json"), expected);
}

TEST_F(PairDevice, PairsASubfolderAndKeepsTheIdWhenPairedAgain) {
    fs::create_directories(card->mount_point() / "Music/Albums");
    // The trailing slash is not kept: the saved folder is "Music".
    auto first = pair_folder(app_data, (card->mount_point() / "Music/").string());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(saved(), (Pairing{first->id, "Music"}));
    EXPECT_EQ(first->folder, (fs::canonical(card->mount_point()) / "Music").string());

    // Pairing again with another folder replaces the folder and keeps the id. The "./" is dropped,
    // leaving "Music/Albums".
    auto second = pair_folder(app_data, (card->mount_point() / "Music/./Albums").string());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(saved(), (Pairing{first->id, "Music/Albums"}));
    EXPECT_EQ(read_volume_marker(card->mount_point()), saved());

    // Another computer (a fresh application-data folder) keeps the identity too.
    TempDir other;
    // The fresh directory holds no saved pairing, so the id can only come from the marker on the
    // card.
    auto third = pair_folder(other.path(), card->mount_point().string());
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->id, first->id);
}

// What a card's file systems lack and ext2 has: symbolic links, and names of
// any bytes.
class PairDeviceOnExt2 : public PairDevice {
  protected:
    VolumeFormat format() const override { return VolumeFormat::Ext2; }
};

TEST_F(PairDeviceOnExt2, AnUnusableMarkerGetsANewId) {
    auto first = pair_folder(app_data, card->mount_point().string());
    ASSERT_TRUE(first) << first.error();
    const std::string valid = read_file(marker());
    // The link's target is a valid marker with the current id, so the marker can only be turned
    // down for being a link.
    write_file(home / "linked.json", valid);

    struct Case {
        std::string name;
        std::function<void()> spoil;
    };
    // Each case spoils one thing. Spaces after the closing brace are still valid JSON, so the
    // second marker fails by its size alone, and the third lacks only its last character, the
    // brace.
    const std::vector<Case> cases = {
        {"link", [&] { fs::create_symlink(home / "linked.json", marker()); }},
        {"too large", [&] { write_file(marker(), valid + std::string(4097, ' ')); }},
        {"broken", [&] { write_file(marker(), valid.substr(0, valid.size() - 1)); }},
    };
    // Follows the id of the latest pairing, which device.json still holds when the next one
    // starts. The new id must differ from it, so an unusable marker is not made good from the
    // saved pairing.
    std::string previous = first->id;
    for (const auto& c : cases) {
        // The marker written by the previous pairing must go first, because create_symlink fails
        // when the path exists.
        fs::remove(marker());
        c.spoil();
        auto again = pair_folder(app_data, card->mount_point().string());
        ASSERT_TRUE(again) << c.name << ": " << again.error();
        EXPECT_NE(again->id, previous) << c.name;
        // symlink_status does not follow links, so a marker that was still a link would fail here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker()))) << c.name;
        EXPECT_EQ(read_volume_marker(card->mount_point()), (Pairing{again->id, ""})) << c.name;
        previous = again->id;
    }
    // The link was replaced, not followed.
    EXPECT_EQ(read_file(home / "linked.json"), valid);
}

TEST_F(PairDeviceOnExt2, RefusesAFolderWhosePathIsNotText) {
    // Stored as text it would name another folder, which no lookup finds.
    for (const std::string relative : {"Mus\xffic", "Good/\xfe\xff", "Caf\xc3"}) {
        // The names break UTF-8 in different ways: a stray byte within a name, bad bytes in a
        // deeper folder, and a two-byte character cut off after its first byte. The folders do
        // exist, so the refusal is about their names.
        fs::create_directories(card->mount_point() / relative);
        auto device = pair_folder(app_data, (card->mount_point() / relative).string());
        ASSERT_FALSE(device) << relative;
        EXPECT_EQ(device.error(),
                  "This folder's path on the player has characters Quelby can't read. Rename it "
                  "or choose another folder.");
        // The refusal has to come before anything is stored, on the card or on the computer.
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_FALSE(fs::exists(app_data / "device.json"));
    }
    // A name that is text pairs as usual, whatever its letters.
    fs::create_directories(card->mount_point() / "Café ♫");
    auto device = pair_folder(app_data, (card->mount_point() / "Café ♫").string());
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ(saved().folder, "Café ♫");
}

TEST_F(PairDevice, RefusesAFolderTextHoldingANul) {
    fs::create_directories(card->mount_point() / "Music");
    // Cut at the NUL, the text names the music folder; whole, it names nothing.
    const std::string folder =
        (card->mount_point() / "Music").string() + std::string("\0/../../../etc", 14);
    // The length 14 counts the NUL and the 13 characters after it, so the whole text reaches
    // pair_folder. A system call would stop at the NUL and find the existing Music folder, so the
    // text must be refused before it is used as a path.
    auto device = pair_folder(app_data, folder);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(app_data / "device.json"));
}

TEST_F(PairDevice, RefusesFoldersOffThePlayer) {
    // This folder exists but lies on the computer, so it gets the advice to choose another. A path
    // that does not exist gets the system's text instead.
    EXPECT_EQ(pair_folder(app_data, home.path().string()).error(),
              "Choose a folder on the connected player or SD card.");
    EXPECT_EQ(pair_folder(app_data, (card->mount_point() / "Nope").string()).error(),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(app_data / "device.json"));
}

TEST_F(PairDevice, FollowsALinkOnTheComputerToTheVolume) {
    fs::create_directories(card->mount_point() / "Music");
    fs::create_symlink(card->mount_point() / "Music", home / "player-music");
    // The link is resolved before the folder is made relative to the volume, so "Music" is saved
    // and not the link's name "player-music".
    auto device = pair_folder(app_data, (home / "player-music").string());
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ(saved().folder, "Music");
    EXPECT_EQ(device->folder, (fs::canonical(card->mount_point()) / "Music").string());
}

TEST_F(PairDevice, AFailedMarkerWriteLeavesTheSavedPairing) {
    write_file(app_data / "device.json", R"({"id":"old","folder":""})");
    fs::create_directory(marker());  // a folder where the marker goes
    auto device = pair_folder(app_data, card->mount_point().string());
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "Is a directory (os error 21)");
    // The marker could not be written, so device.json must keep the old pairing. Otherwise the
    // computer would look for an id that no card carries.
    EXPECT_EQ(saved(), (Pairing{"old", ""}));
}

TEST_F(PairDevice, AReadOnlyCardIsRefusedWithTheWriteFailure) {
    write_file(app_data / "device.json", R"({"id":"old","folder":""})");
    // A remount changes the flags of the existing mount, so source and file system type can be
    // left null. The volume stays mounted and readable, and only writing to it fails.
    ASSERT_EQ(
        ::mount(nullptr, card->mount_point().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << "remounting read-only failed";
    auto device = pair_folder(app_data, card->mount_point().string());
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "Read-only file system (os error 30)");
    EXPECT_EQ(saved(), (Pairing{"old", ""}));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(PairDevice, FindsThePlayerAgainWhereverItIsMounted) {
    fs::create_directories(card->mount_point() / "Music");
    auto device = pair_folder(app_data, (card->mount_point() / "Music").string());
    ASSERT_TRUE(device) << device.error();
    // Taken once here, so the lookups below use the same pairing before and after the card moves.
    const Pairing pairing = saved();
    const fs::path first_mount = card->mount_point();

    ASSERT_TRUE(card->unmount());
    auto gone = find_paired_player(pairing);
    // An absent player is no error: the lookup succeeds with an empty optional.
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_FALSE(gone->has_value());
    EXPECT_EQ(paired_player_mount(pairing).value(), std::nullopt);

    ASSERT_TRUE(card->mount());
    // Makes sure the card really came back at another path. Otherwise a lookup that relied on the
    // old path would pass too.
    ASSERT_NE(card->mount_point(), first_mount);
    auto found = find_paired_player(pairing);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->mount, card->mount_point());
    EXPECT_EQ((*found)->device.id, device->id);
    EXPECT_EQ((*found)->device.folder, (fs::canonical(card->mount_point()) / "Music").string());
    EXPECT_EQ(paired_player_mount(pairing).value(), card->mount_point());
    // Without a pairing there is nothing to look for, which is again an empty answer and not an
    // error.
    EXPECT_EQ(paired_player_mount(std::nullopt).value(), std::nullopt);
}

TEST_F(PairDevice, CopiesOfOneCardShareAnIdentity) {
    ASSERT_TRUE(pair_folder(app_data, card->mount_point().string()));
    // Unmounting writes out what is still cached, so the copy includes the marker. The card is
    // mounted again afterwards so that both can be found together.
    ASSERT_TRUE(card->unmount());
    auto copy = LoopVolume::copy_of(*card);
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_TRUE(card->mount());
    // The copied marker has the same id and folder, so both volumes match and neither may be
    // picked over the other.
    EXPECT_EQ(find_paired_player(saved()).error(),
              "Two cards have the same Quelby identity. Disconnect one before transferring.");
    EXPECT_EQ(paired_player_mount(saved()).error(),
              "Two cards have the same Quelby identity. Disconnect one before transferring.");
}

TEST_F(PairDevice, OnlyTriesItsLocks) {
    StateStore store;
    const AppHandle app{&store, home.path(), std::nullopt};
    Operations operations;
    DeviceAccess device_access;
    {
        // The lock is held by the thread that makes the call, so waiting for it would never end.
        // The call has to return with the message at once.
        auto held = operations.try_lock("busy");
        ASSERT_TRUE(held);
        EXPECT_EQ(
            pair_device_with_locks(app, card->mount_point().string(), operations, device_access)
                .error(),
            "Wait for the current operation to finish.");
    }
    {
        // A single reader is enough to refuse pairing. Operations is free by now, as the previous
        // scope has ended, so this message comes from the second lock.
        auto reading = device_access.read();
        ASSERT_TRUE(reading);
        EXPECT_EQ(
            pair_device_with_locks(app, card->mount_point().string(), operations, device_access)
                .error(),
            "Wait for the player to finish reading its music.");
        // Operations was given back.
        EXPECT_TRUE(operations.try_lock("busy"));
    }
    // Neither refused call may have written to the card.
    EXPECT_FALSE(fs::exists(marker()));

    // Both locks were released with their scopes, so the same call now goes through.
    auto device =
        pair_device_with_locks(app, card->mount_point().string(), operations, device_access);
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ(read_volume_marker(card->mount_point()), (Pairing{device->id, ""}));
    // The application data folder is derived from the path in the app handle, and here it is the
    // same directory as app_data.
    EXPECT_TRUE(fs::exists(home / "com.quelby.desktop/device.json"));
    // The reply built as a JSON value and the text from serialize_device must agree byte for byte,
    // including the order of keys.
    EXPECT_EQ(json::write_compact(pair_device_reply(*device).value()).value(),
              serialize_device(*device));
}

}  // namespace
}  // namespace quelby
