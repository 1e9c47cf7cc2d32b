#include "support/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "support/system_error.h"

namespace quelby {

namespace {

std::atomic<FolderSyncObserver> folder_sync_observer{nullptr};

ReadFailure system_failure(int error) {
    return ReadFailure{ReadFailure::Kind::system, error, system_error_text(error)};
}

ReadFailure not_regular() {
    return ReadFailure{ReadFailure::Kind::not_regular, 0, std::string(not_regular_file_text)};
}

ReadFailure too_large() {
    return ReadFailure{ReadFailure::Kind::too_large, 0, std::string(file_too_large_text)};
}

// Judges what `open` gave: only a regular file goes on.
ReadResult<OpenFile> checked_open(int fd, Links links) {
    if (fd < 0) {
        // O_NOFOLLOW refuses a link at the last component with ELOOP; sockets
        // and devices without a driver answer ENXIO or ENODEV, which a
        // regular file never does.
        if ((errno == ELOOP && links == Links::refuse) || errno == ENXIO || errno == ENODEV) {
            return std::unexpected(not_regular());
        }
        return std::unexpected(system_failure(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return std::unexpected(system_failure(error));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        // A folder keeps the system's own answer for reading one.
        if (S_ISDIR(info.st_mode)) return std::unexpected(system_failure(EISDIR));
        return std::unexpected(not_regular());
    }
    return OpenFile(fd, info);
}

int open_flags(Links links) {
    return O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
}

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), info_(other.info_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        info_ = other.info_;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) close(fd_);
}

ReadResult<OpenFile> open_regular_file(const std::filesystem::path& path, Links links) {
    return checked_open(open(path.c_str(), open_flags(links)), links);
}

ReadResult<OpenFile> open_regular_file_at(int dir_fd, const char* name, Links links) {
    return checked_open(openat(dir_fd, name, open_flags(links)), links);
}

ReadResult<std::string> read_whole(const OpenFile& file, std::size_t limit) {
    if (file.size() > limit) return std::unexpected(too_large());
    std::string content;
    // The size is only a hint: files under /proc report 0, and a file may grow.
    content.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    while (true) {
        const ssize_t got = read(file.fd(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_failure(errno));
        }
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > limit - content.size()) {
            return std::unexpected(too_large());
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // A regular file gives less than asked only at its end: a short read
        // that ends where fstat put the end has read it all, and asking again
        // would only hear so. (A file grown since gives more and is read on.)
        if (content.size() == file.size() && static_cast<std::size_t>(got) < sizeof buffer) break;
    }
    return content;
}

ReadResult<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t limit,
                                        Links links) {
    auto file = open_regular_file(path, links);
    if (!file) return std::unexpected(std::move(file.error()));
    return read_whole(*file, limit);
}

ReadResult<std::string> read_file_bytes_at(int dir_fd, const char* name, std::size_t limit,
                                           Links links) {
    auto file = open_regular_file_at(dir_fd, name, links);
    if (!file) return std::unexpected(std::move(file.error()));
    return read_whole(*file, limit);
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

std::expected<void, int> sync_folder(const std::filesystem::path& folder) {
    const std::filesystem::path& target = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    int error = 0;
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that can't sync a folder (EINVAL) has nothing to offer here.
        if (errno != EINVAL) error = errno;
        break;
    }
    close(fd);
    if (error != 0) return std::unexpected(error);
    if (const FolderSyncObserver observer = folder_sync_observer.load()) observer(target);
    return {};
}

std::expected<void, int> rename_synced(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    if (rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    return sync_folder(to.parent_path());
}

void observe_folder_syncs(FolderSyncObserver observer) {
    folder_sync_observer.store(observer);
}

}  // namespace quelby
