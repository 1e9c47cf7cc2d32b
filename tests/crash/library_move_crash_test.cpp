// A library move killed at any moment: the library that the preferences name
// still holds every track whole, no file under a final name in either folder
// is half-written, and every stored JSON file parses.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "helpers/child_program.h"
#include "helpers/temp_dir.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "storage/preferences.h"
#include "support/paths.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Library {
    TempDir root;
    fs::path app_data = root / "app";
    fs::path old_folder = app_data / "library";
    fs::path chosen = root / "chosen";
    // Every file that a complete library holds, with its bytes.
    std::map<std::string, std::string> files;

    explicit Library(std::mt19937& random) {
        fs::create_directories(old_folder);
        fs::create_directories(chosen);
        files[".quelby-library"] = std::string(library_marker_content);
        for (int i = 0; i < 6; ++i) {
            const std::string id = "movecrash0" + std::to_string(i);
            std::string audio(256 * 1024 * (i + 1) + i, '\0');
            for (auto& byte : audio) byte = static_cast<char>(random());
            files[id + ".mp3"] = audio;
            const Track track{id, "Song " + std::to_string(i), 120.0, audio.size(),
                              static_cast<std::uint64_t>(i + 1)};
            files[id + ".json"] = json::write_pretty(track_json(track)).value();
        }
        for (const auto& [name, bytes] : files) write_file(old_folder / name, bytes);
    }

    std::vector<std::string> move_arguments() const {
        return {"move", app_data.string(), chosen.string()};
    }

    // What a move, finished or not, must leave behind.
    void check() const {
        // The stored preferences parse and name one of the two folders.
        auto preferences = load_preferences(app_data);
        ASSERT_TRUE(preferences) << preferences.error();
        const bool switched = same_path(preferences->library_folder, chosen);
        if (!switched) {
            ASSERT_TRUE(same_path(preferences->library_folder, old_folder));
        }
        const fs::path current = switched ? chosen : old_folder;

        // That library lists every track, and holds each whole.
        auto entries = read_library_entries(current);
        ASSERT_TRUE(entries) << entries.error();
        EXPECT_EQ(entries->size(), 6u) << current;
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(fs::exists(current / name)) << current / name << " is lost";
        }
        // In both folders, a file under a final name is whole; anything else
        // is a temporary file of the move.
        for (const fs::path& folder : {old_folder, chosen}) {
            for (const auto& name : list_names(folder)) {
                const auto known = files.find(name);
                if (known == files.end()) {
                    EXPECT_TRUE(name.starts_with(".tmp") && name.size() == 10) << folder / name;
                    continue;
                }
                const std::string held = read_file(folder / name);
                EXPECT_TRUE(held == known->second)
                    << folder / name << " is not whole: " << held.size() << " of "
                    << known->second.size() << " bytes";
            }
        }
    }
};

TEST(LibraryMoveCrash, KilledAtAnyMomentLosesNoTrackAndLeavesNoHalfFile) {
    std::mt19937 random(20240612);
    std::chrono::microseconds full_run{0};
    {
        Library library(random);
        int status = 0;
        full_run = testing::time_child(QUELBY_CRASH_CHILD, library.move_arguments(), status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        library.check();
        EXPECT_EQ(list_names(library.old_folder), std::vector<std::string>{".quelby-library"});
    }
    std::uniform_int_distribution<long> delay(0, std::max<long>(full_run.count(), 1000));
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Library library(random);
        testing::kill_child_after(QUELBY_CRASH_CHILD, library.move_arguments(),
                                  std::chrono::microseconds(delay(random)));
        library.check();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace quelby
