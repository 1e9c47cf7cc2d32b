// pair_device and transfer_tracks through the dispatcher, as the page calls them.
#include "helpers/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"
#include "player/lookup.h"
#include "runtime/locks.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;

// TestApp brings the app, its temporary home and the call helper. The framework builds a new
// fixture for each test, so a pairing made in one isn't seen by another.
class PlayerCommands : public ::testing::Test, protected testing::TestApp {};

TEST_F(PlayerCommands, DecodeTheirArguments) {
    EXPECT_EQ(call("pair_device", "{}").text,
              "invalid args `folder` for command `pair_device`: command pair_device missing "
              "required key folder");
    EXPECT_EQ(call("transfer_tracks", "{}").text,
              "invalid args `ids` for command `transfer_tracks`: command transfer_tracks missing "
              "required key ids");
    // The first id is text and the second a number, so the list is checked element by element and
    // the message names the value that didn't fit.
    const auto wrong = call("transfer_tracks", R"({"ids":["aaaaaaaaaaa",5]})");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(
        wrong.text.starts_with("invalid args `ids` for command `transfer_tracks`: "
                               "invalid type: integer `5`"))
        << wrong.text;
}

TEST_F(PlayerCommands, AnswerMessagesAndRecords) {
    // There is nothing to copy, yet the call fails: the pairing is checked before the list is
    // looked at.
    const auto unpaired = call("transfer_tracks", R"({"ids":[]})");
    EXPECT_FALSE(unpaired.ok);
    EXPECT_EQ(unpaired.text, "Choose your player's music folder first.");
    // The temporary home exists but isn't on a connected player or card, so an ordinary folder is
    // refused.
    EXPECT_EQ(call("pair_device", R"({"folder":")" + home.path().string() + R"("})").text,
              "Choose a folder on the connected player or SD card.");

    // A small volume of 4 MiB is enough for a marker. Where loop mounts aren't possible the test
    // is skipped from here on, with the checks above already done.
    auto volume = LoopVolume::create(4 << 20);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    const auto paired =
        call("pair_device", R"({"folder":")" + (*volume)->mount_point().string() + R"("})");
    ASSERT_TRUE(paired.ok) << paired.text;
    // Pairing writes a marker file to the volume, and the reply must carry the same id as that
    // marker.
    const auto marker = read_volume_marker((*volume)->mount_point());
    ASSERT_TRUE(marker);
    EXPECT_TRUE(paired.text.starts_with(R"({"id":")" + marker->id + R"(","name":")" +
                                        (*volume)->device() + R"(","folder":")"))
        << paired.text;

    // The same call that failed at the start now succeeds, with both counts at zero.
    const auto sent = call("transfer_tracks", R"({"ids":[]})");
    EXPECT_TRUE(sent.ok) << sent.text;
    EXPECT_EQ(sent.text, R"({"copied":0,"skipped":0})");
}

}  // namespace
}  // namespace quelby
