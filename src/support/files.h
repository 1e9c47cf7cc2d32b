#pragma once
// Small file-system operations, and the one way we open and read what we find
// on disk: a FIFO, a device or a huge file is refused at once like a file that
// can't be read, never waited on or read without end.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quelby {

// Why a file couldn't be opened or read.
struct ReadFailure {
    enum class Kind { system, not_regular, too_large };
    Kind kind = Kind::system;
    int error = 0;     // errno of a failing call (Kind::system)
    std::string text;  // the system error's text, or one of the texts below
    bool missing() const { return kind == Kind::system && error == ENOENT; }
    bool too_large() const { return kind == Kind::too_large; }
};

template <class T>
using ReadResult = std::expected<T, ReadFailure>;

inline constexpr std::string_view not_regular_file_text = "not a regular file";
inline constexpr std::string_view file_too_large_text = "file too large";

// A stored JSON file of ours stays far below this; a larger one is refused
// before anything of it is read.
inline constexpr std::size_t max_stored_json_bytes = std::size_t{16} << 20;

enum class Links { follow, refuse };

// A regular file open for reading, with what fstat said about it. Closed
// when it goes out of scope.
class OpenFile {
  public:
    OpenFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    int fd() const { return fd_; }
    const struct stat& info() const { return info_; }
    std::uint64_t size() const { return static_cast<std::uint64_t>(info_.st_size); }

  private:
    int fd_ = -1;
    struct stat info_ {};
};

// Opens with O_NONBLOCK (so a FIFO can't block the open) and O_CLOEXEC, and
// judges the opened descriptor, not the name: a folder gives EISDIR, anything
// else that isn't a regular file `not_regular_file_text`. With Links::refuse
// a symbolic link at the last component counts as not a regular file.
ReadResult<OpenFile> open_regular_file(const std::filesystem::path& path,
                                       Links links = Links::follow);
// The same for `name` inside the folder open as `dir_fd`.
ReadResult<OpenFile> open_regular_file_at(int dir_fd, const char* name,
                                          Links links = Links::follow);

// The whole content of an opened file; more than `limit` bytes, by its size
// or by what the read yields, gives `file_too_large_text`.
ReadResult<std::string> read_whole(const OpenFile& file, std::size_t limit = max_stored_json_bytes);

// open_regular_file and read_whole in one.
ReadResult<std::string> read_file_bytes(const std::filesystem::path& path,
                                        std::size_t limit = max_stored_json_bytes,
                                        Links links = Links::follow);
ReadResult<std::string> read_file_bytes_at(int dir_fd, const char* name,
                                           std::size_t limit = max_stored_json_bytes,
                                           Links links = Links::follow);

// Creates `folder` and its missing parents with `mode` before the umask; an
// existing folder is fine, anything else in the way gives its errno.
std::expected<void, int> create_folders(const std::filesystem::path& folder, mode_t mode);

// Flushes the folder's entries to the disk: a name just made, renamed or
// removed in it survives a power cut only after this. Gives the errno.
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Renames `from` over `to`, replacing what is there, and syncs the folder of
// `to`. Gives the errno of whichever step failed.
std::expected<void, int> rename_synced(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Tests watch the folder syncs through this; the program installs nothing.
using FolderSyncObserver = void (*)(const std::filesystem::path& folder);
void observe_folder_syncs(FolderSyncObserver observer);

}  // namespace quelby
