// Sending 512 MiB of tracks to a loop-mounted volume, against the floor of
// `cp` followed by `sync -f` (that volume alone) of the same files to a fresh
// copy of that volume, over several iterations with both emptied in between;
// and the file identity check against `cmp` on two 512 MiB files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "helpers/test_library.h"
#include "player/file_identity.h"
#include "player/transfer.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using quelby::testing::LoopVolume;
using quelby::testing::TempDir;

constexpr std::uint64_t mib = 1 << 20;
constexpr int track_count = 8;
constexpr std::uint64_t track_bytes = 64 * mib;  // 512 MiB in all

void write_random_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(mib / 8);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::uint64_t done = 0; done < size; done += mib) {
        for (auto& word : block) word = random();
        if (write(fd, block.data(), mib) != static_cast<ssize_t>(mib)) std::abort();
    }
    close(fd);
}

bool run(std::string program, std::vector<std::string> arguments) {
    auto output = quelby::run_process({std::move(program), std::move(arguments), {}});
    return output && output->status.success();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransferAgainstCpAndSync(benchmark::State& state) {
    quelby::testing::TestLibrary test;

    // Direct I/O keeps the image file's own page cache out of the way, so a sync
    // costs what it would on a card.
    auto made = LoopVolume::create(640 * mib, true);
    if (!made) {
        state.SkipWithError(("no loop-mounted volume: " + made.error()).c_str());
        for (auto _ : state) {
        }
        return;
    }
    auto player = std::move(*made);
    if (!test.pair_music_at(player->mount_point())) std::abort();

    // The fresh copy for `cp` is taken before any track is on the volume.
    if (!player->unmount()) std::abort();
    auto floor_volume = LoopVolume::copy_of(*player).value();
    if (!player->mount()) std::abort();
    // Without its marker the copy is not taken for a second player.
    fs::remove(floor_volume->mount_point() / ".quelby-device.json");

    std::vector<std::string> ids;
    std::vector<std::string> sources;
    for (int i = 0; i < track_count; ++i) {
        const std::string id = "benchtrack" + std::to_string(i);
        write_random_file(quelby::track_audio_path(test.library, id), track_bytes, i);
        const quelby::Track track{id, "Bench " + std::to_string(i), 240.0, track_bytes,
                                  static_cast<std::uint64_t>(i + 1)};
        if (!quelby::write_json_atomic(quelby::track_record_path(test.library, id),
                                       quelby::track_json(track))) {
            std::abort();
        }
        ids.push_back(id);
        sources.push_back(quelby::track_audio_path(test.library, id).string());
    }
    sync();  // the sources' own write-back must not land in either measurement

    const fs::path player_music = player->mount_point() / "Music";
    const fs::path floor_music = floor_volume->mount_point() / "Music";
    fs::create_directories(floor_music);
    // Each iteration starts from empty music folders whose removal is on disk.
    const auto empty_both = [&] {
        for (const fs::path& music : {player_music, floor_music}) {
            for (const auto& entry : fs::directory_iterator(music)) fs::remove(entry.path());
            if (!run("sync", {"-f", music.string()})) std::abort();
        }
    };

    double transfer_seconds = 0;
    double floor_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        empty_both();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> cp_arguments = sources;
        cp_arguments.push_back(floor_music.string());
        if (!run("cp", cp_arguments) || !run("sync", {"-f", floor_music.string()})) std::abort();
        floor_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        auto result = quelby::transfer_to_player(test.app_data, test.pairing, ids);
        const double seconds = seconds_since(start);
        transfer_seconds += seconds;
        if (!result || result->copied != track_count) {
            state.SkipWithError(result ? "not every track was copied" : result.error().c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    transfer_seconds /= iterations;
    floor_seconds /= iterations;
    const double total_mib = static_cast<double>(track_count * track_bytes) / mib;
    state.counters["transfer_s"] = transfer_seconds;
    state.counters["cp_sync_s"] = floor_seconds;
    state.counters["ratio"] = transfer_seconds / floor_seconds;
    state.counters["transfer_MiB_per_s"] = total_mib / transfer_seconds;
    state.counters["cp_sync_MiB_per_s"] = total_mib / floor_seconds;
}
BENCHMARK(BM_TransferAgainstCpAndSync)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FilesIdenticalAgainstCmp(benchmark::State& state) {
    TempDir dir;
    const fs::path a = dir / "a.mp3";
    const fs::path b = dir / "b.mp3";
    write_random_file(a, 512 * mib, 7);
    write_random_file(b, 512 * mib, 7);
    // Both measurements read from the page cache.
    if (!run("cmp", {a.string(), b.string()})) std::abort();

    double identical_seconds = 0;
    double cmp_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!run("cmp", {a.string(), b.string()})) std::abort();
        cmp_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        auto same = quelby::files_identical(a, b);
        const double seconds = seconds_since(start);
        identical_seconds += seconds;
        if (!same || !*same) std::abort();
        state.SetIterationTime(seconds);
    }
    identical_seconds /= static_cast<double>(state.iterations());
    cmp_seconds /= static_cast<double>(state.iterations());
    state.counters["files_identical_s"] = identical_seconds;
    state.counters["cmp_s"] = cmp_seconds;
    state.counters["ratio"] = identical_seconds / cmp_seconds;
}
BENCHMARK(BM_FilesIdenticalAgainstCmp)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
