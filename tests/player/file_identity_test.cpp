/*
 * Checks files_identical, whose result holds either a bool or an error text. The tests set up a
 * source and a destination in a temporary directory, make the call, and compare the bool or the
 * exact text. The two sides follow different rules: a source may be a link to a regular file,
 * while a destination that is a link is refused even when its target has the same bytes.
 */
#include "player/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The multiplier shares no factor with the prime 251, so the bytes repeat only after 251
// positions. 65536 leaves 25 when divided by 251, so the second chunk starts out of step with the
// first and mixing up the two would show as a difference.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

class FilesIdentical : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path source = dir / "source.mp3";
    fs::path destination = dir / "destination.mp3";
};

TEST_F(FilesIdentical, ComparesContent) {
    // Two chunks of 65536 bytes and a tail of 17 give 131089 bytes, so the comparison must also
    // cope with a partly filled last read.
    const std::size_t two_chunks = 2 * 65536 + 17;
    struct Case {
        std::string name;
        std::string source;
        std::string destination;
        bool identical;
    };
    std::string last_byte = pattern(two_chunks);
    last_byte.back() ^= 1;
    std::string second_chunk = pattern(two_chunks);
    second_chunk[65536] ^= 1;
    const std::vector<Case> cases = {
        {"equal", pattern(two_chunks), pattern(two_chunks), true},
        {"empty", "", "", true},
        {"last byte", pattern(two_chunks), last_byte, false},
        {"first byte of second chunk", pattern(two_chunks), second_chunk, false},
        {"other length", pattern(100), pattern(101), false},
    };
    for (const auto& c : cases) {
        write_file(source, c.source);
        write_file(destination, c.destination);
        auto same = files_identical(source, destination);
        // The result itself is false only for an error. Files that differ are a success holding
        // false, which the next check reads through *same.
        ASSERT_TRUE(same) << c.name << ": " << same.error();
        EXPECT_EQ(*same, c.identical) << c.name;
    }
}

TEST_F(FilesIdentical, FollowsASourceLink) {
    write_file(dir / "real.mp3", pattern(1000));
    fs::create_symlink(dir / "real.mp3", source);
    write_file(destination, pattern(1000));
    EXPECT_EQ(files_identical(source, destination), true);
}

TEST_F(FilesIdentical, RefusesADestinationThatIsNotARegularFile) {
    write_file(source, pattern(1000));
    write_file(dir / "copy.mp3", pattern(1000));
    fs::create_symlink(dir / "copy.mp3", destination);
    EXPECT_EQ(files_identical(source, destination).error(),
              "A destination path is not a regular file.");
    fs::create_directory(dir / "folder.mp3");
    EXPECT_EQ(files_identical(source, dir / "folder.mp3").error(),
              "A destination path is not a regular file.");
}

// An empty destination has the length that a FIFO or a device reports.
TEST_F(FilesIdentical, ASourceThatIsNoOrdinaryFileIsNeverWaitedOn) {
    write_file(destination, "");
    for (const testing::OddFile kind : {testing::OddFile::fifo, testing::OddFile::link_to_zero}) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        // Clears the kind made in the previous pass and does nothing in the first. Removing a link
        // leaves its target alone.
        fs::remove(source);
        testing::make_odd_file(source, kind);
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            auto same = files_identical(source, destination);
            return same ? (*same ? "identical" : "different") : same.error();
        });
        EXPECT_EQ(answer, "not a regular file");
    }
}

TEST_F(FilesIdentical, ReportsMissingFilesWithTheSystemText) {
    write_file(source, "abc");
    EXPECT_EQ(files_identical(source, destination).error(),
              "No such file or directory (os error 2)");
    write_file(destination, "abc");
    EXPECT_EQ(files_identical(dir / "none.mp3", destination).error(),
              "No such file or directory (os error 2)");
}

TEST_F(FilesIdentical, ADestinationEndingEarlyFailsToFillTheBuffer) {
    // Attribute files of sysfs announce 4096 bytes and deliver a few: a
    // regular file that turns out shorter than its length while being read.
    const fs::path short_file = "/sys/devices/system/cpu/online";
    std::error_code error;
    // On failure file_size returns the largest value of its type, so a system without this file
    // skips the test as well.
    if (fs::file_size(short_file, error) != 4096 || error) {
        GTEST_SKIP() << "no sysfs attribute file to stand in for a shrinking destination";
    }
    // The source has exactly the announced 4096 bytes, so the lengths agree and the comparison
    // gets as far as reading the contents.
    write_file(source, pattern(4096));
    EXPECT_EQ(files_identical(source, short_file).error(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace quelby
