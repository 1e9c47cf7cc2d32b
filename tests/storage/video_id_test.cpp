/*
 * Checks that is_video_id accepts exactly eleven bytes from letters, digits, hyphen and
 * underscore, counting bytes and not characters.
 */
#include "storage/video_id.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quelby {
namespace {

TEST(IsVideoId, AcceptsElevenBytesOfTheAllowedSet) {
    for (const char* id : {"dQw4w9WgXcQ", "-----------", "___________", "01234567890",
                           "a-_Z09zAzZ9", "AAAAAAAAAAA"}) {
        EXPECT_TRUE(is_video_id(id)) << id;
    }
    for (const char* id : {"", "dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9 WgXc", "dQw4w9.WgXc",
                           "dQw4w9+WgXc", "dQw4w9/WgXc", "dQw4w9WgX\xC3\xA9",  // 11 bytes with é
                           "\xC3\xA9QwertyQwer",  // 12 bytes, 11 characters
                           "dQw4w9WgXc\n", "../../etc/x"}) {
        EXPECT_FALSE(is_video_id(id)) << id;
    }
    // The explicit length keeps the NUL as the eleventh byte; a plain C string would end after
    // ten.
    EXPECT_FALSE(is_video_id(std::string_view("dQw4w9WgXc\0", 11)));
}

}  // namespace
}  // namespace quelby
