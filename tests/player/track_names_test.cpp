/*
 * Pins the name a track's file gets on the player: the position, a cleaned title, the id in
 * brackets and the extension. Whole names are checked first, then the form that takes a track
 * record, and last the replacing of characters by itself, before blanks are joined and trimmed.
 */
#include "player/track_names.h"

#include <gtest/gtest.h>

namespace quelby {
namespace {

struct NameCase {
    std::uint64_t position;
    std::string title;
    std::string expected;
};

TEST(TrackFileName, FollowsTheNamingRules) {
    const std::string letters80(80, 'x');
    // 69 letters, then a space at byte 70, then more words.
    const std::string space_at_cut = std::string(69, 'a') + " bcd efg";
    // Padding to three digits is only a minimum, so 1000 keeps four. Blanks are joined and trimmed
    // before the cut to 70 characters, so a blank in the 70th place survives and two stand before
    // the bracket. A title with nothing usable left becomes "Track".
    const std::vector<NameCase> cases = {
        {7, "Hello, World! (Live)", "007 Hello World Live [abcdefghijk].mp3"},
        {42, "  a  b  ", "042 a b [abcdefghijk].mp3"},
        {1, "Café", "001 Caf [abcdefghijk].mp3"},
        {1, "Ça va", "001 a va [abcdefghijk].mp3"},
        {1, "日本の歌", "001 Track [abcdefghijk].mp3"},
        {1, "Party 🎉 time", "001 Party time [abcdefghijk].mp3"},
        {1, "!!!", "001 Track [abcdefghijk].mp3"},
        {1, "", "001 Track [abcdefghijk].mp3"},
        {1, "tab\there\nnew-line_ok", "001 tab here new-line_ok [abcdefghijk].mp3"},
        {999, letters80, "999 " + std::string(70, 'x') + " [abcdefghijk].mp3"},
        {1000, space_at_cut, "1000 " + std::string(69, 'a') + "  [abcdefghijk].mp3"},
        {18446744073709551615ull, "Max", "18446744073709551615 Max [abcdefghijk].mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(track_file_name(c.position, c.title, "abcdefghijk"), c.expected) << c.title;
    }
}

TEST(TrackFileName, TakesTheTrackRecordFields) {
    const Track track{"A-b_C1234xy", "Song", 212.0, 100, 3};
    EXPECT_EQ(track_file_name(track), "003 Song [A-b_C1234xy].mp3");
}

TEST(FileNameSafeTitle, GivesOneCharacterPerCharacter) {
    EXPECT_EQ(file_name_safe_title("a-b_c.D9"), "a-b_c D9");
    // In UTF-8 this letter takes two bytes and the emoji below four, yet each gives a single
    // blank.
    EXPECT_EQ(file_name_safe_title("Café"), "Caf ");
    EXPECT_EQ(file_name_safe_title("🎉x"), " x");
    EXPECT_EQ(file_name_safe_title("日本"), "  ");
    EXPECT_EQ(file_name_safe_title("a\tb"), "a b");
    EXPECT_EQ(file_name_safe_title(""), "");
}

}  // namespace
}  // namespace quelby
