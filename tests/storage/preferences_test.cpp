/*
 * Checks how preferences.json is read, defaulted and written. A parameterised suite puts one bad
 * input per case in a fresh folder and expects load_preferences to fail with an exact text. The
 * plain tests cover the defaults from get_preferences, the JSON shapes that load, the bytes that
 * preferences_json and write_json_atomic leave on disk, and a path that can't be turned into JSON.
 */
#include "storage/preferences.h"

#include <gtest/gtest.h>

#include "helpers/temp_dir.h"
#include "storage/app_data.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct LoadCase {
    // Becomes the suffix of the test's name through the lambda at the end of the instantiation, so
    // it must be unique and hold only letters, digits and underscores.
    std::string name;
    std::string content;  // "<folder>" makes preferences.json a folder
    std::string message;  // empty: the load succeeds
};

class LoadPreferences : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPreferences, FailsWithTheExactMessageAndChangesNothing) {
    TempDir data;
    const fs::path file = data / "preferences.json";
    // The sentinel makes a folder under the file's name, so the read itself fails before there is
    // any text to parse.
    if (GetParam().content == "<folder>") {
        fs::create_directory(file);
    } else {
        write_file(file, GetParam().content);
    }
    auto loaded = load_preferences(data.path());
    // Ends the test if the load succeeded, so error() is read only from a failed result.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), GetParam().message);
    // A failed load must leave the user's file as it was, byte for byte. The folder case has no
    // content to compare.
    if (GetParam().content != "<folder>") {
        EXPECT_EQ(testing::read_file(file), GetParam().content);
    }
}

// Parse errors carry the position where reading stopped. With 70000 the number's last digit is
// column 23; in the duplicate case column 38 is the closing quote of the second key. 256 fits in
// 16 bits, so it parses and gets the message about allowed rates, while 70000 already fails as a
// u16. In bothFaults quality and folder are both bad, and the quality message is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Preferences, LoadPreferences,
    ::testing::Values(
        LoadCase{"quality256",
                 R"({"audio_quality": 256, "library_folder": "/music", "auto_dismiss": true})",
                 "Choose 128, 192, or 320 kbps for download quality."},
        LoadCase{
            "quality70000",
            R"({"audio_quality": 70000, "library_folder": "/music", "auto_dismiss": true})",
            "Couldn't read preferences: invalid value: integer `70000`, expected u16 at line 1 "
            "column 23"},
        LoadCase{"qualityFloat", R"([192.0, "/music", true])",
                 "Couldn't read preferences: invalid type: floating point `192.0`, expected u16 at "
                 "line 1 column 6"},
        LoadCase{"relative",
                 R"({"audio_quality": 192, "library_folder": "music", "auto_dismiss": true})",
                 "Choose a complete library folder path."},
        LoadCase{"emptyFolder",
                 R"({"audio_quality": 192, "library_folder": "", "auto_dismiss": true})",
                 "Choose a complete library folder path."},
        LoadCase{"bothFaults",
                 R"({"audio_quality": 1, "library_folder": "x", "auto_dismiss": true})",
                 "Choose 128, 192, or 320 kbps for download quality."},
        LoadCase{"empty", "",
                 "Couldn't read preferences: EOF while parsing a value at line 1 column 0"},
        LoadCase{"shortArray", R"([320, "/music"])",
                 "Couldn't read preferences: invalid length 2, expected struct Preferences with 3 "
                 "elements at line 1 column 15"},
        LoadCase{"missing", "{\n  \"library_folder\": \"/music\"\n}",
                 "Couldn't read preferences: missing field `audio_quality` at line 3 column 1"},
        LoadCase{
            "duplicate",
            R"({"audio_quality": 192, "audio_quality": 320, "library_folder": "/m", "auto_dismiss": true})",
            "Couldn't read preferences: duplicate field `audio_quality` at line 1 column 38"},
        LoadCase{"notRecord", R"("preferences")",
                 "Couldn't read preferences: invalid type: string \"preferences\", expected struct "
                 "Preferences at line 1 column 13"},
        LoadCase{"trailing", R"([320, "/music", false] x)",
                 "Couldn't read preferences: trailing characters at line 1 column 24"},
        LoadCase{"folder", "<folder>", "Couldn't read preferences: Is a directory (os error 21)"}),
    [](const auto& info) { return info.param.name; });

TEST(Preferences, DefaultsWhenNoFileAndNothingIsWritten) {
    TempDir home;
    StateStore store;
    auto view = get_preferences(AppHandle{&store, home.path(), std::nullopt});
    // The streamed view.error() is evaluated only when the assertion fails, so it is not touched
    // on success.
    ASSERT_TRUE(view.has_value()) << view.error();
    const fs::path library = home / "com.quelby.desktop/library";
    EXPECT_EQ(view->preferences.audio_quality, 192);
    EXPECT_EQ(view->preferences.library_folder, library);
    EXPECT_TRUE(view->preferences.auto_dismiss);
    EXPECT_EQ(view->default_library_folder, library);
    // Asking for preferences must not create the file; the defaults exist only in the reply.
    EXPECT_FALSE(fs::exists(home / "com.quelby.desktop/preferences.json"));
    // Fixes the member order and the compact spacing. The folder is pasted in unescaped, so this
    // holds as long as the temporary path has no character that JSON escapes.
    EXPECT_EQ(json::write_compact(preferences_view_json(*view).value()).value(),
              R"({"audio_quality":192,"library_folder":")" + library.string() +
                  R"(","auto_dismiss":true,"default_library_folder":")" + library.string() + "\"}");
}

TEST(Preferences, ArrayOfThreeValuesAndExtraMembersLoad) {
    TempDir data;
    // An array is matched by position: quality, folder, then auto_dismiss.
    write_file(data / "preferences.json", R"([320, "/srv/music", false])");
    auto loaded = load_preferences(data.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->audio_quality, 320);
    EXPECT_EQ(loaded->library_folder, "/srv/music");
    EXPECT_FALSE(loaded->auto_dismiss);

    // In an object the order of members is free, and an unknown member is skipped whole, even one
    // with nested values such as theme.
    write_file(
        data / "preferences.json",
        R"({"theme": [1, {"x": null}], "auto_dismiss": true, "library_folder": "/m", "audio_quality": 128})");
    loaded = load_preferences(data.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->audio_quality, 128);
}

TEST(Preferences, WrittenFormReadsBack) {
    TempDir data;
    const Preferences saved{320, "/srv/Müsic", false};
    ASSERT_TRUE(
        write_json_atomic(data / "preferences.json", preferences_json(saved).value()).has_value());
    // Two-space indentation and no newline after the closing brace are part of the expected form.
    EXPECT_EQ(
        testing::read_file(data / "preferences.json"),
        "{\n  \"audio_quality\": 320,\n  \"library_folder\": \"/srv/Müsic\",\n  \"auto_dismiss\": "
        "false\n}");
    auto loaded = load_preferences(data.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->library_folder, saved.library_folder);
}

TEST(Preferences, AFolderThatIsNotUtf8CannotBeWritten) {
    // The byte 0xFF never occurs in UTF-8, so the conversion fails before there is anything to
    // write to disk.
    auto written = preferences_json(Preferences{192, "/media/\xff", true});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace quelby
