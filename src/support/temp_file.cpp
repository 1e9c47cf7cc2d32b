#include "support/temp_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "support/files.h"
#include "support/paths.h"
#include "support/quote.h"
#include "support/random.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// Enough attempts that a clash of six random characters never matters.
constexpr int create_attempts = 1 << 16;

fs::path random_temp_name(const fs::path& folder) {
    return folder / (".tmp" + random_alphanumeric(6));
}

}  // namespace

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0) {
        return 0;
    }
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;

    // No RENAME_NOREPLACE here (ext2 through old kernels, most FUSE file
    // systems): a hard link never replaces either.
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) != 0) {
            error = errno;
            unlink(to.c_str());
            return error;
        }
        return 0;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) return error;

    // Neither (FAT and exFAT have no links): look, then rename. Between the
    // two another writer could make the name, so this is only sound in
    // folders where nobody else writes while we hold the lock that covers
    // them (the player's folder under `Operations`, the library under
    // `LibraryAccess` for writing). Looking up the name asks the file system
    // itself, so a name differing only in case counts as taken where the
    // file system compares names without case.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

Result<TempFile> TempFile::create_in(const fs::path& folder) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        fs::path path = random_temp_name(folder);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile(std::move(path), fd);
        if (errno != EEXIST) return fail(last_system_error_text());
    }
    return fail(system_error_text(EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), kept_(other.kept_) {
    other.fd_ = -1;
    other.kept_ = true;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        kept_ = other.kept_;
        other.fd_ = -1;
        other.kept_ = true;
    }
    return *this;
}

TempFile::~TempFile() {
    remove();
}

void TempFile::close_fd() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

Status TempFile::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status TempFile::sync() {
    if (fsync(fd_) != 0) return fail(last_system_error_text());
    return {};
}

std::expected<void, int> TempFile::keep_as(const fs::path& target) {
    const int error = rename_no_replace(path_, target);
    if (error != 0) return std::unexpected(error);
    close_fd();
    kept_ = true;
    path_ = target;
    return sync_folder(target.parent_path());
}

std::expected<void, int> TempFile::keep_replacing(const fs::path& target) {
    if (rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(errno);
    close_fd();
    kept_ = true;
    path_ = target;
    return sync_folder(target.parent_path());
}

void TempFile::remove() {
    close_fd();
    if (!kept_ && !path_.empty()) unlink(path_.c_str());
    kept_ = true;
}

Result<TempFolder> TempFolder::create_in(const fs::path& parent) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        fs::path path = random_temp_name(parent);
        if (mkdir(path.c_str(), 0700) == 0) return TempFolder(std::move(path));
        // The message names the folder it tried, since callers pass it on alone.
        if (errno != EEXIST) {
            return fail(last_system_error_text() + " at path " +
                        quoted_literal(lossy_path_text(path)));
        }
    }
    return fail(system_error_text(EEXIST));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace quelby
