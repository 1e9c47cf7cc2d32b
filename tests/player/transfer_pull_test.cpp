// The player pulled out at exact moments of a transfer. The test holds the
// transfer at one of its checks of the player (each reads the volume's
// marker), takes the volume away as a yanked card goes (a lazy unmount) and
// lets the check go on. Plugged in again, the card holds the tracks finished
// before the pull, complete under their final names, and of the track cut
// short only its temporary file, with no byte written after the pull.
#include <gtest/gtest.h>
#include <sys/fanotify.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "helpers/loop_volume.h"
#include "helpers/permission_events.h"
#include "helpers/temp_dir.h"
#include "helpers/test_library.h"
#include "player/track_names.h"
#include "player/transfer.h"
#include "storage/library.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::LoopVolume;
using testing::read_file;
using testing::track_bytes;

constexpr std::size_t mib = 1 << 20;

// Watches the reads of one library file and the opens of the player's
// marker. Once the file has been read `reads` times, the `opens`-th open of
// the marker after that is held while the card is pulled, and then refused,
// as the open of a file on a card that is gone.
class PullAtCheck {
  public:
    PullAtCheck(LoopVolume& card, const fs::path& source, int reads, int opens)
        : card_(card),
          reads_(reads),
          opens_(opens),
          events_({{source, FAN_ACCESS_PERM},
                   {card.mount_point() / ".quelby-device.json", FAN_OPEN_PERM}},
                  [this](std::uint64_t mask) { return answer(mask); }) {}
    const std::string& unavailable() const { return events_.unavailable(); }
    bool pulled() const { return pulled_; }
    // Why the card wasn't pulled, once its moment has come.
    std::string failure() const { return tried_ ? failure_ : "its moment never came"; }

  private:
    // On the listener thread.
    bool answer(std::uint64_t mask) {
        if ((mask & FAN_ACCESS_PERM) != 0) ++reads_seen_;
        if ((mask & FAN_OPEN_PERM) != 0 && reads_seen_ >= reads_ && !tried_ &&
            ++opens_seen_ == opens_) {
            const Status unmounted = card_.unmount(true);
            if (!unmounted) failure_ = unmounted.error();
            pulled_ = static_cast<bool>(unmounted);
            tried_ = true;
            return false;
        }
        return true;
    }

    LoopVolume& card_;
    int reads_;
    int opens_;
    int reads_seen_ = 0;
    int opens_seen_ = 0;
    std::atomic<bool> pulled_ = false;
    std::string failure_;
    std::atomic<bool> tried_ = false;
    // Last: its listener uses the members above.
    testing::PermissionEvents events_;
};

struct PullCase {
    std::string moment;
    int reads;            // of the large track's source, 1 MiB each
    int opens;            // of the marker after them
    std::size_t written;  // bytes of the large track on the card afterwards
};

TEST(TransferPull, TracksFinishedBeforeThePullStayAndTheCutTrackStaysTemporary) {
    const std::string large = track_bytes(6 * mib, 3);
    const PullCase cases[] = {
        {"before the large track's first chunk is written", 1, 1, 0},
        {"before its last chunk is written", 6, 1, 5 * mib},
        {"before it takes its final name", 6, 2, 6 * mib},
    };
    for (const PullCase& c : cases) {
        SCOPED_TRACE(c.moment);
        auto volume = LoopVolume::create(24 * mib);
        if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
        LoopVolume& card = **volume;
        testing::TestLibrary test;
        ASSERT_TRUE(test.pair_music_at(card.mount_point()));

        const std::vector<std::pair<Track, std::string>> tracks = {
            {{"aaaaaaaaaa1", "One", 1.0, 0, 1}, track_bytes(200000, 1)},
            {{"aaaaaaaaaa2", "Two", 1.0, 0, 2}, track_bytes(300000, 2)},
            {{"aaaaaaaaaa3", "Large", 1.0, 0, 3}, large},
            {{"aaaaaaaaaa4", "Four", 1.0, 0, 4}, track_bytes(1000, 4)},
        };
        std::vector<std::string> ids;
        for (auto [track, audio] : tracks) {
            track.bytes = audio.size();
            ASSERT_TRUE(test.store_track(track, audio));
            ids.push_back(track.id);
        }

        Result<TransferResult> sent = TransferResult{};
        {
            PullAtCheck pull(card, track_audio_path(test.library, "aaaaaaaaaa3"), c.reads, c.opens);
            if (!pull.unavailable().empty()) GTEST_SKIP() << pull.unavailable();
            sent = transfer_to_player(test.app_data, test.pairing, ids);
            ASSERT_TRUE(pull.pulled()) << "the card was never pulled: " << pull.failure();
        }
        ASSERT_FALSE(sent) << sent->copied << " copied";
        EXPECT_EQ(sent.error(),
                  "Player disconnected or changed. Reconnect it and retry. (2 copied, 0 already "
                  "present; retry safely.)");

        ASSERT_TRUE(card.mount());
        const fs::path music = card.mount_point() / "Music";
        std::vector<std::string> finals;
        std::vector<std::string> temporaries;
        for (const auto& name : list_names(music)) {
            (name.ends_with(".quelby-part") ? temporaries : finals).push_back(name);
        }
        EXPECT_EQ(finals, (std::vector<std::string>{track_file_name(tracks[0].first),
                                                    track_file_name(tracks[1].first)}));
        EXPECT_EQ(read_file(music / finals.at(0)), tracks[0].second);
        EXPECT_EQ(read_file(music / finals.at(1)), tracks[1].second);
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_TRUE(temporaries[0].starts_with("003 Large [aaaaaaaaaa3].")) << temporaries[0];
        EXPECT_EQ(read_file(music / temporaries[0]), large.substr(0, c.written));
    }
}

}  // namespace
}  // namespace quelby
