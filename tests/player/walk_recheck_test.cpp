// The walk of the player's music notices a player that changes while it is
// being read: before each folder, at every 64th entry and once after the
// walk. Each case changes the volume at one entry of the walk and, where
// given, puts it back at a later one, so that only one of those checks can
// see the change.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "helpers/temp_dir.h"
#include "player/device_library.h"
#include "storage/app_data.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view changed_text =
    "Player disconnected or changed. Reconnect it to load its music.";

struct Volume {
    fs::path root;
    fs::path music;
    Pairing pairing;

    void mark(const Pairing& marker) const {
        ASSERT_TRUE(write_json_atomic(root / ".quelby-device.json", pairing_json(marker)));
    }
};

struct Change {
    std::string name;
    std::function<void(const Volume&)> make;
    std::function<void(const Volume&)> undo;
};

const Change other_marker{"another player's marker",
                          [](const Volume& v) {
                              v.mark(Pairing{random_uuid_v4().text(), v.pairing.folder});
                          },
                          [](const Volume& v) { v.mark(v.pairing); }};
const Change marker_gone{"the marker gone",
                         [](const Volume& v) { fs::remove(v.root / ".quelby-device.json"); },
                         [](const Volume& v) { v.mark(v.pairing); }};
const Change folder_gone{"the music folder gone",
                         [](const Volume& v) { fs::rename(v.music, v.root / "Elsewhere"); },
                         [](const Volume& v) { fs::rename(v.root / "Elsewhere", v.music); }};

struct WalkCase {
    std::string check;  // the one check that can see the change
    int top_files;      // in the music folder, besides `Sub`
    int sub_files;      // in the subfolder `Sub`, when above zero
    Change change;
    std::uint64_t change_at;
    std::optional<std::uint64_t> undo_at;
    std::string message;
};

TEST(WalkRecheck, APlayerChangedDuringTheWalkIsNoticed) {
    const WalkCase cases[] = {
        // Entries 1 to 100 in one folder: the 64th is checked, the 70th not.
        {"every 64 entries", 100, 0, other_marker, 10, 70, std::string(changed_text)},
        // Nothing is checked after the 64th entry until the walk ends.
        {"after the walk", 100, 0, folder_gone, 100, std::nullopt,
         "The player's music folder is missing."},
        // The music folder's five entries come first, then those of `Sub`,
        // which is checked before it is read.
        {"before each folder", 4, 3, marker_gone, 5, 6, std::string(changed_text)},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.check + ": " + c.change.name);
        TempDir dir;
        Volume volume{dir.path(), dir / "Music", Pairing{random_uuid_v4().text(), "Music"}};
        fs::create_directories(volume.music);
        volume.mark(volume.pairing);
        for (int i = 0; i < c.top_files; ++i) {
            write_file(volume.music / ("notes" + std::to_string(i) + ".txt"), "");
        }
        if (c.sub_files > 0) {
            fs::create_directory(volume.music / "Sub");
            for (int i = 0; i < c.sub_files; ++i) {
                write_file(volume.music / "Sub" / ("notes" + std::to_string(i) + ".txt"), "");
            }
        }
        const fs::path music = fs::canonical(volume.music);
        ScanContext context{
            ConnectedDevice{volume.root, Device{volume.pairing.id, "card", music.string(), 0, 0}},
            volume.pairing, music};
        std::uint64_t met = 0;
        context.on_entry = [&](std::uint64_t entry) {
            met = entry;
            if (entry == c.change_at) c.change.make(volume);
            if (c.undo_at && entry == *c.undo_at) c.change.undo(volume);
        };

        // Undisturbed, the same walk reads everything.
        ScanContext quiet = context;
        quiet.on_entry = nullptr;
        auto whole = scan_player_music(music, quiet);
        ASSERT_TRUE(whole) << whole.error();

        auto walked = scan_player_music(music, context);
        ASSERT_FALSE(walked) << "the change went unnoticed";
        EXPECT_EQ(walked.error(), c.message);
        EXPECT_GE(met, c.change_at) << "the walk ended before the change";
    }
}

}  // namespace
}  // namespace quelby
