// A transfer killed at any moment leaves only complete tracks under their
// final names; what it was writing stays behind as a temporary file at most.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "helpers/child_program.h"
#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "helpers/test_library.h"
#include "player/track_names.h"
#include "storage/library.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::LoopVolume;
using testing::read_file;

constexpr std::uint64_t mib = 1 << 20;

TEST(TransferCrash, KilledAtAnyMomentLeavesOnlyCompleteTracks) {
    // The eight tracks come to about 16 MiB, which leaves room for temporary files of killed runs
    // beside a full set.
    auto volume = LoopVolume::create(40 * mib);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    auto& card = *volume;

    testing::TestLibrary test;
    ASSERT_TRUE(test.pair_music_at(card->mount_point()));
    const fs::path music = card->mount_point() / "Music";

    // The fixed seed repeats the same contents and delays in every run, though where a kill lands
    // still depends on the machine.
    std::mt19937 random(20240611);
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        // Ten characters and one digit make the eleven that check_volume cuts out of a file name,
        // so the index must stay below ten.
        const std::string id = "crashtest0" + std::to_string(i);
        // Sizes run from a half to three and a half MiB, plus a few odd bytes: track 5 has 524288
        // + 1048576 + 5 = 1572869.
        std::string content(static_cast<std::size_t>(mib / 2 + (i % 4) * mib + i), '\0');
        for (auto& byte : content) byte = static_cast<char>(random());
        const Track track{id, "Track " + std::to_string(i), 180.0, content.size(),
                          static_cast<std::uint64_t>(i + 1)};
        ASSERT_TRUE(test.store_track(track, content));
        ids.push_back(id);
    }
    std::vector<std::string> arguments = {test.app_data.string()};
    arguments.insert(arguments.end(), ids.begin(), ids.end());

    // A fatal assertion in here leaves only the lambda, not the test, so the loop of kills asks
    // for such a failure after each call. With `clear` set, the folder is emptied of what was
    // checked.
    auto check_volume = [&](bool clear) {
        for (const auto& name : list_names(music)) {
            if (name.ends_with(".quelby-part")) {
                if (clear) fs::remove(music / name);
                continue;
            }
            ASSERT_TRUE(name.ends_with(".mp3")) << name;
            const std::string id = name.substr(name.find('[') + 1, 11);
            ASSERT_EQ(read_file(music / name), read_file(track_audio_path(test.library, id)))
                << name << " holds partial content";
            if (clear) fs::remove(music / name);
        }
    };

    // One undisturbed run sets the range of the delays.
    int status = 0;
    const auto full_run = testing::time_child(QUELBY_TRANSFER_CHILD, arguments, status);
    ASSERT_EQ(status, 0);
    check_volume(true);

    // The lower end kills the child at once, the upper end about when it would finish. The floor
    // of 1000 keeps some spread even if the full run was very quick.
    std::uniform_int_distribution<long> delay(0, std::max<long>(full_run.count(), 1000));
    int leftovers_seen = 0;
    for (int round = 0; round < 16; ++round) {
        testing::kill_child_after(QUELBY_TRANSFER_CHILD, arguments,
                                  std::chrono::microseconds(delay(random)));
        for (const auto& name : list_names(music)) leftovers_seen += name.ends_with(".quelby-part");
        // Every other round keeps what is there, so the next run resumes.
        check_volume(round % 2 == 1);
        if (HasFatalFailure()) return;
    }

    // A last run completes whatever the killed ones left.
    ASSERT_EQ(testing::wait_for_child(testing::start_child(QUELBY_TRANSFER_CHILD, arguments)), 0);
    check_volume(false);
    std::size_t tracks = 0;
    for (const auto& name : list_names(music)) tracks += name.ends_with(".mp3");
    EXPECT_EQ(tracks, ids.size());
    // The number is only recorded, since no kill is sure to catch a file being written.
    RecordProperty("temporary_files_seen", leftovers_seen);
}

}  // namespace
}  // namespace quelby
