#pragma once
// Uniquely named temporary files and folders: `.tmp` followed by six random
// letters and digits, made in a given folder. A temporary file is removed when
// it goes out of scope unless it has been kept under its final name.

#include <expected>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace quelby {

// How a failed keep is introduced to the user: "failed to persist temporary
// file: " and the system error's text.
inline constexpr std::string_view persist_failure_lead = "failed to persist temporary file: ";

class TempFile {
  public:
    // Creates the file exclusively with permission bits 0600; the error is
    // the system error's text.
    static Result<TempFile> create_in(const std::filesystem::path& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

    // Writes all of `data`, retrying short writes; the system error's text on failure.
    Status write_all(std::string_view data);
    // Flushes data and metadata to the disk.
    Status sync();

    // Moves the file to `target` without replacing anything there, then syncs
    // the folder so that the name lasts. Fails with the errno (EEXIST when
    // `target` exists); when the move failed the file stays temporary and is
    // still removed later.
    std::expected<void, int> keep_as(const std::filesystem::path& target);

    // Moves the file to `target`, replacing whatever is there in one step,
    // then syncs the folder; the errno on failure, and when the move failed
    // the file stays temporary.
    std::expected<void, int> keep_replacing(const std::filesystem::path& target);

    // Removes the file now; errors are ignored.
    void remove();

  private:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void close_fd();

    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// A temporary folder that is removed with its content when it goes out of scope.
class TempFolder {
  public:
    static Result<TempFolder> create_in(const std::filesystem::path& parent);

    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Renames `from` to `to` unless `to` exists: renameat2 RENAME_NOREPLACE, or
// link and unlink where the file system lacks it, or where it has no links
// either (FAT, exFAT) a look for `to` followed by a plain rename, which is
// sound only while nobody else writes into that folder. Returns the errno.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quelby
