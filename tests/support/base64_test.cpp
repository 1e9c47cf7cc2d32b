/*
 * Checks base64_encode against known vectors, the last two symbols of the alphabet, and an input
 * holding every byte value.
 */
#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace quelby {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(base64_encode(input), expected) << input;
}

TEST(Base64, UsesPlusAndSlashAndHandlesEveryByteValue) {
    // The 24 bits split into the values 62, 63, 62, 63, which are + / + /.
    EXPECT_EQ(base64_encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
    EXPECT_EQ(base64_encode(std::string("\x00\x00", 2)), "AAA=");
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::string encoded = base64_encode(all);
    // 256 bytes make 85 full groups and one left over, so 86 groups of four characters.
    EXPECT_EQ(encoded.size(), 344u);
    EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");
    // Long output is not wrapped into lines.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quelby
