// The real program under Xvfb, left idle with its 3 s poll: a library of
// 10,000 tracks against the same program with an empty library. Reported:
// the summed PSS of the program and every process under it (the web view's
// processes) for both, with their ratio, and the CPU share of the native
// process and of the web processes with the full library, with their ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_library.h"
#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"

namespace {

namespace fs = std::filesystem;
using quelby::bench::video_id_for;
using quelby::testing::Child;
using quelby::testing::DesktopSession;
using quelby::testing::TempDir;

constexpr int full_library = 10000;

double setting_seconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::atof(text);
}

// The default library inside the data folder the program will use.
void fill_library(const fs::path& home, int count) {
    const fs::path folder = home / "data/com.quelby.desktop/library";
    fs::create_directories(folder);
    quelby::bench::write_library(folder, count, [](int n) {
        return quelby::Track{video_id_for(n),
                             "Track number " + std::to_string(n) + " by Some Artist",
                             180.0 + n % 240, 4'000'000u + static_cast<unsigned>(n),
                             static_cast<std::uint64_t>(n + 1)};
    });
}

// The fields of /proc/<pid>/stat after the program's name, from the state
// (field 3) on; empty when the process is gone.
std::vector<std::string> stat_fields(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

long parent_of(long pid) {
    const auto fields = stat_fields(pid);
    return fields.size() < 2 ? 0 : std::stol(fields[1]);
}

// The program and every process started under it.
std::set<long> process_tree(long root) {
    std::map<long, long> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(name);
        parents[pid] = parent_of(pid);
    }
    std::set<long> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (tree.contains(parent) && tree.insert(pid).second) grew = true;
        }
    }
    return tree;
}

// User and system time in clock ticks.
double cpu_ticks(long pid) {
    const auto fields = stat_fields(pid);
    // utime and stime are fields 14 and 15 of the line.
    if (fields.size() < 13) return 0;
    return std::stod(fields[11]) + std::stod(fields[12]);
}

double pss_kib(long pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss:")) return std::stod(line.substr(4));
    }
    return 0;
}

struct Idle {
    double pss_mib = 0;
    double native_cpu_percent = 0;
    double web_cpu_percent = 0;
    std::size_t processes = 0;
};

// Starts the program on a library of `count` tracks, waits for it to settle,
// then watches it idle.
std::optional<Idle> watch_idle(int count) {
    TempDir home;
    fill_library(home.path(), count);
    DesktopSession desktop(home.path());
    if (!desktop.ready()) return std::nullopt;
    Child program(desktop.launcher(), {QUELBY_PROGRAM});
    const long root = program.pid();
    if (root == 0) return std::nullopt;

    std::this_thread::sleep_for(
        std::chrono::duration<double>(setting_seconds("QUELBY_IDLE_SETTLE_S", 20)));
    const std::set<long> tree = process_tree(root);
    std::map<long, double> before;
    for (long pid : tree) before[pid] = cpu_ticks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(
        std::chrono::duration<double>(setting_seconds("QUELBY_IDLE_WATCH_S", 30)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Idle idle;
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    double native = 0;
    double web = 0;
    for (long pid : tree) {
        const double used = cpu_ticks(pid) - before[pid];
        (pid == root ? native : web) += used;
        idle.pss_mib += pss_kib(pid) / 1024;
    }
    if (program.exit_status()) return std::nullopt;
    idle.native_cpu_percent = native / ticks_per_second / seconds * 100;
    idle.web_cpu_percent = web / ticks_per_second / seconds * 100;
    idle.processes = tree.size();
    return idle;
}

void BM_IdleFullLibraryAgainstEmpty(benchmark::State& state) {
    if (auto missing = DesktopSession::missing_programs()) {
        state.SkipWithError(missing->c_str());
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        auto empty = watch_idle(0);
        auto full = watch_idle(full_library);
        if (!empty || !full) {
            state.SkipWithError("the program did not start or ended by itself");
            break;
        }
        state.counters["empty_pss_MiB"] = empty->pss_mib;
        state.counters["full_pss_MiB"] = full->pss_mib;
        state.counters["pss_ratio"] = full->pss_mib / empty->pss_mib;
        state.counters["empty_native_cpu_pct"] = empty->native_cpu_percent;
        state.counters["empty_web_cpu_pct"] = empty->web_cpu_percent;
        state.counters["full_native_cpu_pct"] = full->native_cpu_percent;
        state.counters["full_web_cpu_pct"] = full->web_cpu_percent;
        state.counters["web_to_native_cpu"] = full->web_cpu_percent / full->native_cpu_percent;
        state.counters["processes"] = static_cast<double>(full->processes);
    }
}
BENCHMARK(BM_IdleFullLibraryAgainstEmpty)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
