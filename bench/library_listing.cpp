// Listing a library of 10,000 tracks against the floor of merely reading the
// same 10,000 record files: the listing adds parsing, the id check and the
// MP3 check on top of the reads.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/library.h"
#include "support/files.h"
#include "support/json_writer.h"

namespace {

namespace fs = std::filesystem;

// The same number sizes the folder, checks the listing's result and scales the throughput, so the
// three cannot drift apart.
constexpr int track_count = 10000;

// Writes n in base 64 from the last letter backwards, leaving unused leading places as 'A'. For 65
// the remainders are 1 and 1, giving "AAAAAAAAABB"; 0 gives eleven 'A's.
std::string video_id_for(int n) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id(11, 'A');
    for (int i = 10; i >= 0 && n > 0; --i, n /= 64)
        id[static_cast<std::size_t>(i)] = alphabet[n % 64];
    return id;
}

// A library folder as downloads leave it, made once for every benchmark.
class Library {
  public:
    Library() {
        std::string pattern = (fs::temp_directory_path() / "quelby-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern must be a writable string and is
        // copied to folder_ only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        std::ofstream(folder_ / ".quelby-library") << "Quelby library v1\n";
        fs::create_directory(folder_ / ".downloads");
        for (int n = 0; n < track_count; ++n) {
            // Durations cycle from 180.5 to 419.5, while the last field falls from 10,000 to 1 as
            // n rises, opposite to the order of creation.
            const quelby::Track track{
                video_id_for(n),
                "Track number " + std::to_string(n) + " by Some Artist (Official Audio)",
                180.0 + n % 240 + 0.5, 4'000'000u + static_cast<unsigned>(n),
                static_cast<std::uint64_t>(track_count - n)};
            // The temporary stream closes at the end of the statement, so each record is flushed
            // before the next file is opened.
            std::ofstream(quelby::track_record_path(folder_, track.id))
                << quelby::json::write_pretty(quelby::track_json(track)).value();
            std::ofstream(quelby::track_audio_path(folder_, track.id)) << "ID3";
        }
    }
    ~Library() { fs::remove_all(folder_); }
    const fs::path& folder() const { return folder_; }

  private:
    fs::path folder_;
};

// The first call builds the folder. Both benchmarks call this before their timed loops, so that
// cost stays out of the results; the static's destructor removes the folder at normal exit.
const Library& library() {
    static const Library instance;
    return instance;
}

void BM_ReadRecordFilesOnly(benchmark::State& state) {
    const fs::path& folder = library().folder();
    for (auto _ : state) {
        std::size_t bytes = 0;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir)) {
            // This view points into the directory entry, so it is used up before the next readdir
            // call.
            const std::string_view name = entry->d_name;
            if (!name.ends_with(".json")) continue;
            bytes += quelby::read_file_bytes(folder / name).value().size();
        }
        closedir(dir);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * track_count);
}
BENCHMARK(BM_ReadRecordFilesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadLibraryEntries(benchmark::State& state) {
    const fs::path& folder = library().folder();
    for (auto _ : state) {
        auto tracks = quelby::read_library_entries(folder);
        // A short listing would look falsely fast, so the size must match; a failed result is
        // caught before it is dereferenced.
        if (!tracks || tracks->size() != track_count) {
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(tracks->data());
    }
    state.SetItemsProcessed(state.iterations() * track_count);
}
BENCHMARK(BM_ReadLibraryEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
