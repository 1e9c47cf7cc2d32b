#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quelby {

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            return std::unexpected(error);
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

std::expected<void, int> create_folders(const std::filesystem::path& folder, mode_t mode) {
    const std::string& text = folder.native();
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/') continue;
        const std::string prefix(text, 0, i);
        if (prefix.back() == '/') continue;
        if (mkdir(prefix.c_str(), mode) == 0) continue;
        const int error = errno;
        struct stat info;
        if (error == EEXIST && stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return std::unexpected(error);
    }
    return {};
}

}  // namespace quelby
