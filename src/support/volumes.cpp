#include "support/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <limits>

#include "support/files.h"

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

bool is_field_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next whitespace-separated field of `line`, advancing past it.
std::string_view next_field(std::string_view& line) {
    std::size_t start = 0;
    while (start < line.size() && is_field_space(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !is_field_space(line[end])) ++end;
    std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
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
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        const std::string_view source = next_field(line);
        const std::string_view mount = next_field(line);
        const std::string_view type = next_field(line);
        if (type.empty()) continue;

        MountEntry entry{std::string(source), fs::path(decode_mount_escapes(mount)),
                         std::string(type)};
        if (excluded(entry)) continue;
        const bool repeated = std::ranges::any_of(entries, [&](const MountEntry& seen) {
            return seen.source == entry.source && seen.type == entry.type &&
                   seen.mount_point == entry.mount_point;
        });
        if (!repeated) entries.push_back(std::move(entry));
    }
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
