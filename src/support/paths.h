#pragma once
// Paths are compared by components, never as text: repeated separators, a
// trailing separator and inner `.` components don't count; `..` stays a
// component of its own and no link is followed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quelby {

std::vector<std::string> path_components(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` starts with all the components of `folder` (a folder lies inside itself).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// `path` relative to `base` by components; fails with "prefix not found".
Result<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                           const std::filesystem::path& base);

// Every byte sequence that isn't valid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
inline std::string lossy_path_text(const std::filesystem::path& path) {
    return lossy_utf8(std::string_view(path.native()));
}
bool is_valid_utf8(std::string_view bytes);

// A path text holding a NUL names no file: every system call would read only
// the part before it, a different path from the one given.
inline bool contains_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The extension after the last dot of a file name; a name whose only dot is
// its first character has none.
std::string_view file_extension(std::string_view file_name);
std::string_view file_stem(std::string_view file_name);

}  // namespace quelby
