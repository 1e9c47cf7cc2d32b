#include "support/unicode.h"

#include <gtest/gtest.h>

namespace quelby {
namespace {

TEST(Unicode, TrimsWhiteSpaceOfEveryKindAtBothEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  song \t\n", "song"},
        {"\u00a0\u3000song\u2003", "song"},    // no-break, ideographic and em spaces
        {"in  between", "in  between"},        // inner runs stay
        {"\u200bsong", "\u200bsong"},          // zero-width space is not White_Space
        {"\xff song \xff", "\xff song \xff"},  // a stray byte is no white space
        {" \u0085 ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
    EXPECT_TRUE(is_blank("\u00a0 \t"));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(Unicode, CountsCharactersAndFindsControls) {
    EXPECT_EQ(character_count("Motörhead 🎸"), 11u);
    EXPECT_EQ(character_count("a\xff"
                              "b"),
              3u);
    EXPECT_EQ(first_characters("Motörhead", 4), "Motö");
    EXPECT_EQ(first_characters("ab", 5), "ab");
    EXPECT_TRUE(has_control_character("a\tb"));
    EXPECT_TRUE(has_control_character("a\u0085b"));  // C1 control
    EXPECT_TRUE(has_control_character("a\x7f"));
    EXPECT_FALSE(has_control_character("Motörhead 🎸"));
}

TEST(Unicode, LowerCaseIsTheFullMappingInEveryLocale) {
    EXPECT_EQ(unicode_lower("ÀÉÎ Straße"), "àéî straße");
    EXPECT_EQ(unicode_lower("İ"), "i\u0307");  // full mapping, not the Turkish one
    EXPECT_EQ(unicode_lower("ΣΑΣ"), "σας");    // final sigma
}

}  // namespace
}  // namespace quelby
