#pragma once
// The set-up of the tests that send tracks to the player: a computer library
// as a first start makes it, tracks put in it, and a card paired at its
// Music folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "helpers/commands.h"
#include "player/pairing.h"
#include "storage/library.h"
#include "support/result.h"

namespace quelby::testing {

struct TestLibrary : TestApp {
    TestLibrary();

    // Pairs the folder Music, made at the root of `mount`, and keeps the
    // saved pairing in `pairing`; the pairing's error when it fails.
    Status pair_music_at(const std::filesystem::path& mount);
    // Puts a track's audio and its record in the library; the record's
    // writing error when it fails.
    Status store_track(const Track& track, std::string_view audio) const;

    std::filesystem::path app_data;
    std::filesystem::path library;
    Pairing pairing;
};

// `size` bytes that differ from seed to seed and are the same on every run.
std::string track_bytes(std::size_t size, unsigned seed);

}  // namespace quelby::testing
