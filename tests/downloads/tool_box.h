#pragma once
// Stand-ins for the media tools: a temporary resource folder whose `bin`
// holds small scripts. The yt-dlp stand-in records every argument vector it
// receives and then runs the behaviour the test gave for that call.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"

namespace quelby::testing {

class ToolBox {
  public:
    ToolBox() {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(state());
    }

    const std::filesystem::path& resources() const { return root_.path(); }
    std::filesystem::path bin() const { return root_ / "bin"; }
    std::filesystem::path state() const { return root_ / "state"; }

    // A script tool in `bin`.
    void install(const std::string& name, const std::string& body) {
        const auto path = bin() / name;
        write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }

    // The yt-dlp stand-in; `behaviours[i]` is the shell text run for call i + 1,
    // in the folder yt-dlp was started in, with $out set to the --output value
    // and $quality to the --audio-quality value.
    void install_ytdlp(const std::vector<std::string>& behaviours) {
        for (std::size_t i = 0; i < behaviours.size(); ++i) {
            write_file(state() / ("behaviour-" + std::to_string(i + 1)), behaviours[i] + "\n");
        }
        install("yt-dlp",
                "state='" + state().string() +
                    "'\n"
                    "n=1\n"
                    "while [ -e \"$state/received-$n\" ]; do n=$((n + 1)); done\n"
                    "printf '%s\\0' \"$0\" \"$@\" > \"$state/received-$n\"\n"
                    "printf '%s' \"$PWD\" > \"$state/folder-$n\"\n"
                    "out=; quality=; location=; prev=\n"
                    "for a in \"$@\"; do\n"
                    "  case \"$prev\" in\n"
                    "    --output) out=$(printf '%s' \"$a\" | sed 's/%%/%/g') ;;\n"
                    "    --audio-quality) quality=$a ;;\n"
                    "    --ffmpeg-location) location=$a ;;\n"
                    "  esac\n"
                    "  prev=$a\n"
                    "done\n"
                    "[ -e \"$state/behaviour-$n\" ] || { echo \"unexpected call $n\" >&2; "
                    "exit 97; }\n"
                    ". \"$state/behaviour-$n\"\n");
    }

    // Drops the recorded calls and behaviours.
    void forget_calls() {
        std::filesystem::remove_all(state());
        std::filesystem::create_directories(state());
    }

    // Regular files that are never run.
    void install_placeholder(const std::string& name) { install(name, "exit 0\n"); }

    void link_real(const std::string& name, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, bin() / name);
    }

    // The argument vectors yt-dlp received, one per call, program path first.
    std::vector<std::vector<std::string>> ytdlp_calls() const {
        std::vector<std::vector<std::string>> calls;
        for (int n = 1;; ++n) {
            const auto path = state() / ("received-" + std::to_string(n));
            if (!std::filesystem::exists(path)) break;
            std::vector<std::string> call;
            std::string current;
            for (char c : read_file(path)) {
                if (c == '\0') {
                    call.push_back(current);
                    current.clear();
                } else {
                    current += c;
                }
            }
            calls.push_back(call);
        }
        return calls;
    }

    // The working folder of each yt-dlp call.
    std::vector<std::string> ytdlp_folders() const {
        std::vector<std::string> folders;
        for (int n = 1;; ++n) {
            const auto path = state() / ("folder-" + std::to_string(n));
            if (!std::filesystem::exists(path)) break;
            folders.push_back(read_file(path));
        }
        return folders;
    }

  private:
    TempDir root_;
};

// The eleven arguments every yt-dlp run starts with, after its path.
inline std::vector<std::string> ytdlp_base_arguments(const std::filesystem::path& bin) {
    return {(bin / "yt-dlp").string(),
            "--ignore-config",
            "--no-update",
            "--no-cache-dir",
            "--socket-timeout",
            "30",
            "--retries",
            "3",
            "--extractor-retries",
            "3",
            "--js-runtimes",
            "deno:" + (bin / "deno").string()};
}

}  // namespace quelby::testing
