#include "downloads/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloads/tool_box.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::ToolBox;
using testing::write_file;

// Expected for links that can be read as URLs but have the wrong scheme, host, credentials or
// port.
constexpr const char* rejected = "Use an https://youtube.com or https://youtu.be link.";
// Expected for text that gives no usable URL: no scheme, no host, or a port above 65535 such as
// 99999.
constexpr const char* incomplete = "Paste a complete YouTube URL.";

// Builds the whole expected vector in the form ytdlp_calls() returns, program path first: 12 base
// entries, 6 for inspection, then the link, 19 in all. Comparing whole vectors makes an extra,
// missing or moved argument fail the test.
std::vector<std::string> inspection_vector(const fs::path& bin, const std::string& link) {
    auto vector = testing::ytdlp_base_arguments(bin);
    for (const char* argument : {"--flat-playlist", "--dump-single-json", "--skip-download",
                                 "--playlist-end", "200", "--"}) {
        vector.emplace_back(argument);
    }
    // The link follows "--", which ends the options, so yt-dlp reads it as a positional argument
    // whatever it contains.
    vector.push_back(link);
    return vector;
}

// A tool box whose yt-dlp prints `output` once.
void install_printing(ToolBox& tools, const std::string& output) {
    // The JSON goes through a file, so its quotes need no shell escaping.
    write_file(tools.state() / "output.json", output);
    tools.install_ytdlp({"cat \"$state/output.json\""});
    tools.install_placeholder("deno");
}

// Goes through the real reply builder, so the comparisons also fix the key order and the number
// format, such as 212 written as 212.0.
std::string reply_text(const std::vector<Candidate>& candidates) {
    auto reply = inspect_url_reply(candidates);
    EXPECT_TRUE(reply);
    return json::write_compact(*reply).value();
}

TEST(InspectLink, AcceptsOnlySecureLinksToTheSiteAndPassesTheNormalisedForm) {
    struct Case {
        std::string link;
        std::string passed;  // empty: refused with `message`
        std::string message;
    };
    const std::vector<Case> cases = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ",
         "https://www.youtube.com/watch?v=dQw4w9WgXcQ", ""},
        {"  \t\nhttps://youtu.be/dQw4w9WgXcQ \r\n", "https://youtu.be/dQw4w9WgXcQ", ""},
        {"\xC2\xA0https://youtube.com/watch?v=dQw4w9WgXcQ\xC2\xA0",
         "https://youtube.com/watch?v=dQw4w9WgXcQ", ""},
        {"\xE3\x80\x80https://music.youtube.com/playlist?list=PLx\xE3\x80\x80",
         "https://music.youtube.com/playlist?list=PLx", ""},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ", "https://m.youtube.com/watch?v=dQw4w9WgXcQ",
         ""},
        {"HTTPS://WWW.YouTube.COM/watch?v=AbC", "https://www.youtube.com/watch?v=AbC", ""},
        {"https://www.youtube.com:443/watch?v=x", "https://www.youtube.com/watch?v=x", ""},
        {"https://@www.youtube.com/watch?v=x", "https://www.youtube.com/watch?v=x", ""},
        {"https://:@youtube.com/x", "https://youtube.com/x", ""},
        {"https://www.youtube.com/watch?v=a b&t=1", "https://www.youtube.com/watch?v=a%20b&t=1",
         ""},
        {"https://youtu.be/--exec=x", "https://youtu.be/--exec=x", ""},
        {"youtube.com/watch?v=dQw4w9WgXcQ", "", incomplete},
        {"www.youtube.com", "", incomplete},
        {"", "", incomplete},
        {" \xC2\xA0 ", "", incomplete},
        {"https://", "", incomplete},
        {"https://www.youtube.com:99999/", "", incomplete},
        {"http://www.youtube.com/watch?v=dQw4w9WgXcQ", "", rejected},
        {"ftp://youtube.com/x", "", rejected},
        {"file:///etc/passwd", "", rejected},
        {"https://example.com/watch?v=dQw4w9WgXcQ", "", rejected},
        {"https://studio.youtube.com/", "", rejected},
        {"https://youtube.com.example.com/", "", rejected},
        {"https://www.youtube.com./watch", "", rejected},
        {"https://user@www.youtube.com/watch?v=x", "", rejected},
        {"https://user:pw@www.youtube.com/watch?v=x", "", rejected},
        {"https://:pw@www.youtube.com/watch?v=x", "", rejected},
        {"https://www.youtube.com:8443/watch?v=x", "", rejected},
        {"https://youtu.be:80/x", "", rejected},
        {"https://127.0.0.1/", "", rejected},
    };
    for (const Case& c : cases) {
        // A new box for each case starts the call record empty, so the counts below belong to this
        // link alone.
        ToolBox tools;
        install_printing(tools, R"({"id": "dQw4w9WgXcQ", "title": "One"})");
        auto candidates = inspect_link(tools.bin(), c.link);
        if (c.passed.empty()) {
            ASSERT_FALSE(candidates) << c.link;
            EXPECT_EQ(candidates.error(), c.message) << c.link;
            // A refusal has to come before yt-dlp is started, not from its output.
            EXPECT_TRUE(tools.ytdlp_calls().empty()) << c.link;
            continue;
        }
        ASSERT_TRUE(candidates) << c.link << ": " << candidates.error();
        const auto calls = tools.ytdlp_calls();
        ASSERT_EQ(calls.size(), 1u) << c.link;
        // The vector holds the normalised link, not the text as typed.
        EXPECT_EQ(calls[0], inspection_vector(tools.bin(), c.passed)) << c.link;
    }
}

// Fixes the order of the checks: the link first, then yt-dlp, then deno. Each step removes one
// cause of failure and expects the next message.
TEST(InspectLink, RefusesABadLinkBeforeLookingForTools) {
    ToolBox tools;  // an empty bin folder
    // Both tools are absent here, so looking for them first would give "Missing yt-dlp" instead.
    EXPECT_EQ(inspect_link(tools.bin(), "http://youtube.com/x").error(), rejected);
    EXPECT_EQ(inspect_link(tools.bin(), "not a link").error(), incomplete);
    EXPECT_EQ(inspect_link(tools.bin(), "https://youtu.be/x").error(),
              "Missing yt-dlp. See README.md for tool setup.");
    tools.install_placeholder("yt-dlp");
    EXPECT_EQ(inspect_link(tools.bin(), "https://youtu.be/x").error(),
              "Missing deno. See README.md for tool setup.");
}

TEST(InspectLink, MapsPlaylistEntries) {
    ToolBox tools;
    // Of these 18 entries 8 survive. Entries marked private, needs_auth, premium_only or
    // subscriber_only are dropped, and the match is case-sensitive, so "Private" stays. Entries
    // with a malformed, numeric or absent id go too, as do those that aren't objects, even a
    // string that looks like an id.
    install_printing(tools, R"({
        "_type": "playlist", "id": "PLnotAVideoId", "title": "List",
        "entries": [
            {"id": "AAAAAAAAAAA", "title": "Whole", "duration": 212, "url": "x"},
            {"id": "BBBBBBBBBBB", "title": "Fraction", "duration": 3.25},
            {"id": "AAAAAAAAAAA", "title": "Duplicate", "duration": null},
            {"id": "CCCCCCCCCCC", "title": "Private", "availability": "private"},
            {"id": "DDDDDDDDDDD", "title": "Auth", "availability": "needs_auth"},
            {"id": "EEEEEEEEEEE", "title": "Premium", "availability": "premium_only"},
            {"id": "FFFFFFFFFFF", "title": "Members", "availability": "subscriber_only"},
            {"id": "GGGGGGGGGGG", "title": "Public", "availability": "public"},
            {"id": "HHHHHHHHHHH", "title": "Odd case", "availability": "Private"},
            {"id": "IIIIIIIIIII", "availability": null, "title": null},
            {"id": "JJJJJJJJJJJ", "title": "", "duration": "212"},
            {"id": "KKKKKKKKKKK", "title": 5, "duration": -1},
            {"id": "short", "title": "Bad id"},
            {"id": 12345678901, "title": "Number id"},
            {"title": "No id"},
            null, "AAAAAAAAAAA", []
        ]
    })");
    auto candidates = inspect_link(tools.bin(), "https://www.youtube.com/playlist?list=PLx");
    ASSERT_TRUE(candidates) << candidates.error();
    // Order is kept and duplicates aren't merged. A null or numeric title becomes "Untitled
    // track", while an empty string stays empty. A duration that isn't a number becomes null, but
    // -1 passes through as -1.0. The playlist's own id doesn't appear.
    EXPECT_EQ(reply_text(*candidates),
              R"([{"id":"AAAAAAAAAAA","title":"Whole","duration":212.0},)"
              R"({"id":"BBBBBBBBBBB","title":"Fraction","duration":3.25},)"
              R"({"id":"AAAAAAAAAAA","title":"Duplicate","duration":null},)"
              R"({"id":"GGGGGGGGGGG","title":"Public","duration":null},)"
              R"({"id":"HHHHHHHHHHH","title":"Odd case","duration":null},)"
              R"({"id":"IIIIIIIIIII","title":"Untitled track","duration":null},)"
              R"({"id":"JJJJJJJJJJJ","title":"","duration":null},)"
              R"({"id":"KKKKKKKKKKK","title":"Untitled track","duration":-1.0}])");
}

TEST(InspectLink, ChoosesEntriesOrTheWholeValue) {
    struct Case {
        const char* output;
        std::string reply;  // empty: "No available tracks found in this link."
    };
    // An "entries" array decides the result even when it is empty; the outer id is then no
    // fallback. An "entries" value of another type is ignored and the object itself is taken as
    // the track. Id and availability rules apply to a single track as well: "dQw4w9WgXc" has 10
    // characters and is refused. A top-level array or string yields no track.
    const Case cases[] = {
        {R"({"id": "dQw4w9WgXcQ", "title": "Single", "duration": 10})",
         R"([{"id":"dQw4w9WgXcQ","title":"Single","duration":10.0}])"},
        {R"({"id": "dQw4w9WgXcQ", "title": "Odd entries", "entries": {"a": 1}})",
         R"([{"id":"dQw4w9WgXcQ","title":"Odd entries","duration":null}])"},
        {R"({"id": "dQw4w9WgXcQ", "entries": []})", ""},
        {R"({"id": "dQw4w9WgXc", "title": "Bad id"})", ""},
        {R"({"id": "dQw4w9WgXcQ", "availability": "premium_only"})", ""},
        {R"({"entries": [{"id": "x"}, {"availability": "private", "id": "dQw4w9WgXcQ"}]})", ""},
        {R"([{"id": "dQw4w9WgXcQ"}])", ""},
        {"\"dQw4w9WgXcQ\"", ""},
    };
    for (const Case& c : cases) {
        ToolBox tools;
        install_printing(tools, c.output);
        auto candidates = inspect_link(tools.bin(), "https://youtu.be/dQw4w9WgXcQ");
        // Finding nothing is reported as an error, not as a successful empty list.
        if (c.reply.empty()) {
            ASSERT_FALSE(candidates) << c.output;
            EXPECT_EQ(candidates.error(), "No available tracks found in this link.") << c.output;
        } else {
            ASSERT_TRUE(candidates) << c.output << ": " << candidates.error();
            EXPECT_EQ(reply_text(*candidates), c.reply);
        }
    }
}

TEST(InspectLink, PassesOnTheToolsAndTheReadersMessages) {
    struct Case {
        std::string behaviour;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"echo 'WARNING: x' >&2; echo 'ERROR: [youtube] x: Video unavailable' >&2; exit 1",
         "WARNING: x\nERROR: [youtube] x: Video unavailable"},
        {"exit 2", "Media tool exited with exit status: 2"},
        {"kill -9 $$", "Media tool exited with signal: 9 (SIGKILL)"},
        {"echo 'not json'", json::parse("not json\n").error()},
        {"printf '{} x'", "trailing characters at line 1 column 4"},
        {"printf ''", json::parse("").error()},
    };
    for (const Case& c : cases) {
        ToolBox tools;
        // Installed directly, not through install_printing, because these behaviours also choose
        // standard error and the exit status.
        tools.install_ytdlp({c.behaviour});
        tools.install_placeholder("deno");
        auto candidates = inspect_link(tools.bin(), "https://youtu.be/dQw4w9WgXcQ");
        ASSERT_FALSE(candidates) << c.behaviour;
        EXPECT_EQ(candidates.error(), c.message) << c.behaviour;
    }
}

TEST(InspectUrlTask, UsesTheBinFolderOfTheResources) {
    ToolBox tools;
    install_printing(tools, R"({"id": "dQw4w9WgXcQ", "title": "One", "duration": 1.5})");
    AppHandle app;
    // The box's scripts sit in the "bin" folder below this path, so the call succeeds only if the
    // task derives that folder itself.
    app.resource_dir = tools.resources();
    auto candidates = inspect_url_task(app, " https://youtu.be/dQw4w9WgXcQ ");
    ASSERT_TRUE(candidates) << candidates.error();
    ASSERT_EQ(candidates->size(), 1u);
    EXPECT_EQ((*candidates)[0].duration, 1.5);
}

// Covers decoding alone. The id "x" is accepted here, so the 11-character rule is not applied at
// this step.
TEST(CandidateFromValue, ReadsObjectsAndArrays) {
    const json::Decoder decoder(json::Decoder::Source::Arguments);
    struct Case {
        const char* text;
        std::string result;  // the candidate as JSON, or the error
    };
    // Objects may list keys in any order, carry unknown ones, and omit the duration or set it to
    // null. Arrays are read by position as id, title, duration and need all three elements, with
    // null for an unknown duration. With several fields absent, the first is reported: {} names
    // `id`, not `title`.
    const Case cases[] = {
        {R"({"id": "x", "title": "T", "duration": 3, "extra": [1]})",
         R"({"id":"x","title":"T","duration":3.0})"},
        {R"({"title": "T", "id": "x"})", R"({"id":"x","title":"T","duration":null})"},
        {R"({"id": "x", "title": "T", "duration": null})",
         R"({"id":"x","title":"T","duration":null})"},
        {R"(["x", "T", 2.5])", R"({"id":"x","title":"T","duration":2.5})"},
        {R"(["x", "T", null])", R"({"id":"x","title":"T","duration":null})"},
        {R"({})", "missing field `id`"},
        {R"({"id": "x"})", "missing field `title`"},
        {R"(["x", "T"])", "invalid length 2, expected struct Candidate with 3 elements"},
        {R"({"id": 5, "title": "T"})", "invalid type: integer `5`, expected a string"},
        {R"({"id": "x", "title": "T", "duration": "5"})",
         "invalid type: string \"5\", expected f64"},
        {R"("x")", "invalid type: string \"x\", expected struct Candidate"},
    };
    for (const Case& c : cases) {
        auto value = json::parse(c.text);
        // The text itself must be valid JSON, so an error below can come only from decoding.
        ASSERT_TRUE(value) << c.text;
        auto candidate = candidate_from_value(decoder, *value);
        // Both outcomes are compared with the same column, so a success where an error was
        // expected still fails: the JSON differs from the message.
        if (candidate) {
            EXPECT_EQ(json::write_compact(candidate_json(*candidate)).value(), c.result) << c.text;
        } else {
            EXPECT_EQ(candidate.error(), c.result) << c.text;
        }
    }
}

}  // namespace
}  // namespace quelby
