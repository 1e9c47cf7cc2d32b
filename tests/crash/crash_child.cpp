// Runs one operation the way its command body does, so that a test can kill
// it at any moment:
//   crash_child move APP_DATA FOLDER          moves the library into FOLDER
//   crash_child download TOOLS APP_DATA ID... downloads each id in turn
//   crash_child save KIND APP_DATA [FOLDER...] saves KIND (preferences,
//                                              details or pairing) over and
//                                              over, each time different
// Exit status 0 when everything succeeded, 1 with the message otherwise.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "downloads/download.h"
#include "metadata/music_details.h"
#include "player/pair_device.h"
#include "settings/save_preferences.h"
#include "storage/app_data.h"

namespace {

namespace fs = std::filesystem;

int failed(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// An 11-character video id made from `n`.
std::string video_id(unsigned n) {
    std::string id = "crash000000";
    for (std::size_t i = id.size(); n > 0 && i > 5; n /= 10)
        id[--i] = static_cast<char>('0' + n % 10);
    return id;
}

constexpr unsigned save_rounds = 100000;

quelby::Status save_once(const std::string& kind, const fs::path& app_data,
                         const std::vector<std::string>& folders, unsigned round) {
    if (kind == "preferences") {
        const std::uint16_t qualities[] = {128, 192, 320};
        auto saved = quelby::save_preferences_and_move_library(
            app_data,
            quelby::Preferences{qualities[round % 3], quelby::default_library_folder(app_data),
                                round % 2 == 0},
            false, std::nullopt);
        if (!saved) return quelby::fail(saved.error());
        return {};
    }
    if (kind == "details") {
        // Every round adds a key, so the file keeps growing.
        const quelby::Details details{"Song " + std::to_string(round) + std::string(200, 'x'),
                                      "Band",
                                      "Album",
                                      std::nullopt,
                                      "1999",
                                      "5b11f4ce-a62d-471e-81fc-a69a8278c7da",
                                      std::nullopt};
        auto saved = quelby::save_music_details(app_data, "library:" + video_id(round), details);
        if (!saved) return quelby::fail(saved.error());
        return {};
    }
    if (kind == "pairing" && !folders.empty()) {
        auto paired = quelby::pair_folder(app_data, folders[round % folders.size()]);
        if (!paired) return quelby::fail(paired.error());
        return {};
    }
    return quelby::fail("unknown kind " + kind);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "move") {
        auto moved = quelby::save_preferences_and_move_library(
            args[1], quelby::Preferences{192, args[2], true}, true, std::nullopt);
        return moved ? 0 : failed(moved.error());
    }
    if (args.size() >= 3 && args[0] == "download") {
        for (std::size_t i = 3; i < args.size(); ++i) {
            auto track = quelby::download_track_worker(args[1], args[2],
                                                       {args[i], "Title of " + args[i], 60.0},
                                                       std::chrono::milliseconds(1));
            if (!track) return failed(track.error());
        }
        return 0;
    }
    if (args.size() >= 3 && args[0] == "save") {
        const std::vector<std::string> folders(args.begin() + 3, args.end());
        for (unsigned round = 0; round < save_rounds; ++round) {
            if (auto saved = save_once(args[1], args[2], folders, round); !saved) {
                return failed(saved.error());
            }
        }
        return 0;
    }
    std::fputs(
        "usage: crash_child move APP_DATA FOLDER | download TOOLS APP_DATA ID... | save KIND "
        "APP_DATA [FOLDER...]\n",
        stderr);
    return 2;
}
