/*
 * Prepares a library folder, a pairing and stored tracks for transfer tests, and generates
 * repeatable audio bytes. The constructor resolves the library from `app_data`, so that member
 * must stay declared first.
 */
#include "helpers/test_library.h"

#include <cstdint>

#include "helpers/temp_dir.h"
#include "player/pair_device.h"
#include "storage/app_data.h"

namespace quelby::testing {

namespace fs = std::filesystem;

TestLibrary::TestLibrary()
    : app_data(app_data_dir(app).value()), library(resolve_library_folder(app_data).value()) {}

Status TestLibrary::pair_music_at(const fs::path& mount) {
    fs::create_directories(mount / "Music");
    auto device = pair_folder(app_data, (mount / "Music").string());
    if (!device) return fail(device.error());
    pairing = load_saved_pairing(app_data).value().value();
    return {};
}

Status TestLibrary::store_track(const Track& track, std::string_view audio) const {
    write_file(track_audio_path(library, track.id), audio);
    return write_json_atomic(track_record_path(library, track.id), track_json(track));
}

// Steps a 32-bit generator that wraps on overflow and takes its top byte, as the low bits repeat
// soon. Seed 0 starts at state 1, steps to 1015568748 and gives 60 first.
std::string track_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace quelby::testing
