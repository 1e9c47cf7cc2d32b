// The snapshot's library work (listing the records in collection order and
// writing them into the reply) at 1,000, 10,000 and 30,000 tracks, against
// the floor of a plain loop that opens and reads each record file relative
// to the folder (`ratio`), and against the same loop opening each by its full
// path (`ratio_by_path`). All are timed in turns within each iteration, and
// the ratios are of their sums.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "generated_library.h"
#include "main/snapshot.h"

namespace {

namespace fs = std::filesystem;
using quelby::bench::video_id_for;

// A library folder as downloads leave it.
class Library {
  public:
    explicit Library(int count) : count_(count) {
        std::string pattern = (fs::temp_directory_path() / "quelby-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        fs::create_directory(folder_ / ".downloads");
        quelby::bench::write_library(folder_, count, [count](int n) {
            return quelby::Track{
                video_id_for(n),
                "Track number " + std::to_string(n) + " by Some Artist (Official Audio)",
                180.0 + n % 240 + 0.5, 4'000'000u + static_cast<unsigned>(n),
                static_cast<std::uint64_t>(count - n)};
        });
    }
    ~Library() { fs::remove_all(folder_); }
    const fs::path& folder() const { return folder_; }
    int count() const { return count_; }

  private:
    int count_;
    fs::path folder_;
};

const Library& library(int count) {
    static std::map<int, Library> made;
    return made.try_emplace(count, count).first->second;
}

// The floor: every record opened relative to the folder and read whole.
std::size_t read_each_record(const fs::path& folder) {
    std::size_t bytes = 0;
    DIR* dir = opendir(folder.c_str());
    const int dir_fd = dirfd(dir);
    char buffer[4096];
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(".json")) continue;
        const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(got);
        close(fd);
    }
    closedir(dir);
    return bytes;
}

// The floor as a first listing had it: each record opened by its full path.
std::size_t read_each_record_by_path(const fs::path& folder) {
    std::size_t bytes = 0;
    DIR* dir = opendir(folder.c_str());
    char buffer[4096];
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(".json")) continue;
        const int fd = open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(got);
        close(fd);
    }
    closedir(dir);
    return bytes;
}

// What the snapshot does with the library: list it and write the reply.
std::size_t list_and_reply(const fs::path& folder, int count) {
    auto tracks = quelby::read_library_entries(folder);
    if (!tracks || tracks->size() != static_cast<std::size_t>(count)) std::abort();
    quelby::Snapshot snapshot;
    snapshot.tracks = std::move(*tracks);
    auto reply = quelby::snapshot_reply(snapshot);
    if (!reply) std::abort();
    return reply->size();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SnapshotAgainstReadingEachRecord(benchmark::State& state) {
    const Library& made = library(static_cast<int>(state.range(0)));
    double floor_seconds = 0;
    double by_path_seconds = 0;
    double snapshot_seconds = 0;
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_each_record(made.folder()));
        floor_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_each_record_by_path(made.folder()));
        by_path_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        reply_bytes = list_and_reply(made.folder(), made.count());
        const double seconds = seconds_since(start);
        snapshot_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["read_each_ms"] = floor_seconds / iterations * 1e3;
    state.counters["snapshot_ms"] = snapshot_seconds / iterations * 1e3;
    state.counters["ratio"] = snapshot_seconds / floor_seconds;
    state.counters["ratio_by_path"] = snapshot_seconds / by_path_seconds;
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK(BM_SnapshotAgainstReadingEachRecord)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
