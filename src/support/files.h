#pragma once
// Small file-system operations that report the system's error number, so
// that callers can tell "no such file" from other failures.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace quelby {

// The whole content of a file (links followed), or the errno of the failure;
// a folder gives EISDIR.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path);

// Creates `folder` and its missing parents with `mode` before the umask; an
// existing folder is fine, anything else in the way gives its errno.
std::expected<void, int> create_folders(const std::filesystem::path& folder, mode_t mode);

}  // namespace quelby
