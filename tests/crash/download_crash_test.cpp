// Downloads killed at any moment, with a yt-dlp stand-in that writes its MP3
// piece by piece: the library holds only whole MP3 files under their final
// names, a record only beside its whole MP3, the track it held before, and
// every record parses.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "downloads/tool_box.h"
#include "helpers/child_program.h"
#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "storage/library.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::read_file;
using testing::TempDir;
using testing::ToolBox;
using testing::write_file;

// Each id is eleven characters long, the length that check() cuts from the front of a record's
// name to find its MP3.
const std::vector<std::string> ids = {"dlcrash0001", "dlcrash0002", "dlcrash0003"};

// yt-dlp writes the converted file in sixteen pieces of 64 KiB.
const std::string write_in_pieces =
    "mp3=\"${out%'.%(ext)s'}.mp3\"\n"
    "i=0\n"
    "while [ $i -lt 16 ]; do\n"
    "  dd if=\"$state/audio\" of=\"$mp3\" bs=65536 skip=$i seek=$i count=1 conv=notrunc "
    "status=none || exit 5\n"
    "  i=$((i + 1))\n"
    "done\n";

// One fresh home for each run of the child, so what one killed run left can't hide or cause a
// fault in the next.
struct Downloads {
    TempDir home;
    ToolBox tools;
    fs::path app_data = home / "com.quelby.desktop";
    fs::path library = app_data / "library";
    std::string audio;
    std::string kept_record;

    explicit Downloads(std::mt19937& random) {
        // 16 * 65536 bytes is exactly what the sixteen pieces add up to. The bytes are random, so
        // a missing or misplaced piece shows up in the comparison with the whole.
        audio.resize(16 * 65536);
        for (auto& byte : audio) byte = static_cast<char>(random());
        write_file(tools.state() / "audio", audio);
        // One behaviour for each expected call of yt-dlp, and so one for each id.
        tools.install_ytdlp(std::vector<std::string>(ids.size(), write_in_pieces));
        for (const char* name : {"deno", "ffmpeg", "ffprobe"}) tools.install_placeholder(name);
        // A track the library already holds.
        fs::create_directories(library);
        write_file(library / ".quelby-library", std::string(library_marker_content));
        write_file(library / "keptkeptkep.mp3", "kept audio");
        // The record agrees with the file beside it: "kept audio" is 10 bytes.
        kept_record =
            json::write_pretty(track_json(Track{"keptkeptkep", "Kept", 1.0, 10, 1})).value();
        write_file(library / "keptkeptkep.json", kept_record);
    }

    std::vector<std::string> arguments() const {
        std::vector<std::string> out = {"download", tools.bin().string(), app_data.string()};
        out.insert(out.end(), ids.begin(), ids.end());
        return out;
    }

    // What downloads, finished or not, must leave behind.
    std::size_t check() const {
        EXPECT_EQ(read_file(library / "keptkeptkep.mp3"), "kept audio");
        EXPECT_EQ(read_file(library / "keptkeptkep.json"), kept_record);
        for (const auto& name : list_names(library)) {
            const fs::path path = library / name;
            if (name.ends_with(".mp3")) {
                if (name != "keptkeptkep.mp3") {
                    const std::string held = read_file(path);
                    // Compared inside EXPECT_TRUE, so a failure reports the size held and doesn't
                    // print a mebibyte of random bytes.
                    EXPECT_TRUE(held == audio)
                        << name << " is not whole: " << held.size() << " bytes";
                }
            } else if (name.ends_with(".json")) {
                auto record = parse_track_record(read_file(path));
                EXPECT_TRUE(record) << name << ": " << record.error();
                // Only this direction is checked. A kill between the MP3's move and its record
                // leaves an MP3 without a record, which is allowed.
                EXPECT_TRUE(fs::exists(track_audio_path(library, name.substr(0, 11))))
                    << name << " has no MP3";
            } else {
                // The marker, the work folder, or a record being written.
                EXPECT_TRUE(name == ".quelby-library" || name == ".downloads" ||
                            name.ends_with(".tmp"))
                    << name;
            }
        }
        auto entries = read_library_entries(library);
        EXPECT_TRUE(entries) << entries.error();
        // The count includes the kept track. An unreadable library counts as 0, below what either
        // caller expects.
        return entries ? entries->size() : 0;
    }
};

TEST(DownloadCrash, KilledAtAnyMomentLeavesOnlyWholeTracks) {
    if (!fs::exists("/bin/dd") && !fs::exists("/usr/bin/dd")) GTEST_SKIP() << "needs dd";
    std::mt19937 random(20240613);
    std::chrono::microseconds full_run{0};
    {
        Downloads downloads(random);
        int status = 0;
        // A run left to finish proves that the downloads work at all, and its time sets the range
        // of the delays below.
        full_run = testing::time_child(QUELBY_CRASH_CHILD, downloads.arguments(), status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(downloads.check(), 1 + ids.size());
    }
    // The delays span the whole measured run, from 0 up to its full time. The lower limit of 1000
    // microseconds keeps the range from shrinking to nothing if the run was very short.
    std::uniform_int_distribution<long> delay(0, std::max<long>(full_run.count(), 1000));
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Downloads downloads(random);
        testing::kill_child_after(QUELBY_CRASH_CHILD, downloads.arguments(),
                                  std::chrono::microseconds(delay(random)));
        // An early kill may leave no new track, so only the kept one is certain.
        EXPECT_GE(downloads.check(), 1u);
        // check() uses EXPECT only, so its failures aren't fatal and HasFatalFailure would miss
        // them.
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace quelby
