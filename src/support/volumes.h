#pragma once
// The mounted file systems, as the system's table of mounts lists them, with
// their space figures. Network, memory and pseudo file systems are left out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quelby {

// One line of the table of mounts that survived the filters.
struct MountEntry {
    std::string source;
    std::filesystem::path mount_point;  // escapes decoded
    std::string type;
};

struct Volume {
    std::filesystem::path mount_point;
    // The mounted source, e.g. the device path under /dev.
    std::string name;
    // Space an unprivileged user may fill (f_bavail * f_frsize), saturating.
    std::uint64_t available_bytes = 0;
    // f_blocks * f_frsize, saturating.
    std::uint64_t total_bytes = 0;
};

inline constexpr std::string_view system_mounts_table = "/proc/mounts";

// Decodes the octal escapes the kernel writes for a backslash, space, tab
// and line feed ("\134", "\040", "\011", "\012"); other text is kept as is.
std::string decode_mount_escapes(std::string_view text);

// The entries of a table of mounts in its order, excluded file systems
// dropped. Of several file systems mounted on one path only the last one,
// the one reachable there, is kept (a repeated line is one entry).
std::vector<MountEntry> parse_mounts_table(std::string_view text);

// blocks * fragment size, or the largest value when that doesn't fit.
std::uint64_t block_bytes(std::uint64_t blocks, std::uint64_t fragment_size);

// A fresh list from `table`; an unreadable table lists nothing. File systems
// whose statistics can't be read, or whose size is zero, get zero sizes.
std::vector<Volume> list_volumes(const std::filesystem::path& table = system_mounts_table);

}  // namespace quelby
