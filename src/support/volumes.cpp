#include "support/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "support/files.h"
#include "support/paths.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 18> excluded_types = {
    "nfs",    "nfs4",    "cifs",     "proc",     "sysfs",     "tmpfs",
    "rootfs", "cgroup",  "cgroup2",  "pstore",   "devpts",    "mqueue",
    "autofs", "iso9660", "devtmpfs", "squashfs", "hugetlbfs", "rpc_pipefs",
};

bool excluded(const MountEntry& entry) {
    if (std::ranges::find(excluded_types, entry.type) != excluded_types.end()) return true;
    const std::string& mount = entry.mount_point.native();
    if (mount.starts_with("/sys") || mount.starts_with("/proc")) return true;
    if (mount.starts_with("/run") && !mount.starts_with("/run/media")) return true;
    return entry.source.starts_with("sunrpc");
}

// One text for every spelling of a path, by its components.
std::string path_key(const fs::path& path) {
    std::string key;
    for (const std::string& part : path_components(path)) key += part + '/';
    return key;
}

// The next field of `line`, advancing past it and its separator. The kernel
// separates fields by one space and escapes the spaces, tabs and line feeds
// inside them, but not other control characters, which belong to the field.
std::string_view next_field(std::string_view& line) {
    const std::size_t end = line.find(' ');
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return field;
}

}  // namespace

std::uint64_t block_bytes(std::uint64_t blocks, std::uint64_t fragment_size) {
    std::uint64_t product;
    if (__builtin_mul_overflow(blocks, fragment_size, &product)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return product;
}

std::string decode_mount_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i >= 4) {
            const std::string_view code = text.substr(i + 1, 3);
            char decoded = 0;
            if (code == "134")
                decoded = '\\';
            else if (code == "040")
                decoded = ' ';
            else if (code == "011")
                decoded = '\t';
            else if (code == "012")
                decoded = '\n';
            if (decoded != 0) {
                out.push_back(decoded);
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<MountEntry> parse_mounts_table(std::string_view text) {
    std::vector<MountEntry> all;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        const std::string_view source = next_field(line);
        const std::string_view mount = next_field(line);
        const std::string_view type = next_field(line);
        if (source.empty() || mount.empty() || type.empty()) continue;
        all.push_back(MountEntry{std::string(source), fs::path(decode_mount_escapes(mount)),
                                 std::string(type)});
    }

    // Of file systems mounted on one path only the last is reachable there;
    // the ones beneath it would read its files as their own. This holds for
    // the excluded types too: a memory file system mounted over a card hides
    // the card.
    std::vector<MountEntry> entries;
    std::unordered_set<std::string> covered;
    for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
        if (!covered.insert(path_key(entry->mount_point)).second) continue;
        if (!excluded(*entry)) entries.push_back(std::move(*entry));
    }
    std::ranges::reverse(entries);
    return entries;
}

std::vector<Volume> list_volumes(const fs::path& table) {
    auto text = read_file_bytes(table);
    if (!text) return {};
    std::vector<Volume> volumes;
    for (MountEntry& entry : parse_mounts_table(*text)) {
        Volume volume{std::move(entry.mount_point), std::move(entry.source), 0, 0};
        struct statvfs stats {};
        if (statvfs(volume.mount_point.c_str(), &stats) == 0) {
            volume.total_bytes = block_bytes(stats.f_blocks, stats.f_frsize);
            if (volume.total_bytes != 0) {
                volume.available_bytes = block_bytes(stats.f_bavail, stats.f_frsize);
            }
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

}  // namespace quelby
