/*
 * Checks the recording search in three steps: the query text and URL built from a title and
 * artist, the parsing of a JSON answer into matches, and whole searches sent to a test HTTPS
 * server. The request tests share SearchCase, which routes the service's host to that server and
 * holds the pacing that one search leaves for the next. The pacing remembers when the last request
 * started, so tests that loop over many inputs clear that time before each search to avoid the
 * wait. The parsing tests need no server and feed JSON straight to the parser.
 */
#include "metadata/search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/https_server.h"
#include "support/url.h"

namespace quelby {
namespace {

using testing::HttpsTestServer;
using testing::Route;

constexpr const char* search_path = "/ws/2/recording/";

// Shaped like the service's recording search: scores, counts, tags and other
// members that are not read, and the members that are.
constexpr const char* search_answer = R"json({
  "created": "2024-03-01T10:00:00.000Z", "count": 3, "offset": 0,
  "recordings": [
    {
      "id": "5b11f4ce-a62d-471e-81fc-a69a8278c7da", "score": 100,
      "title": "Hurt", "length": 216000, "disambiguation": "",
      "video": null,
      "artist-credit": [
        {"name": "Johnny Cash", "joinphrase": " & ",
         "artist": {"id": "d43d12a1-2dc9-4257-a2fd-0a3bb1081b86", "name": "Johnny Cash"}},
        {"artist": {"id": "b5b5f3bc-4b5c-4d4d-9c6e-8a8a8a8a8a8a", "name": "The Band"}}
      ],
      "first-release-date": "2002-11-05",
      "releases": [
        {"id": "0da580f2-6768-498f-af9d-2becaddf15e0", "status-id": "x",
         "count": 1, "title": "American IV: The Man Comes Around", "status": "Official",
         "artist-credit": [{"name": "Johnny Cash", "artist": {"name": "Johnny Cash"}}],
         "release-group": {"id": "r", "primary-type": "Album"},
         "date": "2002-11-05", "country": "US", "track-count": 15,
         "media": [{"position": 1, "format": "CD", "track-count": 15}]},
        {"id": "0da580f2-6768-498f-af9d-2becaddf15e0", "title": "Duplicate listing"},
        {"id": "2b4d7e8a-1c3f-4e5a-9b6c-7d8e9f0a1b2c", "title": "Hurt (single)",
         "artist-credit": [], "date": "2003"},
        {"id": "3c5e8f9b-2d4a-4f6b-8c7d-9e0f1a2b3c4d", "title": "Compilation",
         "artist-credit": [{"name": "Various Artists"}], "date": ""}
      ]
    },
    {
      "id": "6c22e5df-b73f-482f-92ad-b7a9e9f8d8eb", "title": "Hurt", "length": 0,
      "disambiguation": "live",
      "artist-credit": [{"name": "Nine Inch Nails"}]
    },
    {"id": "not-a-uuid", "title": "Broken", "artist-credit": [{"name": "X"}]},
    {"id": "7d33f6e0-c84a-4930-a3be-c8b0f0a9e9fc", "title": "No credit"},
    {"id": "8e44a7f1-d95b-4a41-b4cf-d9c1a1b0f0ad", "title": "Odd release", "length": -5,
     "artist-credit": [{"name": "Y"}], "releases": [{"id": 5, "title": 7, "date": 1999}]}
  ]
})json";

// Each test builds its own, so the start time recorded by one test's requests can't delay
// another's.
struct SearchCase {
    HttpsTestServer server;
    WebServiceSettings services;
    SearchPacing pacing;

    // Without the routing the client would use real name resolution and the system's roots, and
    // the searches would go out to the real service.
    SearchCase() { services.test_routing = server.routing(); }

    // The route is keyed by host and path without the query, so one answer serves whatever title
    // is searched. Setting it again replaces the earlier answer, which the loop over service
    // failures relies on.
    void answer(const Route& route) { server.set_route("musicbrainz.org", search_path, route); }
    // Passes the texts on untouched, so trimming and input checks are exercised together with the
    // request.
    Result<std::vector<MetadataMatch>> search(std::string_view title, std::string_view artist) {
        return search_recordings(title, artist, services, pacing);
    }
};

// The order matters because escaping a quote adds a backslash. With quotes first, a lone " would
// become \" and then \\", where the backslash is escaped and the quote ends the phrase early.
TEST(SearchQuery, EscapesBackslashesFirstThenQuotes) {
    EXPECT_EQ(escape_query_text(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(escape_query_text(R"(\")"), R"(\\\")");
    // An empty artist leaves out the whole AND clause instead of searching for an empty phrase.
    EXPECT_EQ(recording_query("Hurt", ""), R"(recording:"Hurt")");
    // Only the backslash and the quote are escaped; the slash passes through as it is.
    EXPECT_EQ(recording_query(R"(Say "Hi" \o/)", "Nine Inch Nails"),
              R"(recording:"Say \"Hi\" \\o/" AND artist:"Nine Inch Nails")");
    // The query is form-encoded: a space becomes +, a colon %3A and a quote %22. The query comes
    // last, after the fixed format and limit.
    EXPECT_EQ(recording_search_url("https://musicbrainz.org", R"(recording:"a b" AND artist:"c")"),
              "https://musicbrainz.org/ws/2/recording/?fmt=json&limit=8&query=recording%3A%22a+b%22"
              "+AND+artist%3A%22c%22");
}

TEST(SearchParsing, ReadsRecordingsAndReleasesIntoMatches) {
    auto answer = json::parse(search_answer);
    ASSERT_TRUE(answer);
    auto matches = parse_recording_search(*answer);
    ASSERT_TRUE(matches) << matches.error();
    // Five recordings give five matches, but not one each. The first gives three (four releases
    // less the duplicate), the second one without a release, the invalid id and the missing credit
    // none, and the last one although its release is malformed.
    ASSERT_EQ(matches->size(), 5u);

    const MetadataMatch& first = (*matches)[0];
    // The artist is joined from the credit list: "Johnny Cash", its join phrase " & ", then "The
    // Band". The second credit has no name of its own, so the name inside its artist object is
    // used.
    EXPECT_EQ(first.details,
              (Details{"Hurt", "Johnny Cash & The Band", "American IV: The Man Comes Around",
                       "Johnny Cash", "2002", "5b11f4ce-a62d-471e-81fc-a69a8278c7da",
                       "0da580f2-6768-498f-af9d-2becaddf15e0"}));
    // The service gives milliseconds and a match holds seconds: 216000 becomes 216.0.
    EXPECT_EQ(first.duration, 216.0);
    // The recording has an empty disambiguation, which counts as none.
    EXPECT_EQ(first.version, std::nullopt);

    // The duplicate listing is dropped; an empty credit gives no album artist.
    EXPECT_EQ((*matches)[1].details.album, "Hurt (single)");
    EXPECT_EQ((*matches)[1].details.album_artist, std::nullopt);
    // The year is taken from the release's own date, "2003", and not from the recording's first
    // release date, which is in 2002.
    EXPECT_EQ((*matches)[1].details.year, "2003");
    // An empty date is still text, so the year is empty but present. A date of the wrong type
    // leaves it absent, as the last match shows.
    EXPECT_EQ((*matches)[2].details.year, "");
    EXPECT_EQ((*matches)[2].details.album_artist, "Various Artists");

    // No releases: one match without release members.
    const MetadataMatch& live = (*matches)[3];
    EXPECT_EQ(live.details,
              (Details{"Hurt", "Nine Inch Nails", std::nullopt, std::nullopt, std::nullopt,
                       "6c22e5df-b73f-482f-92ad-b7a9e9f8d8eb", std::nullopt}));
    // A length of 0 means no known duration, not a song of zero seconds.
    EXPECT_EQ(live.duration, std::nullopt);
    EXPECT_EQ(live.version, "live");

    // Release members of the wrong type count as absent.
    const MetadataMatch& odd = (*matches)[4];
    EXPECT_EQ(odd.details.album, std::nullopt);
    EXPECT_EQ(odd.details.year, std::nullopt);
    EXPECT_EQ(odd.details.release_id, std::nullopt);
    // The negative length, -5, is dropped while the match itself is kept.
    EXPECT_EQ(odd.duration, std::nullopt);

    auto reply = metadata_matches_reply(*matches);
    ASSERT_TRUE(reply);
    // Index 3 is the live recording without releases. Absent members are written as null rather
    // than left out, so each key is there for the page to read.
    EXPECT_EQ(*json::write_compact((*reply)[3]),
              R"({"title":"Hurt","artist":"Nine Inch Nails","album":null,"album_artist":null,)"
              R"("year":null,"recording_id":"6c22e5df-b73f-482f-92ad-b7a9e9f8d8eb",)"
              R"("release_id":null,"duration":null,"version":"live"})");
}

// Builds a valid, predictable UUID: 203 gives 00000203-0000-4000-8000-000000000000. The buffer
// holds 36 characters and the terminator, so n must be from 0 to 99999999 to fit the eight digits.
std::string uuid_number(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
    return text;
}

// The answer lists 8 recordings with 6 releases each, 48 pairs in all. At four per recording the
// total of twelve is used up by the first three recordings.
TEST(SearchParsing, TakesFourReleasesPerRecordingAndTwelveMatchesInAll) {
    json::Json recordings = json::Json::array();
    for (int r = 0; r < 8; ++r) {
        json::Json releases = json::Json::array();
        for (int s = 0; s < 6; ++s) {
            // The ids are 100 * r + s, so no two releases share one and none is dropped as a
            // duplicate. The id also tells which recording and position a match came from.
            releases.push_back({{"id", uuid_number(100 * r + s)}, {"title", "Album"}});
        }
        // The nested braces after artist-credit make an array holding one object, the shape the
        // parser expects for credits.
        recordings.push_back({{"id", uuid_number(r)},
                              {"title", "Song"},
                              {"length", 215000},
                              {"artist-credit", {{{"name", "Artist"}}}},
                              {"releases", releases}});
    }
    // Written out and parsed again, so the parser is handed the same kind of value as for a real
    // answer.
    auto answer = json::parse(json::Json{{"recordings", recordings}}.dump());
    ASSERT_TRUE(answer);
    auto matches = parse_recording_search(*answer);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 12u);
    // Matches 0 to 3 are the first four releases of recording 0. Match 4 starts recording 1 at id
    // 100, and match 11 = 2 * 4 + 3 is the fourth release of recording 2, id 203.
    EXPECT_EQ((*matches)[3].details.release_id, uuid_number(3));
    EXPECT_EQ((*matches)[4].details.release_id, uuid_number(100));
    EXPECT_EQ((*matches)[11].details.release_id, uuid_number(203));
    EXPECT_EQ((*matches)[0].duration, 215.0);
}

TEST(SearchParsing, DurationOnlyFromAPositiveNumberAndVersionOnlyFromNonEmptyText) {
    // The first two fields are raw JSON text, not values, so a case can put in a string, a boolean
    // or an array where a number or text belongs. Fractions of a millisecond are kept (1500.5
    // gives 1.5005), a number in quotes is not converted, and a single space counts as non-empty
    // text because the version isn't trimmed.
    const struct {
        const char* length;
        const char* disambiguation;
        std::optional<double> duration;
        std::optional<std::string> version;
    } cases[] = {
        {"215000", R"("remix")", 215.0, "remix"},
        {"1500.5", R"("")", 1.5005, std::nullopt},
        {"0", "null", std::nullopt, std::nullopt},
        {"-2000", "7", std::nullopt, std::nullopt},
        {R"("215000")", R"(["x"])", std::nullopt, std::nullopt},
        {"null", R"(" ")", std::nullopt, " "},
        {"true", "false", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The case's JSON is spliced in without quotes, so a case that needs a string has to bring
        // its own.
        const std::string text =
            std::string(R"({"recordings":[{"id":"5b11f4ce-a62d-471e-81fc-a69a8278c7da",)") +
            R"("title":"Song","artist-credit":[{"name":"Artist"}],"length":)" + c.length +
            R"(,"disambiguation":)" + c.disambiguation + "}]}";
        auto answer = json::parse(text);
        ASSERT_TRUE(answer) << text;
        auto matches = parse_recording_search(*answer);
        ASSERT_TRUE(matches) << text;
        // A bad length or disambiguation costs only that member; the recording still gives its
        // match.
        ASSERT_EQ(matches->size(), 1u) << text;
        EXPECT_EQ((*matches)[0].duration, c.duration) << text;
        EXPECT_EQ((*matches)[0].version, c.version) << text;
    }
}

TEST(SearchParsing, RefusesAnswersWithoutRecordings) {
    for (const char* text : {"{}", R"({"recordings":{}})", "[]", R"({"recordings":null})"}) {
        // Each text is valid JSON, so the parse result can be used at once and the failure comes
        // from the shape alone. A body that isn't JSON gets a different message, tested with the
        // service failures.
        auto matches = parse_recording_search(*json::parse(text));
        ASSERT_FALSE(matches) << text;
        EXPECT_EQ(matches.error(), "MusicBrainz returned an unexpected response. Try again later.");
    }
}

TEST(SearchRequest, SendsTheTrimmedQueryAndAnswersTheMatches) {
    SearchCase c;
    c.answer(Route{.body = search_answer});
    // White space at both ends goes, including the newline and the no-break space U+00A0, while
    // the quotes inside the title stay and are escaped.
    auto matches = c.search("  Hurt \"Live\"\n", "\u00a0Nine Inch Nails ");
    ASSERT_TRUE(matches) << matches.error();
    EXPECT_EQ(matches->size(), 5u);
    const auto requests = c.server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "musicbrainz.org");
    // The title's quotes are encoded twice over: first " becomes \" for the query language, then
    // that becomes %5C%22 for the URL.
    EXPECT_EQ(requests[0].target,
              "/ws/2/recording/?fmt=json&limit=8&query=recording%3A%22Hurt+%5C%22Live%5C%22%22+AND+"
              "artist%3A%22Nine+Inch+Nails%22");
    // Decoding the part after the question mark must give back the query text exactly, which
    // checks that the two encodings don't disturb each other.
    const auto query = parse_query(requests[0].target.substr(requests[0].target.find('?') + 1));
    EXPECT_EQ(query.back().second, R"(recording:"Hurt \"Live\"" AND artist:"Nine Inch Nails")");
    EXPECT_EQ(requests[0].user_agent, web_service_user_agent);

    // An artist that trims to nothing leaves its clause out.
    ASSERT_TRUE(c.search("Hurt", " \t "));
    // The pacing isn't cleared here, so this second search has waited for the spacing before it
    // was sent.
    const auto second = c.server.wait_for_requests(2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].target, "/ws/2/recording/?fmt=json&limit=8&query=recording%3A%22Hurt%22");
}

TEST(SearchRequest, ChecksTheInputBeforeSendingAnything) {
    SearchCase c;
    c.answer(Route{.body = R"({"recordings":[]})"});
    // Each of the 200 characters takes two bytes in UTF-8, 400 bytes in all. That this title is
    // accepted and one more letter refuses it shows that the limit counts characters, not bytes.
    std::string two_hundred;
    for (int i = 0; i < 200; ++i) two_hundred += "\u00e9";
    // Trimming comes before the check for control characters: "Song\n" is accepted because its
    // newline is at the end, but a tab or newline between words is refused. So are 0x7f and
    // U+0085, and an artist is held to the same rules as a title.
    const struct {
        std::string title;
        std::string artist;
        bool accepted;
    } cases[] = {
        {"   ", "", false},
        {"", "Artist", false},
        {two_hundred, "", true},
        {two_hundred + "e", "", false},
        {"Song", two_hundred + "e", false},
        {"Song\n", "", true},
        {"Two\twords", "", false},
        {"Two\nwords", "", false},
        {"Song", "A\x7f", false},
        {"Song\u0085x", "", false},
    };
    // Counts the accepted searches so far, which is how many requests the server should have seen
    // after each case.
    std::size_t sent = 0;
    for (const auto& [title, artist, accepted] : cases) {
        c.pacing.last_request.reset();  // the spacing is not what this test is about
        auto matches = c.search(title, artist);
        if (accepted) {
            ++sent;
            EXPECT_TRUE(matches) << title;
        } else {
            ASSERT_FALSE(matches) << title;
            EXPECT_EQ(matches.error(),
                      "Enter a song title and an optional artist (up to 200 characters each).");
        }
        // After a refused case the expected count stays the same, so a request sent despite the
        // refusal would show up here or in the total below.
        EXPECT_EQ(c.server.wait_for_requests(sent).size(), sent) << title;
    }
    // Only the title of exactly 200 characters and "Song\n" are accepted.
    EXPECT_EQ(c.server.requests().size(), 2u);
}

TEST(SearchRequest, MapsServiceFailuresToMessages) {
    SearchCase c;
    // The JSON takes 17 bytes and spaces fill the rest, so the body is exactly at the limit.
    // Trailing white space is valid JSON, so it parses; one more space is over the limit.
    const std::string exact_cap =
        R"({"recordings":[]})" + std::string(max_search_body_bytes - 17, ' ');
    // The two redirects fail differently. One to a host outside the services isn't followed, so
    // its 302 is reported as the answer. One to an allowed host over plain http is refused by the
    // client and counts as a failure to reach the service. A status without a known reason phrase,
    // such as 599, is still reported with its number.
    const struct {
        Route route;
        std::string message;  // empty: success
    } cases[] = {
        {Route{.status = 429}, "MusicBrainz is busy. Wait a moment and try again."},
        {Route{.status = 503}, "MusicBrainz is busy. Wait a moment and try again."},
        {Route{.status = 404},
         "MusicBrainz couldn't complete this search (404 Not Found). Try again later."},
        {Route{.status = 500},
         "MusicBrainz couldn't complete this search (500 Internal Server Error). Try again later."},
        {Route{.status = 599},
         "MusicBrainz couldn't complete this search (599 <unknown status code>). Try again later."},
        {Route{.status = 302, .headers = {{"Location", "https://example.com/elsewhere"}}},
         "MusicBrainz couldn't complete this search (302 Found). Try again later."},
        {Route{.status = 302, .headers = {{"Location", "http://musicbrainz.org/ws/2/"}}},
         "Couldn't reach MusicBrainz. Check your connection and try again."},
        {Route{.body = "<html>busy</html>"},
         "MusicBrainz returned unreadable results. Try again later."},
        {Route{.body = R"({"recordings":[]} {})"},
         "MusicBrainz returned unreadable results. Try again later."},
        {Route{.body = R"({"count":0})"},
         "MusicBrainz returned an unexpected response. Try again later."},
        {Route{.body = R"({"recordings":[]})", .truncated = true},
         "The music service response was interrupted. Try again."},
        {Route{.body = exact_cap}, ""},
        {Route{.body = exact_cap + " "}, "The music service response was too large."},
    };
    for (const auto& [route, message] : cases) {
        c.answer(route);
        // Otherwise each of the thirteen cases after the first would wait for the spacing.
        c.pacing.last_request.reset();
        auto matches = c.search("Song", "");
        if (message.empty()) {
            EXPECT_TRUE(matches) << matches.error();
        } else {
            ASSERT_FALSE(matches) << message;
            EXPECT_EQ(matches.error(), message);
        }
    }
}

TEST(SearchRequest, AServiceOutOfReachIsASendFailure) {
    SearchCase c;
    // An empty host matches any host, so connections to port 443 go to port 1 of the loopback
    // address instead of the test server, and nothing is expected to answer there.
    c.services.test_routing->connect_to = {":443:127.0.0.1:1"};
    auto matches = c.search("Song", "");
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error(), "Couldn't reach MusicBrainz. Check your connection and try again.");
    // The request still counted for the spacing.
    EXPECT_TRUE(c.pacing.last_request.has_value());
}

// Three searches start together on one pacing. The starts are checked twice, as recorded by the
// pacing and as seen when the client sends, and then the server's own times show whether two
// requests overlapped.
TEST(SearchRequest, RequestsStartApartAndNeverOverlap) {
    using Clock = std::chrono::steady_clock;
    SearchCase c;
    // The delay keeps each request open for a while, so searches that ran side by side would be
    // seen overlapping at the server.
    c.answer(Route{.body = R"({"recordings":[]})", .delay = 0.4});
    // As the client is asked to send each request: the moment itself, and the
    // start that the pacing recorded for it (read on the searching thread,
    // which holds the pacing lock).
    struct Start {
        Clock::time_point sent;
        std::optional<Clock::time_point> recorded;
    };
    // The callback runs on whichever thread is searching, so adding to the list needs a lock of
    // its own.
    std::mutex starts_mutex;
    std::vector<Start> starts;
    c.services.test_routing->request_started = [&](std::string_view) {
        // Both values are taken before waiting for the list's lock, so that wait can't shift the
        // measured time.
        const Start start{Clock::now(), c.pacing.last_request};
        std::lock_guard lock(starts_mutex);
        starts.push_back(start);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] { EXPECT_TRUE(c.search("Song", "")); });
    }
    // Joining comes before the list is read, so the checks below need no lock. It also keeps the
    // captured locals alive for as long as a callback can use them.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(starts.size(), 3u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ASSERT_TRUE(starts[i].recorded) << i;
        // The pacing records the start before the request goes out, never after it.
        EXPECT_LE(*starts[i].recorded, starts[i].sent) << i;
        if (i == 0) continue;
        // Measured from start to start, not from the end of the previous answer.
        EXPECT_GE(*starts[i].recorded - *starts[i - 1].recorded, std::chrono::milliseconds(1100))
            << i;
        // The moment of sending is compared with the previous recorded start as well, so a time
        // recorded early but sent too soon would still be caught.
        EXPECT_GE(starts[i].sent - *starts[i - 1].recorded, std::chrono::milliseconds(1100)) << i;
    }
    // And the server never had two at once.
    const auto requests = c.server.wait_for_requests(3);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // A request may start only when the one before it has been answered.
        EXPECT_GE(requests[i].started, requests[i - 1].finished) << i;
    }
}

TEST(SearchRequest, APoisonedPacingLockFailsTheSearch) {
    SearchCase c;
    try {
        // The exception leaves the block while the guard is held, and releasing it during
        // unwinding is what marks the lock as poisoned.
        auto held = c.pacing.lock.lock();
        throw std::runtime_error("failure inside");
    } catch (const std::runtime_error&) {
    }
    auto matches = c.search("Song", "");
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error(), "poisoned lock: another task failed inside");
    // The lock is taken before anything is sent, so a poisoned lock stops the search without a
    // request.
    EXPECT_TRUE(c.server.requests().empty());
}

}  // namespace
}  // namespace quelby
