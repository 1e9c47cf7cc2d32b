// search_metadata, cover_art and save_metadata through the dispatcher: their
// arguments are decoded by key before the body runs, and the answers come
// back as compact JSON or the message.

#include <gtest/gtest.h>

#include "helpers/commands.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

using testing::read_file;

// The leading :: is needed: inside quelby, plain testing names the project's own helpers, not
// GoogleTest.
class MetadataCommands : public ::testing::Test, protected testing::TestApp {};

TEST_F(MetadataCommands, RefuseArgumentsThatCannotBeDecoded) {
    // Key names are matched with their capitals, so releaseid doesn't supply releaseId. A key that
    // is present but null gets a type error instead of the message for a missing key.
    const struct {
        const char* command;
        const char* args;
        std::string message;
    } cases[] = {
        {"search_metadata", R"({"title":"Hurt"})",
         "invalid args `artist` for command `search_metadata`: command search_metadata missing "
         "required key artist"},
        {"search_metadata", R"({"artist":""})",
         "invalid args `title` for command `search_metadata`: command search_metadata missing "
         "required key title"},
        {"cover_art", R"({"releaseid":"x"})",
         "invalid args `releaseId` for command `cover_art`: command cover_art missing required key "
         "releaseId"},
        {"cover_art", R"({"releaseId":null})",
         "invalid args `releaseId` for command `cover_art`: invalid type: null, expected a string"},
        {"save_metadata", R"({"details":null})",
         "invalid args `key` for command `save_metadata`: command save_metadata missing required "
         "key key"},
        {"save_metadata", R"({"key":"library:a","details":"text"})",
         "invalid args `details` for command `save_metadata`: invalid type: string \"text\", "
         "expected struct Details"},
    };
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the results of the rows after it.
    for (const auto& c : cases) {
        const shell::InvokeReply reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        EXPECT_EQ(reply.text, c.message);
    }
}

TEST_F(MetadataCommands, AnswerTheBodiesResults) {
    // Leaving out details means removal. With nothing stored yet the result is an empty object,
    // which is still written to disk.
    shell::InvokeReply reply = call("save_metadata", R"({"key":"library:abcdefghijk"})");
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "{}");
    EXPECT_EQ(read_file(home / "com.quelby.desktop" / "music-details.json"), "{}");

    // duration is not part of the record and is dropped, while the members left out here come back
    // as null.
    reply = call("save_metadata",
                 R"({"key":"library:abcdefghijk","details":{"title":"T","artist":"A",)"
                 R"("recording_id":"5b11f4ce-a62d-471e-81fc-a69a8278c7da","duration":1}})");
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text,
              R"({"library:abcdefghijk":{"title":"T","artist":"A","album":null,"album_artist":)"
              R"(null,"year":null,"recording_id":"5b11f4ce-a62d-471e-81fc-a69a8278c7da",)"
              R"("release_id":null}})");

    // These arguments decode, so the refusal comes from the command body, and its message arrives
    // without the "invalid args" prefix.
    reply = call("save_metadata", R"({"key":"other:x","details":null})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Invalid music selection.");

    reply = call("cover_art", R"({"releaseId":"not-an-id"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Invalid album identifier.");

    // A title made up of spaces counts as no title.
    reply = call("search_metadata", R"({"title":"   ","artist":""})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Enter a song title and an optional artist (up to 200 characters each).");
}

}  // namespace
}  // namespace quelby
