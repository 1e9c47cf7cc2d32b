#include "player/pairing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/files.h"
#include "support/json_reader.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

const std::array<json::Field<Pairing>, 2> pairing_fields = {
    json::field("id", &Pairing::id),
    json::field("folder", &Pairing::folder),
};

// Reads at most `limit` bytes of an open file; nothing on a read failure.
std::optional<std::string> read_limited(int fd, std::size_t limit) {
    std::string content(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t got = read(fd, content.data() + filled, limit - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace

Result<Pairing> parse_pairing_json(std::string_view bytes) {
    return json::read_record_text<Pairing>(bytes, "struct Pairing", pairing_fields);
}

json::Json pairing_json(const Pairing& pairing) {
    json::Json out = json::Json::object();
    out["id"] = pairing.id;
    out["folder"] = pairing.folder;
    return out;
}

Result<std::optional<Pairing>> load_saved_pairing(const fs::path& app_data) {
    auto content = read_file_bytes(app_data / saved_pairing_name);
    if (!content) {
        if (content.error() == ENOENT) return std::optional<Pairing>();
        return fail(system_error_text(content.error()));
    }
    auto pairing = parse_pairing_json(*content);
    if (!pairing) return fail("Cannot read saved player: " + pairing.error());
    return std::optional<Pairing>(std::move(*pairing));
}

std::optional<Pairing> read_volume_marker(const fs::path& mount_point) {
    const fs::path marker = mount_point / volume_marker_name;
    // O_NOFOLLOW refuses a link at the marker's name; the size and type are
    // then judged on the very file that is read.
    const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> content;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) <= max_marker_bytes) {
        // One byte more than allowed shows a file that grew since fstat.
        content = read_limited(fd, max_marker_bytes + 1);
    }
    close(fd);
    if (!content || content->size() > max_marker_bytes) return std::nullopt;
    auto pairing = parse_pairing_json(*content);
    if (!pairing) return std::nullopt;
    return std::move(*pairing);
}

}  // namespace quelby
