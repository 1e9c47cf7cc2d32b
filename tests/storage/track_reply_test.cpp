// A track written straight into a reply reads exactly like its record's
// compact form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "storage/library.h"

namespace quelby {
namespace {

TEST(AppendTrackReply, IsTheCompactRecord) {
    // Covers characters that JSON must escape, multi-byte text, an absent duration, the largest
    // 64-bit unsigned value and NaN, which JSON has no number for.
    const std::vector<Track> tracks{
        {"aaaaaaaaaaa", "Plain", 212.0, 4'000'000, 1},
        {"b-b_bbbbbbb", "Quote \" · 日本語\n", std::nullopt, 0, 18446744073709551615u},
        {"ccccccccccc", "", 187.25, 1, 2},
        {"ddddddddddd", "Not a number", std::nan(""), 5, 3},
    };
    // Starting with text already in place shows that the function appends: earlier output must
    // survive each call.
    std::string out = "[";
    for (const Track& track : tracks) {
        const std::string before = out;
        ASSERT_TRUE(append_track_reply(out, track));
        EXPECT_EQ(out, before + track_reply(track).value());
    }
    std::string bad;
    // Invalid UTF-8 must fail both ways of writing a track.
    EXPECT_FALSE(append_track_reply(bad, Track{"eeeeeeeeeee", "bad \xff", 1.0, 1, 1}));
    EXPECT_FALSE(track_reply(Track{"eeeeeeeeeee", "bad \xff", 1.0, 1, 1}));
}

}  // namespace
}  // namespace quelby
