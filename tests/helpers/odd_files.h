#pragma once
// Files that are not what their names promise (FIFOs, devices, huge files),
// and a way to run a call that might block on them so that a hang fails its
// test instead of stopping the suite.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelby::testing {

enum class OddFile {
    fifo,          // a named pipe that nobody writes
    link_to_zero,  // a symbolic link to /dev/zero, endless if read
    huge,          // a sparse regular file beyond the stored-file limit
};

inline const std::vector<OddFile> all_odd_files = {OddFile::fifo, OddFile::link_to_zero,
                                                   OddFile::huge};

// Makes `path` such a file; its folder must exist.
void make_odd_file(const std::filesystem::path& path, OddFile kind);

std::string odd_file_name(OddFile kind);

// Runs `body` in a child process and answers the text it returned, or nothing
// when it gave no answer within `limit`; the child is killed then. A body that
// ends the child abnormally answers "ended without an answer".
std::optional<std::string> answer_within(std::chrono::seconds limit,
                                         const std::function<std::string()>& body);

// How long a call that must not block may take before it counts as a hang;
// far above anything a working call needs.
inline constexpr std::chrono::seconds hang_limit{20};

}  // namespace quelby::testing
