// The order in which a transfer writes the tracks, as the player's folder
// sees their final names appear: collection order, whatever the order of the
// request or of the ids.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helpers/loop_volume.h"
#include "helpers/test_library.h"
#include "player/track_names.h"
#include "player/transfer.h"
#include "storage/library.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;

// Final names made in `folder`, in the order they appeared.
class AppearingNames {
  public:
    explicit AppearingNames(const fs::path& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A rename into place, or a hard link where the file system can't rename without replacing.
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    ~AppearingNames() {
        if (fd_ >= 0) close(fd_);
    }
    bool watching() const { return fd_ >= 0; }

    std::vector<std::string> finals() {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.ends_with(".mp3")) names_.push_back(name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names_;
    }

  private:
    int fd_ = -1;
    std::vector<std::string> names_;
};

TEST(TransferOrder, TracksAreWrittenInCollectionOrder) {
    auto volume = LoopVolume::create(8 << 20);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    testing::TestLibrary test;
    ASSERT_TRUE(test.pair_music_at((*volume)->mount_point()));
    const fs::path music = fs::canonical((*volume)->mount_point() / "Music");

    // Collection order, request order and the ids' own order all differ.
    const std::vector<Track> collection = {
        {"ccccccccccc", "One", 1.0, 0, 1},
        {"aaaaaaaaaaa", "Two", 1.0, 0, 2},
        {"bbbbbbbbbbb", "Three", 1.0, 0, 3},
        {"ddddddddddd", "Four", 1.0, 0, 4},
    };
    std::vector<std::string> expected;
    for (Track track : collection) {
        const std::string audio = "audio of " + track.id;
        track.bytes = audio.size();
        ASSERT_TRUE(test.store_track(track, audio));
        expected.push_back(track_file_name(track));
    }

    AppearingNames appearing(music);
    ASSERT_TRUE(appearing.watching());
    auto sent = transfer_to_player(test.app_data, test.pairing,
                                   {"bbbbbbbbbbb", "ddddddddddd", "ccccccccccc", "aaaaaaaaaaa"});
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, (TransferResult{4, 0}));
    EXPECT_EQ(appearing.finals(), expected);
}

}  // namespace
}  // namespace quelby
