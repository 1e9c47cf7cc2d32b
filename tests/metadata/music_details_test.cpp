/*
 * Tests the store of music details, one JSON file that maps a selection key to a record of seven
 * members. A save reads the whole file, sets or removes one entry, writes everything back and
 * returns the new map, so an unreadable file has to fail the save or its entries would be lost. A
 * lock covers reading and writing together. Most tests work on a real file in a temporary folder
 * and check the returned map, the reloaded map or the raw text. The last ones cover the command
 * body and the decoding of its details argument.
 */
#include "metadata/music_details.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "main/entry_point.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Lower case here and capitals in the release identifier, so comparisons after a save also show
// that case is kept.
const std::string recording = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae";
const std::string release = "2A0B7C0E-9D67-4C61-A4A9-1C8C8C8B3E2F";

// The values are positional: title, artist, album, album artist, year, recording and release. The
// array form in JSON uses the same order.
Details sample_details() {
    return Details{"Hurt", "Johnny Cash", "American IV", "Johnny Cash", "2002", recording, release};
}

// Each test starts with a new folder in which the details file doesn't exist yet.
class MusicDetailsTest : public ::testing::Test {
  protected:
    TempDir data;
    fs::path file() const { return data / "music-details.json"; }
};

TEST_F(MusicDetailsTest, RemovingFromNoFileWritesTheEmptyObject) {
    // nullopt asks for removal. A missing file counts as an empty map, and the save writes it out
    // even though there was nothing to remove.
    auto map = save_music_details(data.path(), "library:abcdefghijk", std::nullopt);
    ASSERT_TRUE(map) << map.error();
    EXPECT_TRUE(map->empty());
    EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(MusicDetailsTest, SavesReplacesAndRemovesEntriesInKeyOrder) {
    // Saved first although it sorts after "library:", so the order checked below can't be the
    // order of insertion.
    ASSERT_TRUE(save_music_details(data.path(), "player:[\"d\",\"a/b.mp3\"]", sample_details()));
    auto map = save_music_details(data.path(), "library:abcdefghijk", sample_details());
    ASSERT_TRUE(map) << map.error();
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ(map->begin()->first, "library:abcdefghijk");
    // The full text pins the indentation, the order of members, the escaped quotes inside the key
    // and the lack of a final newline.
    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"library:abcdefghijk\": {\n"
              "    \"title\": \"Hurt\",\n"
              "    \"artist\": \"Johnny Cash\",\n"
              "    \"album\": \"American IV\",\n"
              "    \"album_artist\": \"Johnny Cash\",\n"
              "    \"year\": \"2002\",\n"
              "    \"recording_id\": \"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae\",\n"
              "    \"release_id\": \"2A0B7C0E-9D67-4C61-A4A9-1C8C8C8B3E2F\"\n"
              "  },\n"
              "  \"player:[\\\"d\\\",\\\"a/b.mp3\\\"]\": {\n"
              "    \"title\": \"Hurt\",\n"
              "    \"artist\": \"Johnny Cash\",\n"
              "    \"album\": \"American IV\",\n"
              "    \"album_artist\": \"Johnny Cash\",\n"
              "    \"year\": \"2002\",\n"
              "    \"recording_id\": \"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae\",\n"
              "    \"release_id\": \"2A0B7C0E-9D67-4C61-A4A9-1C8C8C8B3E2F\"\n"
              "  }\n"
              "}");

    // A replacement takes all seven members, absent ones included.
    const Details bare{"Other",      "Someone", std::nullopt, std::nullopt,
                       std::nullopt, recording, std::nullopt};
    map = save_music_details(data.path(), "library:abcdefghijk", bare);
    ASSERT_TRUE(map);
    // The old album and year must be gone: a save replaces the record and doesn't merge into it.
    EXPECT_EQ(map->at("library:abcdefghijk"), bare);
    // Read back from disk, since the returned map alone wouldn't prove what was written.
    auto loaded = load_music_details(data.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->at("library:abcdefghijk"), bare);
    EXPECT_NE(read_file(file()).find("\"album\": null"), std::string::npos);

    // Removes the named entry and leaves the other one in place.
    map = save_music_details(data.path(), "player:[\"d\",\"a/b.mp3\"]", std::nullopt);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 1u);
    EXPECT_EQ(*load_music_details(data.path()), *map);
}

TEST_F(MusicDetailsTest, KeysFollowTheThreeRules) {
    // "library:" takes 8 bytes, so this tail makes a key of 4096, the longest one accepted. The
    // second case adds one byte and is refused.
    const std::string long_tail(4096 - 8, 'x');
    // A key needs one of the two prefixes in lower case with its colon, though nothing has to
    // follow it. Control characters are refused, including U+0085, which takes two bytes in UTF-8,
    // so looking for single bytes below 0x20 isn't enough. Other text beyond ASCII, such as
    // U+00E9, is accepted.
    const std::pair<std::string, bool> cases[] = {
        {"library:" + long_tail, true},
        {"library:" + long_tail + "x", false},
        {"player:", true},
        {"library:", true},
        {"Library:abc", false},
        {"player[\"d\"]", false},
        {"", false},
        {"library:a\tb", false},
        {"library:a\u0085b", false},
        {"library:a\x7f", false},
        {"library:caf\u00e9", true},
    };
    for (const auto& [key, valid] : cases) {
        auto map = save_music_details(data.path(), key, sample_details());
        if (valid) {
            EXPECT_TRUE(map) << key;
        } else {
            ASSERT_FALSE(map) << key;
            EXPECT_EQ(map.error(), "Invalid music selection.");
        }
    }
}

TEST_F(MusicDetailsTest, ValidationRules) {
    // Changes one member of a valid record, so a refusal can be traced to that member.
    auto with = [](auto change) {
        Details details = sample_details();
        change(details);
        return details;
    };
    // Title and artist need something other than white space, and U+3000 and U+00A0 count as white
    // space. The album may be blank or empty. Identifiers must have the hyphenated form, in either
    // case; the release may be absent but not empty.
    const std::pair<Details, bool> cases[] = {
        {with([](Details& d) { d.title = std::string(1000, 'a'); }), true},
        {with([](Details& d) { d.title = std::string(1001, 'a'); }), false},
        {with([](Details& d) {
             // 400 euro signs of three bytes each make 1200 bytes. The refusal shows that the
             // limit of 1000 counts bytes, not characters.
             d.title.clear();
             for (int i = 0; i < 400; ++i) d.title += "\u20ac";
         }),
         false},
        {with([](Details& d) { d.title = "   "; }), false},
        {with([](Details& d) { d.title = "\u3000\u00a0"; }), false},
        {with([](Details& d) { d.artist = ""; }), false},
        {with([](Details& d) { d.artist = "A\nB"; }), false},
        {with([](Details& d) { d.album = "   "; }), true},
        {with([](Details& d) { d.album = ""; }), true},
        {with([](Details& d) { d.album_artist = std::string(1001, 'b'); }), false},
        {with([](Details& d) { d.year = "abcd"; }), true},
        {with([](Details& d) { d.year = "19\u009f9"; }), false},
        {with([](Details& d) { d.recording_id = "8F3471B5-7E6A-48DA-86A9-C1C07A0F47AE"; }), true},
        {with([](Details& d) { d.recording_id = "{" + recording + "}"; }), false},
        {with([](Details& d) { d.recording_id = "urn:uuid:" + recording; }), false},
        {with([](Details& d) { d.recording_id = "8f3471b57e6a48da86a9c1c07a0f47ae"; }), false},
        {with([](Details& d) { d.recording_id = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ag"; }), false},
        {with([](Details& d) { d.release_id = std::nullopt; }), true},
        {with([](Details& d) { d.release_id = ""; }), false},
    };
    for (const auto& [details, valid] : cases) {
        auto status = validate_music_details(details);
        EXPECT_EQ(status.has_value(), valid) << details.title << " / " << details.recording_id;
        // The error is read only when there is one; an unexpected success has already been
        // reported by the line above.
        if (!valid && !status) {
            EXPECT_EQ(status.error(), "These music details are invalid. Search for another match.");
        }
    }
    // Stored unchanged: spaces and capitals stay as given.
    Details spaced = with([](Details& d) {
        d.album = "   ";
        d.recording_id = "8F3471B5-7E6A-48DA-86A9-C1C07A0F47AE";
    });
    auto map = save_music_details(data.path(), "library:x", spaced);
    ASSERT_TRUE(map);
    EXPECT_EQ(load_music_details(data.path())->at("library:x"), spaced);
}

TEST_F(MusicDetailsTest, ABrokenFileFailsEverySaveAndIsNeverChanged) {
    // A complete record, so the case that uses it is broken by nothing but the text after the
    // closing brace.
    const std::string valid_entry =
        R"({"title":"T","artist":"A","album":null,"album_artist":null,"year":null,)"
        R"("recording_id":"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae","release_id":null})";
    // An empty file is broken, unlike a missing one. The array form must have all seven elements,
    // here it has six. Repeating a member is refused even if the member is unknown, as with genre,
    // although a single unknown member is accepted.
    const std::string cases[] = {
        R"({"library:a": {"title":"T","artist":"A"}})",
        "{\"library:a\": " + valid_entry + "} x",
        "[]",
        "not json",
        "",
        R"({"library:a": {"title":"T","title":"U","artist":"A","recording_id":"x"}})",
        R"({"library:a": ["T","A",null,null,null,"x"]})",
        R"({"library:a": {"title":5,"artist":"A","recording_id":"x"}})",
        R"({"library:a": {"title":"T","artist":"A","recording_id":"x","genre":1,"genre":2}})",
    };
    for (const std::string& content : cases) {
        write_file(file(), content);
        auto loaded = load_music_details(data.path());
        ASSERT_FALSE(loaded) << content;
        EXPECT_EQ(loaded.error(), "Couldn't read saved music details. The existing file was kept.");
        // Had the save taken the broken file for an empty map, it would have replaced the contents
        // with this one entry.
        auto saved = save_music_details(data.path(), "library:b", sample_details());
        ASSERT_FALSE(saved) << content;
        EXPECT_EQ(saved.error(), loaded.error());
        EXPECT_EQ(read_file(file()), content);
    }
}

TEST_F(MusicDetailsTest, AFileThatCannotBeReadGivesTheSystemText) {
    // A folder under the file's name makes reading itself fail. The system's text is passed on
    // then, while the "Couldn't read" message is for contents that don't parse.
    fs::create_directory(file());
    auto loaded = load_music_details(data.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(save_music_details(data.path(), "library:b", std::nullopt));
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(MusicDetailsTest, AFileThatIsNoOrdinaryFileFailsAtOnce) {
    for (const testing::OddFile kind : testing::all_odd_files) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        // Makes room for the next kind; in the first pass there is nothing to remove.
        fs::remove(file());
        testing::make_odd_file(file(), kind);
        // The huge file is refused for its size, the other kinds for not being regular files.
        const std::string expected =
            kind == testing::OddFile::huge ? "file too large" : "not a regular file";
        // Load and save share one time limit, as either could block on such a file. Their outcomes
        // are joined into one string, so a single comparison covers both.
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            auto loaded = load_music_details(data.path());
            auto saved = save_music_details(data.path(), "library:b", std::nullopt);
            return (loaded ? std::string("loaded") : loaded.error()) + " / " +
                   (saved ? std::string("saved") : saved.error());
        });
        EXPECT_EQ(answer, expected + " / " + expected);
    }
}

TEST_F(MusicDetailsTest, ReadsLenientlyWhereTheRecordAllowsIt) {
    // The same key twice: the later wins, and the next save writes it once.
    // Both record forms, unknown members and unvalidated stored text load.
    write_file(file(), R"( {
      "library:a": {"title":"First","artist":"A","recording_id":"r"},
      "library:a": {"title":"  ","artist":"A","recording_id":"r","duration":215,"album":null},
      "library:b": ["T","A","Al",null,"1999","r2",null]
    } )");
    auto loaded = load_music_details(data.path());
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 2u);
    // A blank title would be refused in a save, but stored text isn't validated when it is loaded.
    EXPECT_EQ(loaded->at("library:a").title, "  ");
    EXPECT_EQ(loaded->at("library:b"),
              (Details{"T", "A", "Al", std::nullopt, "1999", "r2", std::nullopt}));
    // The key isn't there, so nothing is removed, but the save still rewrites the file in its
    // normal form.
    ASSERT_TRUE(save_music_details(data.path(), "library:c", std::nullopt));
    const std::string written = read_file(file());
    EXPECT_EQ(written.find("First"), std::string::npos);
    EXPECT_EQ(written.find("duration"), std::string::npos);
    // The first and the last occurrence are the same, so the key that stood there twice is now
    // written once.
    EXPECT_EQ(written.find("\"library:a\""), written.rfind("\"library:a\""));
}

TEST_F(MusicDetailsTest, ConcurrentSavesAllLand) {
    // A save reads the file and writes all of it back. Without a lock around both steps, two
    // threads could start from the same map and one entry would be lost.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            EXPECT_TRUE(
                save_music_details(data.path(), "library:" + std::to_string(i), sample_details()));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(load_music_details(data.path())->size(), 8u);
}

TEST_F(MusicDetailsTest, ASaveWaitsForTheLockAndAPoisonedLockFailsSaves) {
    // A lock of the test's own: it is poisoned below, and the default lock that other saves use
    // must not be affected.
    WaitingLock lock;
    std::thread saver;
    {
        auto held = lock.lock();
        ASSERT_TRUE(held);
        saver = std::thread([&] {
            EXPECT_TRUE(save_music_details(data.path(), "library:a", sample_details(), lock));
        });
        // Gives the saver time to reach the lock. On a slow machine the check below could miss a
        // save that doesn't wait, but it can't fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fs::exists(file()));
    }
    // Joined after the block has released the lock; joining inside it would wait forever for a
    // saver that waits for the lock.
    saver.join();
    EXPECT_TRUE(fs::exists(file()));

    try {
        // The exception destroys held while the stack unwinds, and that is what marks the lock as
        // poisoned.
        auto held = lock.lock();
        throw std::runtime_error("failure inside");
    } catch (const std::runtime_error&) {
    }
    const std::string before = read_file(file());
    // A poisoned lock refuses the save before the file is touched, so the contents still match.
    auto saved = save_music_details(data.path(), "library:b", sample_details(), lock);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(MusicDetailsTest, WriteFailureKeepsThePreviousFile) {
    if (geteuid() == 0) {
        // Root writes into read-only folders; a missing folder fails for everyone.
        auto saved = save_music_details(data / "missing", "library:a", sample_details());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
        return;
    }
    ASSERT_TRUE(save_music_details(data.path(), "library:a", sample_details()));
    const std::string before = read_file(file());
    // The folder can still be read and entered, so loading the old file works, but no new file can
    // be created in it. The failure therefore comes from the write.
    fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto saved = save_music_details(data.path(), "library:b", sample_details());
    // Restored before the assertions, because a failing ASSERT returns at once and the temporary
    // folder couldn't be emptied.
    fs::permissions(data.path(), fs::perms::owner_all);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(MusicDetailsTest, TheCommandBodyUsesTheApplicationDataFolder) {
    const AppHandle app{nullptr, data.path(), std::nullopt};
    auto map = save_metadata_task(app, "library:abcdefghijk", sample_details());
    ASSERT_TRUE(map) << map.error();
    EXPECT_TRUE(fs::exists(data / "com.quelby.desktop" / "music-details.json"));
    // The task also creates the library folder, though the save itself writes nothing there.
    EXPECT_TRUE(fs::is_directory(data / "com.quelby.desktop" / "library"));
    auto reply = music_details_reply(*map);
    ASSERT_TRUE(reply);
    // The reply is compact, while the file on disk is indented.
    EXPECT_EQ(*json::write_compact(*reply),
              R"({"library:abcdefghijk":{"title":"Hurt","artist":"Johnny Cash","album":)"
              R"("American IV","album_artist":"Johnny Cash","year":"2002","recording_id":)"
              R"("8f3471b5-7e6a-48da-86a9-c1c07a0f47ae","release_id":)"
              R"("2A0B7C0E-9D67-4C61-A4A9-1C8C8C8B3E2F"}})");
}

// The `details` argument as the entry point decodes it.
Result<std::optional<Details>> decode_details_argument(std::string_view arguments) {
    auto value = json::parse(arguments);
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(value) << arguments;
    // The call holds a pointer to value, which therefore has to live until decoding is done.
    return decode_argument<std::optional<Details>>(CommandCall{"save_metadata", &*value},
                                                   "details");
}

TEST(DetailsArgument, AbsentNullObjectArrayAndRefusedForms) {
    // An absent key and an explicit null both decode to nullopt, which a save takes as removal.
    EXPECT_EQ(*decode_details_argument(R"({"key":"library:a"})"), std::nullopt);
    EXPECT_EQ(*decode_details_argument(R"({"details":null})"), std::nullopt);

    auto match = decode_details_argument(
        R"({"details":{"title":"T","artist":"A","album":"Al","album_artist":null,"year":"1999",)"
        R"("recording_id":"r","release_id":"s","duration":215.5,"version":"live"}})");
    ASSERT_TRUE(match) << match.error();
    // The first star opens the Result, the second the optional. The unknown members duration and
    // version are ignored.
    EXPECT_EQ(**match, (Details{"T", "A", "Al", std::nullopt, "1999", "r", "s"}));

    // The array form has no names, so absent members must be written as null to keep the later
    // ones in their places.
    auto array = decode_details_argument(R"({"details":["T","A",null,null,null,"r",null]})");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ((*array)->recording_id, "r");

    // Six elements are refused even though the missing seventh could be null. In the object form
    // recording_id is required, and album may be left out but can't be a number.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"details":"text"})",
         "invalid args `details` for command `save_metadata`: invalid type: string \"text\", "
         "expected struct Details"},
        {R"({"details":["T","A",null,null,null,"r"]})",
         "invalid args `details` for command `save_metadata`: invalid length 6, expected struct "
         "Details with 7 elements"},
        {R"({"details":{"title":"T","artist":"A"}})",
         "invalid args `details` for command `save_metadata`: missing field `recording_id`"},
        {R"({"details":{"title":"T","artist":"A","recording_id":"r","album":3}})",
         "invalid args `details` for command `save_metadata`: invalid type: integer `3`, "
         "expected a string"},
    };
    for (const auto& [arguments, message] : refused) {
        auto decoded = decode_details_argument(arguments);
        ASSERT_FALSE(decoded) << arguments;
        EXPECT_EQ(decoded.error(), message);
    }
}

}  // namespace
}  // namespace quelby
