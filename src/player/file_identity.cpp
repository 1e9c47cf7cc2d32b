/*
 * Compares two files in stages, cheapest first: type and length by name, then the lengths of the
 * opened files, then their contents chunk by chunk. Each read of the source decides how many bytes
 * `read_exact` fetches from the destination, which keeps both buffers at the same offset. A false
 * result means the files differ; a failure means they could not be compared.
 */
#include "player/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunk_bytes = 65536;

// Reads exactly `size` bytes, repeating short and interrupted reads.
Status read_exact(int fd, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // A read may return less than asked: after 60 of 100 bytes the next one asks for 40 and
        // stores them from offset 60.
        const ssize_t got = read(fd, buffer + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        // The file ended before the buffer was full, so it is now shorter than the length checked
        // earlier.
        if (got == 0) return fail("failed to fill whole buffer");
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace

Result<bool> files_identical(const fs::path& source, const fs::path& destination) {
    struct stat destination_info {};
    // `lstat` sees a link itself, which then fails the regular-file test; the source below goes
    // through `stat`, which follows links.
    if (lstat(destination.c_str(), &destination_info) != 0) return fail(last_system_error_text());
    if (!S_ISREG(destination_info.st_mode)) return fail(std::string(not_regular_destination_text));
    struct stat source_info {};
    if (stat(source.c_str(), &source_info) != 0) return fail(last_system_error_text());
    if (source_info.st_size != destination_info.st_size) return false;

    // Either name may stand for something else by now; what is compared is
    // what was opened, and only a regular file is compared.
    auto source_file = open_regular_file(source);
    if (!source_file) return fail(source_file.error().text);
    auto destination_file = open_regular_file(destination, Links::refuse);
    if (!destination_file) {
        // A directory that has taken the destination's name gets the same text as other files that
        // aren't regular.
        if (destination_file.error().kind == ReadFailure::Kind::system &&
            destination_file.error().error != EISDIR) {
            return fail(destination_file.error().text);
        }
        return fail(std::string(not_regular_destination_text));
    }
    if (source_file->size() != destination_file->size()) return false;
    const int source_fd = source_file->fd();
    const int destination_fd = destination_file->fd();

    auto source_chunk = std::make_unique<char[]>(chunk_bytes);
    auto destination_chunk = std::make_unique<char[]>(chunk_bytes);
    while (true) {
        ssize_t got = read(source_fd, source_chunk.get(), chunk_bytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        // The source ended with every chunk equal; two empty files get here on the first read.
        if (got == 0) return true;
        const auto size = static_cast<std::size_t>(got);
        if (auto filled = read_exact(destination_fd, destination_chunk.get(), size); !filled) {
            return fail(filled.error());
        }
        if (std::memcmp(source_chunk.get(), destination_chunk.get(), size) != 0) return false;
    }
}

}  // namespace quelby
