// The stored JSON files saved over and over and the saver killed at any
// moment: each file parses, holds what one of the saves wrote with nothing
// lost from earlier saves, and nothing but the saves' temporary files lies
// beside it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "helpers/child_program.h"
#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "metadata/music_details.h"
#include "player/pairing.h"
#include "storage/app_data.h"
#include "storage/preferences.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::LoopVolume;
using testing::read_file;
using testing::TempDir;

const std::regex temporary_name(
    "[a-z.-]+\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp");

// Only `kept` and temporary files of the atomic writer in `folder`.
void expect_only(const fs::path& folder, const std::set<std::string>& kept) {
    for (const auto& name : list_names(folder)) {
        EXPECT_TRUE(kept.contains(name) || std::regex_match(name, temporary_name)) << folder / name;
    }
}

struct SaveCase {
    std::string kind;
    bool on_player;
    // Checks what the saves left in the application-data folder, and on the
    // player's volume where there is one.
    std::function<void(const fs::path& app_data, const LoopVolume* card)> check;
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.kind;
}

class JsonSavesCrash : public ::testing::TestWithParam<SaveCase> {};

TEST_P(JsonSavesCrash, KilledAtAnyMomentLeavesEveryFileWhole) {
    const SaveCase& c = GetParam();
    std::unique_ptr<LoopVolume> card;
    if (c.on_player) {
        auto made = LoopVolume::create(8 << 20);
        if (!made) GTEST_SKIP() << "no loop-mounted volume: " << made.error();
        card = std::move(*made);
        fs::create_directories(card->mount_point() / "Music/A");
        fs::create_directories(card->mount_point() / "Music/B");
    }
    std::mt19937 random(20240614);
    std::uniform_int_distribution<long> delay(2000, 60000);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir home;
        const fs::path app_data = home / "com.quelby.desktop";
        fs::create_directories(app_data / "library");
        std::vector<std::string> arguments = {"save", c.kind, app_data.string()};
        if (card) {
            arguments.push_back((card->mount_point() / "Music/A").string());
            arguments.push_back((card->mount_point() / "Music/B").string());
        }
        testing::kill_child_after(QUELBY_CRASH_CHILD, arguments,
                                  std::chrono::microseconds(delay(random)));
        c.check(app_data, card.get());
        if (HasFailure()) return;
    }
}

// The child's id for save number `n`.
std::string video_id(unsigned n) {
    std::string id = "crash000000";
    for (std::size_t i = id.size(); n > 0 && i > 5; n /= 10)
        id[--i] = static_cast<char>('0' + n % 10);
    return id;
}

INSTANTIATE_TEST_SUITE_P(
    StoredFiles, JsonSavesCrash,
    ::testing::Values(
        SaveCase{"preferences", false,
                 [](const fs::path& app_data, const LoopVolume*) {
                     auto preferences = load_preferences(app_data);
                     EXPECT_TRUE(preferences) << preferences.error();
                     expect_only(app_data, {"library", "preferences.json"});
                 }},
        SaveCase{"details", false,
                 [](const fs::path& app_data, const LoopVolume*) {
                     auto details = load_music_details(app_data);
                     ASSERT_TRUE(details) << details.error();
                     // Each save added one key to what the one before wrote.
                     for (unsigned n = 0; n < details->size(); ++n) {
                         EXPECT_TRUE(details->contains("library:" + video_id(n))) << n;
                     }
                     expect_only(app_data, {"library", "music-details.json"});
                 }},
        SaveCase{
            "pairing", true,
            [](const fs::path& app_data, const LoopVolume* card) {
                auto saved = load_saved_pairing(app_data);
                ASSERT_TRUE(saved) << saved.error();
                expect_only(app_data, {"library", "device.json"});
                const fs::path marker = card->mount_point() / ".quelby-device.json";
                if (!fs::exists(marker)) return;
                auto on_card = parse_pairing_json(read_file(marker));
                ASSERT_TRUE(on_card) << on_card.error();
                EXPECT_TRUE(on_card->folder == "Music/A" || on_card->folder == "Music/B")
                    << on_card->folder;
                // The card keeps its identity from the first pairing on.
                if (*saved) {
                    EXPECT_EQ((*saved)->id, on_card->id);
                }
                expect_only(card->mount_point(), {"Music", ".quelby-device.json", "lost+found"});
            }}),
    [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace quelby
