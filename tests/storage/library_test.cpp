/*
 * Checks how a library folder is read, marked, judged empty and chosen, mostly by building small
 * folders and comparing results or exact error texts. Track records are tried in both directions:
 * written as compact and pretty JSON, and read back from good and bad texts. The listing tests
 * then combine records with audio files, since a track needs both to be listed. The marker tests
 * lead up to those of resolve_library_folder, which takes the stored preference into account and
 * sets up the default folder with its marker. Loops over cases mostly use a fresh folder for each
 * case, so that nothing carries over.
 */
#include "storage/library.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "support/json_writer.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Pastes the values into the pretty layout without escaping, so a title with a quote or backslash
// would give broken JSON. The duration is text, and the fixed 1000 bytes and the default 212.5 are
// what the listing test expects back.
std::string record(std::string_view id, std::string_view title, std::uint64_t position,
                   std::string_view duration = "212.5") {
    return "{\n  \"id\": \"" + std::string(id) + "\",\n  \"title\": \"" + std::string(title) +
           "\",\n  \"duration\": " + std::string(duration) +
           ",\n  \"bytes\": 1000,\n  \"position\": " + std::to_string(position) + "\n}";
}

// A record file with its MP3 beside it.
void add_track(const fs::path& folder, std::string_view id, std::string_view title,
               std::uint64_t position) {
    write_file(track_record_path(folder, id), record(id, title, position));
    write_file(track_audio_path(folder, id), "mp3");
}

// Keeps the order of the tracks, so comparing the ids checks the sorting too.
std::vector<std::string> ids_of(const std::vector<Track>& tracks) {
    std::vector<std::string> ids;
    for (const Track& t : tracks) ids.push_back(t.id);
    return ids;
}

// The order in which the system lists a folder's entries.
std::vector<std::string> listing_order(const fs::path& folder) {
    std::vector<std::string> names;
    // The entries come unsorted and include the two dot entries, so the caller has to filter them;
    // sorting here would destroy the order being asked for.
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

TEST(TrackJson, CompactFormKeepsFieldOrderAndWritesWholeDurationsWithAFraction) {
    struct Case {
        std::optional<double> duration;
        const char* text;
    };
    // Numbers get the shortest digits that read back as the same double, so a third ends after
    // sixteen 3s. JSON has no NaN or infinity, and both come out as null, just like an absent
    // duration.
    const Case cases[] = {
        {212.0, "212.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-4.0, "-4.0"},
        {std::nullopt, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        const Track track{"dQw4w9WgXcQ", "A \"title\" é", c.duration, 4096, 3};
        auto text = track_reply(track);
        ASSERT_TRUE(text) << text.error();
        // Only the quotes in the title are escaped; the accented letter passes through as it is.
        EXPECT_EQ(*text, std::string("{\"id\":\"dQw4w9WgXcQ\",\"title\":\"A \\\"title\\\" é\","
                                     "\"duration\":") +
                             c.text + ",\"bytes\":4096,\"position\":3}");
    }
}

TEST(TrackJson, PrettyFormReadsBackToTheSameRecord) {
    // Both numbers punish a lossy road: 0.1 + 0.2 needs all seventeen digits to come back as the
    // same double, and the byte count is the largest unsigned 64-bit value, which a double would
    // round up to 18446744073709551616.
    const Track track{"abcdefghijk", "Song", 0.1 + 0.2, 18446744073709551615u, 7};
    auto text = json::write_pretty(track_json(track));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n  \"id\": \"abcdefghijk\",\n  \"title\": \"Song\",\n  \"duration\": "
              "0.30000000000000004,\n  \"bytes\": 18446744073709551615,\n  \"position\": 7\n}");
    auto back = parse_track_record(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->id, track.id);
    // An exact comparison of doubles is right here, because the written digits identify one double
    // only.
    EXPECT_EQ(back->duration, track.duration);
    EXPECT_EQ(back->bytes, track.bytes);
    EXPECT_EQ(back->position, 7u);
}

TEST(ReadLibraryEntries, ListsByPositionAndSkipsWhatIsNotAListedTrack) {
    TempDir dir;
    add_track(dir.path(), "BBBBBBBBBBB", "Second", 2);
    add_track(dir.path(), "AAAAAAAAAAA", "First", 1);
    // Position 10 must come after 2 and 3; compared as text it would come before them.
    add_track(dir.path(), "CCCCCCCCCCC", "Tenth", 10);
    // A record without its MP3 and an MP3 without its record are not listed.
    write_file(track_record_path(dir.path(), "NoAudio____"), record("NoAudio____", "x", 0));
    write_file(track_audio_path(dir.path(), "NoRecord___"), "mp3");
    // The MP3 that counts is the one named like the record file, not its id.
    write_file(dir / "renamed.json", record("DDDDDDDDDDD", "Renamed", 3));
    write_file(dir / "renamed.mp3", "mp3");
    // This record would be fourth by position, but no EEEEEEEEEEE.mp3 stands beside it. The MP3
    // named after the id DDDDDDDDDDD doesn't matter either way, as that record is listed through
    // renamed.mp3.
    write_file(dir / "EEEEEEEEEEE.json", record("EEEEEEEEEEE", "Stem", 4));
    write_file(dir / "DDDDDDDDDDD.mp3", "mp3");
    // Not records: capital extension, no extension, temporary leftovers, the marker.
    write_file(dir / "FFFFFFFFFFF.JSON", "not json");
    // A name that is only a dot and letters has no extension. None of the contents here is a
    // record, so parsing one of these files would fail the listing instead of just adding a track.
    write_file(dir / ".json", "not json");
    write_file(dir / "GGGGGGGGGGG.3f2a.tmp", "{");
    write_file(dir / ".tmpAbC123", "");
    write_file(dir / ".quelby-library", "Quelby library v1\n");
    // The listing doesn't go down into folders: the broken record inside this one would otherwise
    // fail it.
    fs::create_directory(dir / ".downloads");
    write_file(dir / ".downloads" / "HHHHHHHHHHH.json", "{");

    auto tracks = read_library_entries(dir.path());
    ASSERT_TRUE(tracks) << tracks.error();
    EXPECT_EQ(ids_of(*tracks), (std::vector<std::string>{"AAAAAAAAAAA", "BBBBBBBBBBB",
                                                         "DDDDDDDDDDD", "CCCCCCCCCCC"}));
    EXPECT_EQ((*tracks)[0].title, "First");
    EXPECT_EQ((*tracks)[0].duration, 212.5);
    EXPECT_EQ((*tracks)[0].bytes, 1000u);
}

TEST(ReadLibraryEntries, ListsARecordOnlyBesideARegularMp3FileLinksFollowed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& audio)> make;
        bool listed;
    };
    // Whatever stands in the audio file's place, the listing itself succeeds; a wrong kind of
    // entry only drops the track. A FIFO shows that the kind has to be judged without opening it,
    // since opening one to read waits for a writer.
    const std::vector<Case> cases{
        {"a regular file", [](const fs::path& a) { write_file(a, "mp3"); }, true},
        {"a link to a regular file",
         [](const fs::path& a) {
             write_file(a.parent_path() / "elsewhere", "mp3");
             // A relative link target is resolved from the link's own folder, so this points to
             // the file written just above.
             fs::create_symlink("elsewhere", a);
         },
         true},
        {"a dangling link", [](const fs::path& a) { fs::create_symlink("nowhere", a); }, false},
        {"a folder", [](const fs::path& a) { fs::create_directory(a); }, false},
        {"a link to a folder",
         [](const fs::path& a) {
             fs::create_directory(a.parent_path() / "folder");
             fs::create_directory_symlink("folder", a);
         },
         false},
        {"a FIFO", [](const fs::path& a) { ASSERT_EQ(mkfifo(a.c_str(), 0600), 0); }, false},
        {"nothing", [](const fs::path&) {}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(track_record_path(dir.path(), "AAAAAAAAAAA"), record("AAAAAAAAAAA", "A", 1));
        c.make(track_audio_path(dir.path(), "AAAAAAAAAAA"));
        auto tracks = read_library_entries(dir.path());
        ASSERT_TRUE(tracks) << tracks.error();
        EXPECT_EQ(tracks->size(), c.listed ? 1u : 0u) << c.what;
    }
}

TEST(ReadLibraryEntries, EqualPositionsKeepTheListingOrder) {
    TempDir dir;
    const std::vector<std::string> ids = {"a1111111111", "b2222222222", "c3333333333",
                                          "d4444444444", "e5555555555", "f6666666666"};
    // With position 5 everywhere, only a stable sort keeps these six as the system listed them.
    // The seventh has position 1 and must lead although its name sorts last.
    for (const std::string& id : ids) add_track(dir.path(), id, id, 5);
    add_track(dir.path(), "zzzzzzzzzzz", "first", 1);

    std::vector<std::string> expected = {"zzzzzzzzzzz"};
    for (const std::string& name : listing_order(dir.path())) {
        // Each track has two files, so only the record names count; the leading track is already
        // in the expected list.
        if (name.ends_with(".json") && name != "zzzzzzzzzzz.json") {
            // The ids are eleven characters long, so this cuts off the extension.
            expected.push_back(name.substr(0, 11));
        }
    }
    auto tracks = read_library_entries(dir.path());
    ASSERT_TRUE(tracks) << tracks.error();
    EXPECT_EQ(ids_of(*tracks), expected);
}

TEST(ReadLibraryEntries, ReadsBothRecordFormsAndLenientMembers) {
    TempDir dir;
    // The members are out of order, an unknown one holds a nested value, and the duration is
    // missing; the record still reads, with no duration.
    write_file(
        dir / "AAAAAAAAAAA.json",
        R"({"position": 2, "artist": {"any": [1]}, "bytes": 5, "title": "T", "id": "AAAAAAAAAAA"})");
    // The array form has no names, so the order decides: id, title, duration 100, bytes 6,
    // position 1. That position puts this track first.
    write_file(dir / "BBBBBBBBBBB.json", R"(["BBBBBBBBBBB", "Array", 100, 6, 1])");
    write_file(dir / "CCCCCCCCCCC.json",
               "{\"id\":\"CCCCCCCCCCC\",\"title\":\"\",\"duration\":null,\"bytes\":0,"
               "\"position\":3}\r\n\t ");
    for (const char* id : {"AAAAAAAAAAA", "BBBBBBBBBBB", "CCCCCCCCCCC"}) {
        // An empty file is enough, since the listing asks only for a regular file and not for
        // sound in it.
        write_file(track_audio_path(dir.path(), id), "");
    }
    auto tracks = read_library_entries(dir.path());
    ASSERT_TRUE(tracks) << tracks.error();
    ASSERT_EQ(tracks->size(), 3u);
    EXPECT_EQ((*tracks)[0].id, "BBBBBBBBBBB");
    EXPECT_EQ((*tracks)[0].duration, 100.0);
    EXPECT_EQ((*tracks)[1].id, "AAAAAAAAAAA");
    EXPECT_EQ((*tracks)[1].duration, std::nullopt);
    EXPECT_EQ((*tracks)[2].duration, std::nullopt);
    EXPECT_EQ((*tracks)[2].title, "");
}

TEST(ReadLibraryEntries, ABadRecordFailsTheWholeListing) {
    struct Case {
        const char* content;
        std::string message;
    };
    // The column is where the reading stopped. In the first text that is the closing bracket,
    // character 29; for the repeated id it is the end of the second key, character 26; for -1 it
    // is the last digit, character 47. Of several missing members the first in record order is
    // named. The last two texts are well formed but have ids of ten and twelve characters, which
    // fails with a message that has no position.
    const Case cases[] = {
        {R"(["AAAAAAAAAAA", "T", null, 6])",
         "Cannot read library entry: invalid length 4, expected struct Track with 5 elements at "
         "line 1 column 29"},
        {R"(["AAAAAAAAAAA", "T", 6, 1])",
         "Cannot read library entry: invalid length 4, expected struct Track with 5 elements at "
         "line 1 column 26"},
        {"{\n  \"title\": \"T\"\n}",
         "Cannot read library entry: missing field `id` at line 3 column 1"},
        {R"({"id": "AAAAAAAAAAA", "duration": 1})",
         "Cannot read library entry: missing field `title` at line 1 column 36"},
        {R"({"id": "AAAAAAAAAAA", "title": "T", "position": 1})",
         "Cannot read library entry: missing field `bytes` at line 1 column 50"},
        {R"({"id": "AAAAAAAAAAA", "id": "AAAAAAAAAAA", "title": "T", "bytes": 1, "position": 1})",
         "Cannot read library entry: duplicate field `id` at line 1 column 26"},
        {R"({"id": "AAAAAAAAAAA", "title": "T", "bytes": -1, "position": 1})",
         "Cannot read library entry: invalid value: integer `-1`, expected u64 at line 1 column "
         "47"},
        {R"({"id": "AAAAAAAAAA", "title": "T", "bytes": 1, "position": 1})",
         "Invalid library entry."},
        {R"({"id": "AAAAAAAAAAA/", "title": "T", "bytes": 1, "position": 1})",
         "Invalid library entry."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The good record beside the bad one shows that the listing gives up as a whole and
        // doesn't return the tracks it could read.
        add_track(dir.path(), "ZZZZZZZZZZZ", "good", 1);
        write_file(dir / "AAAAAAAAAAA.json", c.content);
        auto tracks = read_library_entries(dir.path());
        ASSERT_FALSE(tracks) << c.content;
        EXPECT_EQ(tracks.error(), c.message) << c.content;
    }
    // A record whose MP3 is missing is still read, and still fails the listing.
    TempDir dir;
    write_file(dir / "AAAAAAAAAAA.json", "[");
    EXPECT_FALSE(read_library_entries(dir.path()));
}

// Everything about a read record, the sign and every bit of its duration included.
std::string describe(const Result<Track>& track) {
    // Failures become text as well, so comparing two descriptions also compares the error
    // messages.
    if (!track) return "fails: " + track.error();
    char duration[64] = "absent";
    // Hexadecimal output shows the exact bits, and it keeps -0.0 apart from 0.0, which the ==
    // operator takes for equal.
    if (track->duration) std::snprintf(duration, sizeof duration, "%a", *track->duration);
    return "id " + track->id + ", title " + track->title + ", duration " + duration + ", bytes " +
           std::to_string(track->bytes) + ", position " + std::to_string(track->position);
}

// Most records take a quick road that builds no tree of the text; whatever
// the text, a record must read exactly as the strict reading of its tree reads
// it, and a bad one must fail with that reading's message.
TEST(ParseTrackRecord, ReadsEveryTextAsTheStrictReadingOfItsTree) {
    // Supplies the opening id, so a text that needs another id, or none, is written out in full
    // below.
    const auto object = [](std::string_view members) {
        return "{\"id\": \"AAAAAAAAAAA\", " + std::string(members) + "}";
    };
    // Complete without a duration, so a text built on it differs from a good record only in what
    // is appended.
    const std::string rest = R"("title": "T", "bytes": 1, "position": 2)";
    // Good and bad texts are mixed without a note of which is which, because the expected result
    // is computed below; a new case needs only its text. Several numbers stand on both sides of a
    // limit: 18446744073709551615 is the largest unsigned 64-bit value and 18446744073709551616 is
    // one too many, while 1.7976931348623157e308 is the largest double and 1.7976931348623159e308
    // overflows. Near zero, 4.9406564584124654e-324 is the smallest double above it, and
    // 2.4703282292062327e-324 rounds down to zero.
    const std::vector<std::string> texts = {
        record("AAAAAAAAAAA", "Song", 3),
        "{\"id\":\"AAAAAAAAAAA\",\"title\":\"x\",\"duration\":212.0,\"bytes\":4,\"position\":5}",
        "\r\n\t {\r\n\"position\" :\t1 ,\"bytes\": 2,\n\"title\":\"x\", "
        "\"id\":\"AAAAAAAAAAA\"}\n\r\t ",
        // Escapes, and text that isn't ASCII.
        object(
            R"("title": "\"q\" \\ \/ \b\f\n\r\t \u00e9 \ud83d\ude00 \u0000", "bytes": 1, "position": 2)"),
        object("\"title\": \"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5\", "
               "\"bytes\": 1, \"position\": 2"),
        object("\"title\": \"\xC3\", \"bytes\": 1, \"position\": 2"),
        object("\"title\": \"\xED\xA0\x80\", \"bytes\": 1, \"position\": 2"),
        object("\"title\": \"a\tb\", \"bytes\": 1, \"position\": 2"),
        object(R"("title": "\ud83d", "bytes": 1, "position": 2)"),
        object(R"("title": "\q", "bytes": 1, "position": 2)"),
        R"({"\u0069d": "AAAAAAAAAAA", "title": "T", "bytes": 1, "position": 2})",
        R"({"id": "AAAAAAAAAA\u0041", "title": "T", "bytes": 1, "position": 2})",
        // Numbers at the edges.
        object(rest + R"(, "duration": 0)"),
        object(rest + R"(, "duration": -0)"),
        object(rest + R"(, "duration": -0.0)"),
        object(rest + R"(, "duration": 212)"),
        object(rest + R"(, "duration": -9223372036854775808)"),
        object(rest + R"(, "duration": 18446744073709551615)"),
        object(rest + R"(, "duration": 123456789012345678901234567890)"),
        object(rest + R"(, "duration": 0.1e1)"),
        object(rest + R"(, "duration": 2.5E+2)"),
        object(rest + R"(, "duration": 1.7976931348623157e308)"),
        object(rest + R"(, "duration": 1.7976931348623159e308)"),
        object(rest + R"(, "duration": 1e400)"),
        object(rest + R"(, "duration": 4.9406564584124654e-324)"),
        object(rest + R"(, "duration": 2.4703282292062327e-324)"),
        object(rest + R"(, "duration": -1e-400)"),
        object(rest + R"(, "duration": 0.30000000000000004)"),
        object(rest + R"(, "duration": 1.)"),
        object(rest + R"(, "duration": .5)"),
        object(rest + R"(, "duration": 01)"),
        object(rest + R"(, "duration": +1)"),
        object(rest + R"(, "duration": null)"),
        object(rest + R"(, "duration": true)"),
        object(rest + R"(, "duration": "212")"),
        object(R"("title": "T", "bytes": 18446744073709551615, "position": 0)"),
        object(R"("title": "T", "bytes": 18446744073709551616, "position": 1)"),
        object(R"("title": "T", "bytes": -1, "position": 1)"),
        object(R"("title": "T", "bytes": 1.0, "position": 1)"),
        object(R"("title": "T", "bytes": 1e2, "position": 1)"),
        object(R"("title": "T", "bytes": 1, "position": -0)"),
        // Members twice, missing or more.
        object(R"("id": "AAAAAAAAAAA", "title": "T", "bytes": 1, "position": 2)"),
        object(rest + R"(, "duration": 1, "duration": 2)"),
        object(rest + R"(, "artist": "A", "artist": 5, "year": null)"),
        object(rest + R"(, "tags": ["a", {"b": 1}], "more": {})"),
        object(rest + R"(, "tags": [1, 2)"),
        object(R"("title": "T", "bytes": 1)"),
        object(R"("title": 5, "bytes": 1, "position": 2)"),
        "{}",
        // Arrays, and what isn't a record.
        R"(["AAAAAAAAAAA", "T", null, 1, 2])",
        R"(["AAAAAAAAAAA", "T", 212.5, 1, 2])",
        R"(["AAAAAAAAAAA", "T", 1, 2])",
        R"(["AAAAAAAAAAA", "T", 1, 2, 3, 4])",
        R"("AAAAAAAAAAA")",
        "null",
        "",
        "\xEF\xBB\xBF" + object(rest),
        object(rest) + " x",
        object(rest) + "}",
        object(rest + ","),
        object(rest + R"(, "x" 1)"),
        "{\"id\": \"AAAAAAAAAAA\",\n  \"title\": \"T\",\n  \"bytes\": 1,\n  \"position\": 2",
        "{\"id\": \"AAAAAAAAAAA\",\n  \"title\": \"T\n\",\n  \"bytes\": 1,\n  \"position\": 2}",
    };
    for (const std::string& text : texts) {
        const json::Decoder strict(json::Decoder::Source::File);
        auto tree = json::parse(text);
        // The reference has two ways to fail: the text is no JSON and the parser's message counts,
        // or it is JSON and read_track turns it down. The loop shows only that both readings
        // agree; a change made to both alike has to be caught by the tests with fixed messages.
        const Result<Track> expected =
            tree ? read_track(strict, *tree) : Result<Track>(fail(tree.error()));
        EXPECT_EQ(describe(parse_track_record(text)), describe(expected)) << text;
    }
}

// A record as downloads write it is read without building its tree.
TEST(ParseTrackRecord, TheWrittenFormTakesTheQuickRoad) {
    // Escaped quotes, a letter outside ASCII and a fraction are all in this record, so the quick
    // road has to cope with them.
    const Track track{"dQw4w9WgXcQ", "Song \"title\" \xC3\xA9", 212.5, 4096, 3};
    const std::string text = json::write_pretty(track_json(track)).value();
    std::vector<std::string> keys;
    // The flat reader is called directly, because the finished record looks the same whichever
    // road produced it. The callback accepts each member and notes its key, so the list shows that
    // the reader got through all five in order.
    EXPECT_TRUE(json::read_flat_object(text, [&](std::string_view key, json::Value&) {
        keys.emplace_back(key);
        return true;
    }));
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "duration", "bytes", "position"}));
    EXPECT_EQ(describe(parse_track_record(text)), describe(track));
}

TEST(ReadLibraryEntries, SystemErrorsFailWithTheirText) {
    TempDir dir;
    // A folder with a record's extension isn't skipped: reading it fails with EISDIR, 21 on Linux,
    // and that fails the listing.
    fs::create_directory(dir / "x.json");
    auto folder_record = read_library_entries(dir.path());
    ASSERT_FALSE(folder_record);
    EXPECT_EQ(folder_record.error(), "Is a directory (os error 21)");

    auto missing = read_library_entries(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // The same folder taken as the library has no entries, which gives an empty list and not an
    // error.
    auto empty = read_library_entries(dir / "x.json");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(EnsureLibraryMarker, CreatesTheMarkerWhole) {
    TempDir dir;
    ASSERT_TRUE(ensure_library_marker(dir.path()));
    EXPECT_EQ(read_file(dir / ".quelby-library"), "Quelby library v1\n");
    struct stat info;
    ASSERT_EQ(stat((dir / ".quelby-library").c_str(), &info), 0);
    // Only the owner may read or write the marker. A usual umask such as 022 takes nothing away
    // from 0600, so none is set here.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{".quelby-library"});
    // A second call finds the marker and leaves it alone.
    ASSERT_TRUE(ensure_library_marker(dir.path()));
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{".quelby-library"});
}

TEST(EnsureLibraryMarker, JudgesAnExistingMarker) {
    struct Case {
        const char* content;
        bool ok;
    };
    // The marker is compared byte by byte: a space more, a missing newline, a byte order mark or a
    // Windows line end each make it a foreign one. An empty marker is refused too and isn't filled
    // in.
    const Case cases[] = {
        {"Quelby library v1\n", true},    {"Quelby library v1\n ", false},
        {"Quelby library v1", false},     {"\xEF\xBB\xBFQuelby library v1\n", false},
        {"Quelby library v1\r\n", false}, {"", false}};
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / ".quelby-library", c.content);
        auto status = ensure_library_marker(dir.path());
        EXPECT_EQ(status.has_value(), c.ok) << c.content;
        if (!c.ok) {
            EXPECT_EQ(status.error(), "This folder has an unrecognized library marker.");
        }
        // A refused marker keeps its content, and the count below shows that no temporary file was
        // left next to it.
        EXPECT_EQ(read_file(dir / ".quelby-library"), c.content);
        EXPECT_EQ(list_names(dir.path()).size(), 1u);
    }
    // A link to a good marker counts; a marker that is a folder can't be read.
    TempDir dir;
    write_file(dir / "real", "Quelby library v1\n");
    fs::create_symlink(dir / "real", dir / ".quelby-library");
    EXPECT_TRUE(ensure_library_marker(dir.path()));
    TempDir folder;
    fs::create_directory(folder / ".quelby-library");
    auto status = ensure_library_marker(folder.path());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Is a directory (os error 21)");
}

TEST(EnsureLibraryMarker, FailsWithTheSystemTextWhereNothingCanBeCreated) {
    TempDir dir;
    // The folder itself isn't created on the way, so a missing one is an error.
    auto status = ensure_library_marker(dir / "absent");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

TEST(IsEmptyLibraryFolder, AcceptsOnlyOurMarkerAndAnEmptyWorkFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool empty;
    };
    // The marker must have the exact content, and the work folder may be present but must hold
    // nothing, not even an empty folder. Another entry, hidden or not, makes the library count as
    // used. A marker that is a folder gives a plain false here, whereas ensure_library_marker
    // reports a system error for it.
    const std::vector<Case> cases = {
        {"empty folder", [](const fs::path&) {}, true},
        {"marker and empty work folder",
         [](const fs::path& d) {
             write_file(d / ".quelby-library", "Quelby library v1\n");
             fs::create_directory(d / ".downloads");
         },
         true},
        {"marker only",
         [](const fs::path& d) { write_file(d / ".quelby-library", "Quelby library v1\n"); }, true},
        {"work folder with a file",
         [](const fs::path& d) {
             fs::create_directory(d / ".downloads");
             write_file(d / ".downloads" / "x", "");
         },
         false},
        {"work folder with an empty folder",
         [](const fs::path& d) { fs::create_directories(d / ".downloads" / ".tmpAAAAAA"); }, false},
        {"marker with a trailing space",
         [](const fs::path& d) { write_file(d / ".quelby-library", "Quelby library v1\n "); },
         false},
        {"hidden file", [](const fs::path& d) { write_file(d / ".hidden", ""); }, false},
        {"a track", [](const fs::path& d) { add_track(d, "AAAAAAAAAAA", "x", 1); }, false},
        {"marker that is a link",
         [](const fs::path& d) {
             write_file(d / "real", "Quelby library v1\n");
             fs::create_symlink("real", d / ".quelby-library");
         },
         false},
        {"work folder that is a link",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_directory_symlink("real", d / ".downloads");
         },
         false},
        {"marker that is a folder",
         [](const fs::path& d) { fs::create_directory(d / ".quelby-library"); }, false},
        {"work folder that is a file", [](const fs::path& d) { write_file(d / ".downloads", ""); },
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir.path());
        auto empty = is_empty_library_folder(dir.path());
        // The answer has two layers: first the call must have worked, and only then is its true or
        // false looked at.
        ASSERT_TRUE(empty) << c.name << ": " << empty.error();
        EXPECT_EQ(*empty, c.empty) << c.name;
    }
    TempDir dir;
    // A folder that isn't there is an error and never counts as empty.
    auto missing = is_empty_library_folder(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(IsFolderEmpty, CountsEveryEntry) {
    TempDir dir;
    // Comparing the result itself with true also fails if the call returned an error.
    EXPECT_EQ(is_folder_empty(dir.path()), true);
    write_file(dir / ".x", "");
    EXPECT_EQ(is_folder_empty(dir.path()), false);
    auto missing = is_folder_empty(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // A regular file can't be listed, so this ends in ENOTDIR, 20 on Linux, although the file has
    // no content.
    auto file = is_folder_empty(dir / ".x");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

// Creates the data folder if needed. The library path goes into the JSON unescaped, so it must not
// contain a quote or a backslash.
void write_preferences(const fs::path& app_data, const fs::path& library) {
    fs::create_directories(app_data);
    write_file(app_data / "preferences.json", "{\"audio_quality\": 192, \"library_folder\": \"" +
                                                  library.string() + "\", \"auto_dismiss\": true}");
}

TEST(ResolveLibraryFolder, CreatesTheDefaultFolderWithItsMarker) {
    TempDir dir;
    const fs::path app_data = dir / "com.quelby.desktop";
    // Neither the data folder nor a preferences file exists yet; the call falls back to the
    // default and creates the whole path.
    auto folder = resolve_library_folder(app_data);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, app_data / "library");
    EXPECT_EQ(read_file(app_data / "library" / ".quelby-library"), "Quelby library v1\n");

    // Deleted, it comes back with a fresh marker.
    fs::remove_all(app_data / "library");
    ASSERT_TRUE(resolve_library_folder(app_data));
    EXPECT_EQ(list_names(app_data / "library"), std::vector<std::string>{".quelby-library"});
}

TEST(ResolveLibraryFolder, TheDefaultFolderMatchesByComponentsAndIsReturnedAsStored) {
    TempDir dir;
    const fs::path app_data = dir / "data";
    // The doubled slash, the dot and the slash at the end leave the same components as the plain
    // default path, so this must be recognised as the default folder.
    const fs::path stored = app_data.string() + "//./library/";
    write_preferences(app_data, stored);
    auto folder = resolve_library_folder(app_data);
    ASSERT_TRUE(folder) << folder.error();
    // The native strings are compared because fs::path compares by elements and would take a
    // doubled slash for a single one.
    EXPECT_EQ(folder->native(), stored.native());
    // The marker proves that the folder was treated as the default; a chosen folder gets none, as
    // the next test shows.
    EXPECT_TRUE(fs::is_regular_file(app_data / "library" / ".quelby-library"));
}

TEST(ResolveLibraryFolder, AChosenFolderIsUsedUnchanged) {
    TempDir dir;
    const fs::path app_data = dir / "data";
    const fs::path chosen = dir / "music";
    fs::create_directory(chosen);
    // The default folder would be refused with this marker. A chosen folder isn't judged by it,
    // and the content must stay as it is.
    write_file(chosen / ".quelby-library", "foreign");
    write_preferences(app_data, chosen);
    auto folder = resolve_library_folder(app_data);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, chosen);
    EXPECT_EQ(read_file(chosen / ".quelby-library"), "foreign");
    EXPECT_FALSE(fs::exists(app_data / "library"));

    fs::remove_all(chosen);
    // Unlike the default folder, a chosen one that has gone isn't created again, and the default
    // doesn't step in for it.
    auto gone = resolve_library_folder(app_data);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              "Your music library folder is unavailable. Reconnect its drive or choose a location "
              "in Preferences.");
    write_file(chosen, "a file");
    // A regular file at the chosen path counts as unavailable too, with the same message.
    EXPECT_EQ(resolve_library_folder(app_data).error(), gone.error());
}

TEST(ResolveLibraryFolder, FailuresOfTheDefaultFolderAndThePreferencesAreReported) {
    TempDir dir;
    const fs::path app_data = dir / "data";
    fs::create_directories(app_data);
    // No preferences are stored, so the default applies, and this file blocks the folder that has
    // to be created there.
    write_file(app_data / "library", "a file");
    auto blocked = resolve_library_folder(app_data);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "File exists (os error 17)");

    fs::remove(app_data / "library");
    fs::create_directory(app_data / "library");
    write_file(app_data / "library" / ".quelby-library", "other");
    EXPECT_EQ(resolve_library_folder(app_data).error(),
              "This folder has an unrecognized library marker.");

    // The foreign marker is still in place, so getting the preferences error shows that they are
    // read before the folder is looked at.
    write_file(app_data / "preferences.json", "{");
    auto broken = resolve_library_folder(app_data);
    ASSERT_FALSE(broken);
    // Only the opening words are fixed here; the rest of the message is left open.
    EXPECT_TRUE(broken.error().starts_with("Couldn't read preferences: ")) << broken.error();
}

}  // namespace
}  // namespace quelby
