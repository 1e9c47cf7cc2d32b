// Small general facilities: UUIDs, temporary files, path components, UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "helpers/temp_dir.h"
#include "support/paths.h"
#include "support/system_error.h"
#include "support/temp_file.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(SystemError, NamesTheErrorAndItsNumber) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Uuid, RandomVersion4InLowerCaseHyphenatedForm) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = random_uuid_v4().text();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesHyphenatedTextInEitherCase) {
    const Uuid uuid = random_uuid_v4();
    std::string upper = uuid.text();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse_uuid(uuid.text()), uuid);
    EXPECT_EQ(parse_uuid(upper), uuid);
    for (const char* bad :
         {"", "not-a-uuid", "123e4567e89b12d3a456426614174000",
          "123e4567-e89b-12d3-a456-42661417400", "123e4567-e89b-12d3-a456-4266141740000",
          "123e4567-e89b-12d3-a456_426614174000", "g23e4567-e89b-12d3-a456-426614174000",
          "{23e4567-e89b-12d3-a456-426614174000}"}) {
        EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
    }
}

TEST(TempFile, RemovedUnlessKept) {
    TempDir dir;
    fs::path dropped;
    {
        auto file = TempFile::create_in(dir.path());
        ASSERT_TRUE(file.has_value()) << file.error();
        dropped = file->path();
        EXPECT_TRUE(
            std::regex_match(dropped.filename().string(), std::regex("\\.tmp[A-Za-z0-9]{6}")));
        struct stat info;
        ASSERT_EQ(stat(dropped.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(dropped));

    auto kept = TempFile::create_in(dir.path());
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(kept->write_all("content").has_value());
    ASSERT_TRUE(kept->keep_as(dir / "final").has_value());
    kept = TempFile::create_in(dir.path());  // dropping the kept one must not remove "final"
    EXPECT_EQ(testing::read_file(dir / "final"), "content");
}

TEST(TempFile, KeepingNeverReplacesAnExistingFile) {
    TempDir dir;
    testing::write_file(dir / "target", "old");
    auto file = TempFile::create_in(dir.path());
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write_all("new").has_value());
    auto kept = file->keep_as(dir / "target");
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), EEXIST);
    EXPECT_EQ(testing::read_file(dir / "target"), "old");
    const fs::path temporary = file->path();
    file->remove();
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TempFile, CreationFailureGivesTheSystemText) {
    auto file = TempFile::create_in("/nonexistent-folder-for-test");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), "No such file or directory (os error 2)");
}

TEST(TempFolder, CreationFailureNamesThePathItTried) {
    auto folder = TempFolder::create_in("/nonexistent-folder-for-test");
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(std::regex_match(
        folder.error(), std::regex("No such file or directory \\(os error 2\\) at path "
                                   "\"/nonexistent-folder-for-test/\\.tmp[A-Za-z0-9]{6}\"")))
        << folder.error();
}

TEST(TempFolder, RemovedWithItsContent) {
    TempDir dir;
    fs::path inner;
    {
        auto folder = TempFolder::create_in(dir.path());
        ASSERT_TRUE(folder.has_value());
        inner = folder->path();
        testing::write_file(inner / "partial.mp3", "x");
    }
    EXPECT_FALSE(fs::exists(inner));
}

TEST(Paths, ComparedByComponents) {
    EXPECT_TRUE(same_path("/media/a/", "/media//a"));
    EXPECT_TRUE(same_path("/media/./a", "/media/a"));
    EXPECT_FALSE(same_path("/media/a/..", "/media"));
    EXPECT_FALSE(same_path("/media/a", "media/a"));
    EXPECT_TRUE(path_inside("/media/a/b", "/media/a"));
    EXPECT_TRUE(path_inside("/media/a", "/media/a/"));
    EXPECT_FALSE(path_inside("/media/ab", "/media/a"));
    EXPECT_FALSE(path_inside("/media", "/media/a"));
    EXPECT_TRUE(path_inside("/anything", "/"));
    EXPECT_EQ(strip_prefix("/media/a/b//c", "/media/a").value(), fs::path("b/c"));
    EXPECT_EQ(strip_prefix("/media/a", "/media/a").value(), fs::path());
    EXPECT_EQ(strip_prefix("/media/ab", "/media/a").error(), "prefix not found");
}

TEST(Paths, FileExtensionAfterTheLastDot) {
    EXPECT_EQ(file_extension("abc.json"), "json");
    EXPECT_EQ(file_extension("a.b.JSON"), "JSON");
    EXPECT_EQ(file_extension(".json"), "");
    EXPECT_EQ(file_extension(".hidden.json"), "json");
    EXPECT_EQ(file_extension("noext"), "");
    EXPECT_EQ(file_stem("abc.json"), "abc");
    EXPECT_EQ(file_stem(".json"), ".json");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(lossy_utf8("plain é"), "plain é");
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated sequence is one replacement, and the next byte starts afresh.
    EXPECT_EQ(lossy_utf8("\xE2\x82"
                         "x"),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

}  // namespace
}  // namespace quelby
