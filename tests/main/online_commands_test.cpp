// inspect_url and download_track through the dispatcher: their arguments are
// decoded by key before the body runs, and the bodies' answers come back as
// compact JSON or the message.

#include <gtest/gtest.h>

#include <future>

#include "downloads/tool_box.h"
#include "helpers/commands.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"
#include "runtime/locks.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::ToolBox;
using testing::write_file;

class OnlineCommands : public ::testing::Test, protected testing::TestApp {
  protected:
    OnlineCommands() { app.resource_dir = tools.resources(); }

    ToolBox tools;
};

// Every row must fail, most of them in the decoder and the last two in the bodies, and none may
// start yt-dlp.
TEST_F(OnlineCommands, DecodeTheirArgumentsBeforeTheBodyRuns) {
    struct Case {
        const char* command;
        const char* args;
        std::string message;
    };
    // The keys are case-sensitive, so `URL` counts as missing. A candidate may be a record or a
    // list of three; the list of two fails on its length, while a record names the first field it
    // lacks.
    const Case cases[] = {
        {"inspect_url", "{}",
         "invalid args `url` for command `inspect_url`: command inspect_url missing required key "
         "url"},
        {"inspect_url", R"({"url": null})",
         "invalid args `url` for command `inspect_url`: invalid type: null, expected a string"},
        {"inspect_url", R"({"URL": "https://youtu.be/x"})",
         "invalid args `url` for command `inspect_url`: command inspect_url missing required key "
         "url"},
        {"download_track", R"({"url": "x"})",
         "invalid args `candidate` for command `download_track`: command download_track missing "
         "required key candidate"},
        {"download_track", R"({"candidate": {}})",
         "invalid args `candidate` for command `download_track`: missing field `id`"},
        {"download_track", R"({"candidate": {"id": "dQw4w9WgXcQ"}})",
         "invalid args `candidate` for command `download_track`: missing field `title`"},
        {"download_track", R"({"candidate": ["dQw4w9WgXcQ", "T"]})",
         "invalid args `candidate` for command `download_track`: invalid length 2, expected "
         "struct Candidate with 3 elements"},
        {"download_track", R"({"candidate": "dQw4w9WgXcQ"})",
         "invalid args `candidate` for command `download_track`: invalid type: string "
         "\"dQw4w9WgXcQ\", expected struct Candidate"},
        {"download_track", R"({"candidate": {"id": "dQw4w9WgXcQ", "title": 1}})",
         "invalid args `candidate` for command `download_track`: invalid type: integer `1`, "
         "expected a string"},
        // Decoded, then refused by the bodies.
        {"inspect_url", R"({"url": "http://youtube.com/x"})",
         "Use an https://youtube.com or https://youtu.be link."},
        {"download_track", R"({"candidate": {"id": "short", "title": "T", "duration": null}})",
         "Invalid YouTube video identifier."},
    };
    for (const Case& c : cases) {
        // All rows use the same app, so none may depend on what an earlier one left behind.
        auto reply = call(c.command, c.args);
        // The arguments are printed because many rows share a command, and the name alone would
        // not tell which one failed.
        EXPECT_FALSE(reply.ok) << c.args;
        EXPECT_EQ(reply.text, c.message) << c.args;
    }
    // Covers the whole table: even the two calls that decoded were refused before the tool was
    // started.
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

TEST_F(OnlineCommands, AnswerCompactJson) {
    write_file(tools.state() / "out.json",
               R"({"entries": [{"id": "dQw4w9WgXcQ", "title": "A", "duration": 60}]})");
    tools.install_ytdlp({"cat \"$state/out.json\""});
    tools.install_placeholder("deno");
    auto inspected = call("inspect_url", R"({"url": " https://youtu.be/dQw4w9WgXcQ\u00a0"})");
    ASSERT_TRUE(inspected.ok) << inspected.text;
    // The whole number 60 from the tool comes back as `60.0`.
    EXPECT_EQ(inspected.text, R"([{"id":"dQw4w9WgXcQ","title":"A","duration":60.0}])");

    // A track already in the library is answered without any download.
    const fs::path library = home / "com.quelby.desktop" / "library";
    fs::create_directories(library);
    // The stored title "Kept" differs from the "A" sent below, so the reply reveals that the
    // library entry was used.
    write_file(library / "dQw4w9WgXcQ.json",
               R"({"id": "dQw4w9WgXcQ", "title": "Kept", "bytes": 3, "position": 2})");
    write_file(library / "dQw4w9WgXcQ.mp3", "mp3");
    // The candidate is given as a list this time, and the extra key beside it is ignored.
    auto downloaded =
        call("download_track", R"({"candidate": ["dQw4w9WgXcQ", "A", 60], "extra": 1})");
    ASSERT_TRUE(downloaded.ok) << downloaded.text;
    // The candidate's duration of 60 is not merged in: the stored record has none, so it stays
    // null.
    EXPECT_EQ(downloaded.text,
              R"({"id":"dQw4w9WgXcQ","title":"Kept","duration":null,"bytes":3,"position":2})");
}

}  // namespace
}  // namespace quelby
