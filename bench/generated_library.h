#pragma once
// Libraries of made-up tracks for the benchmarks, written as downloads leave
// them: a record and a small MP3 stand-in for each.

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/library.h"
#include "support/json_writer.h"

namespace quelby::bench {

// A distinct video id of eleven letters for each n.
inline std::string video_id_for(int n) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id(11, 'A');
    for (int i = 10; i >= 0 && n > 0; --i, n /= 64)
        id[static_cast<std::size_t>(i)] = alphabet[n % 64];
    return id;
}

// Marks `folder` as a library, then `make_track(n)` for n below `count`
// gives each track to write.
template <typename MakeTrack>
void write_library(const std::filesystem::path& folder, int count, MakeTrack make_track) {
    std::ofstream(folder / ".quelby-library") << "Quelby library v1\n";
    for (int n = 0; n < count; ++n) {
        const Track track = make_track(n);
        std::ofstream(track_record_path(folder, track.id))
            << json::write_pretty(track_json(track)).value();
        std::ofstream(track_audio_path(folder, track.id)) << "ID3";
    }
}

}  // namespace quelby::bench
