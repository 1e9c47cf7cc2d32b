// Choosing which library tracks a transfer sends, with every one of 10,000
// tracks requested, against the floor of one loop over the entries with a
// hash set of the ids. Both are timed in turns; the ratio is of their sums.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "player/transfer.h"

namespace {

constexpr int track_count = 10000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SelectAllAgainstHashSetLoop(benchmark::State& state) {
    std::vector<quelby::Track> entries;
    std::vector<std::string> ids;
    for (int n = 0; n < track_count; ++n) {
        std::string id = std::to_string(1'000'000'000 + n) + "x";
        entries.push_back({id, "Title", 200.0, 4'000'000, static_cast<std::uint64_t>(n + 1)});
        ids.push_back(std::move(id));
    }
    // The page sends them in the order they were ticked.
    std::reverse(ids.begin(), ids.end());

    double floor_seconds = 0;
    double select_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
        std::vector<const quelby::Track*> chosen;
        for (const quelby::Track& entry : entries) {
            if (wanted.contains(entry.id)) chosen.push_back(&entry);
        }
        benchmark::DoNotOptimize(chosen.data());
        floor_seconds += seconds_since(start);

        start = std::chrono::steady_clock::now();
        auto selection = quelby::select_tracks(entries, ids);
        const double seconds = seconds_since(start);
        if (!selection || selection->size() != entries.size()) std::abort();
        benchmark::DoNotOptimize(selection->data());
        select_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["hash_set_loop_ms"] = floor_seconds / iterations * 1e3;
    state.counters["select_ms"] = select_seconds / iterations * 1e3;
    state.counters["ratio"] = select_seconds / floor_seconds;
}
BENCHMARK(BM_SelectAllAgainstHashSetLoop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
