// Stored files that are FIFOs, devices or huge fail at once with the read
// failure's text, as any file that can't be read does.

#include <gtest/gtest.h>

#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "storage/preferences.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::all_odd_files;
using testing::answer_within;
using testing::hang_limit;
using testing::make_odd_file;
using testing::odd_file_name;
using testing::OddFile;
using testing::TempDir;

// The huge kind is a regular file and fails on its length; the other kinds fail on their type.
std::string read_failure_text(OddFile kind) {
    return kind == OddFile::huge ? "file too large" : "not a regular file";
}

// Reduces a result to one string, dropping the value, so that success, the right error and a wrong
// error can all be compared in a single EXPECT_EQ.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "success" : result.error();
}

TEST(StoredFiles, PreferencesThatAreNoOrdinaryFileFailAtOnce) {
    for (const OddFile kind : all_odd_files) {
        SCOPED_TRACE(odd_file_name(kind));
        // A new folder for each kind, because every round uses the same file name.
        TempDir data;
        make_odd_file(data / "preferences.json", kind);
        // If the read hangs, answer_within gives no answer, which can't equal the expected text.
        // For the huge kind that text is "Couldn't read preferences: file too large".
        EXPECT_EQ(answer_within(hang_limit, [&] { return outcome(load_preferences(data.path())); }),
                  "Couldn't read preferences: " + read_failure_text(kind));
    }
}

TEST(StoredFiles, ALibraryMarkerThatIsNoOrdinaryFileFailsAtOnce) {
    for (const OddFile kind : all_odd_files) {
        SCOPED_TRACE(odd_file_name(kind));
        TempDir data;
        fs::create_directories(data / "library");
        make_odd_file(data / "library" / ".quelby-library", kind);
        // A file longer than the marker can't be the marker, and isn't read to know it.
        const std::string expected = kind == OddFile::huge
                                         ? "This folder has an unrecognized library marker."
                                         : read_failure_text(kind);
        // Unlike the preferences error, the failure text comes through here without a prefix.
        EXPECT_EQ(
            answer_within(hang_limit, [&] { return outcome(resolve_library_folder(data.path())); }),
            expected);
        // A marker that can't be read must not make the folder count as empty, nor turn the
        // question into an error. The lambda keeps the three outcomes apart, so an error would
        // show up as its own text.
        EXPECT_EQ(answer_within(hang_limit,
                                [&] {
                                    auto empty = is_empty_library_folder(data / "library");
                                    return empty ? (*empty ? "empty" : "not empty") : empty.error();
                                }),
                  "not empty");
    }
}

TEST(StoredFiles, ALibraryRecordThatIsNoOrdinaryFileFailsTheListingAtOnce) {
    for (const OddFile kind : all_odd_files) {
        SCOPED_TRACE(odd_file_name(kind));
        TempDir library;
        make_odd_file(library / "abcdefghijk.json", kind);
        // The audio file shares the record's stem, so the only thing wrong with this pair is the
        // record.
        testing::write_file(library / "abcdefghijk.mp3", "mp3");
        // One unreadable record fails the whole listing; it is not skipped.
        EXPECT_EQ(answer_within(hang_limit,
                                [&] { return outcome(read_library_entries(library.path())); }),
                  read_failure_text(kind));
    }
}

}  // namespace
}  // namespace quelby
