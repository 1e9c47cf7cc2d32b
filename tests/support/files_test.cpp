// Opening and reading files we find on disk, and making renames durable.

#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "support/system_error.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::answer_within;
using testing::hang_limit;
using testing::TempDir;
using testing::write_file;

// The two prefixes keep a file's content from being mistaken for an error text.
std::string outcome(const ReadResult<std::string>& read) {
    return read ? "read: " + *read : "refused: " + read.error().text;
}

// A socket file in `folder`, left bound until the test ends.
void make_socket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly shorter, so at least one zero byte from the initialiser stays behind the path and
    // ends it.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::copy(path.native().begin(), path.native().end(), address.sun_path);
    // bind is what creates the socket file at the path.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name, so the socket file is still there for the
    // read.
    close(fd);
}

struct ReadCase {
    std::string name;
    // Puts the thing to be read at the given path. It returns void so that ASSERT macros can be
    // used inside; a failed one leaves only this function.
    std::function<void(const fs::path& file)> make;
    // Whether a symbolic link at the path is followed or refused.
    Links links;
    // Largest length accepted, inclusive: 100 bytes pass with a limit of 100 and 101 are refused.
    std::size_t limit;
    std::string expected;
};

// Each case is read twice, by full path and by name within an opened folder, and both must give
// the same text. Opening a FIFO for reading normally waits for a writer and /dev/zero never ends,
// so each read runs under a time limit.
TEST(FileReading, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
    TempDir dir;
    const std::string big(100, 'x');
    const std::vector<ReadCase> cases = {
        {"regular file", [](const fs::path& f) { write_file(f, "hello"); }, Links::follow, 10,
         "read: hello"},
        {"exactly the limit", [&](const fs::path& f) { write_file(f, big); }, Links::follow, 100,
         "read: " + big},
        {"one byte beyond the limit", [&](const fs::path& f) { write_file(f, big + "y"); },
         Links::follow, 100, "refused: file too large"},
        {"sparse file beyond the stored-file limit",
         [](const fs::path& f) {
             // Growing an empty file sets its length without writing the data, so one byte over
             // the limit costs almost no time or disk space.
             write_file(f, "");
             fs::resize_file(f, max_stored_json_bytes + 1);
         },
         Links::follow, max_stored_json_bytes, "refused: file too large"},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, Links::follow,
         100, "refused: not a regular file"},
        {"link to a FIFO",
         [&](const fs::path& f) {
             // The FIFO gets its own name and the case's file is only a link to it, so the type
             // check has to look at what the link leads to.
             ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
             fs::create_symlink(dir / "fifo", f);
         },
         Links::follow, 100, "refused: not a regular file"},
        {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         Links::follow, max_stored_json_bytes, "refused: not a regular file"},
        {"socket", [](const fs::path& f) { make_socket(f); }, Links::follow, 100,
         "refused: not a regular file"},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, Links::follow, 100,
         "refused: " + system_error_text(EISDIR)},
        {"missing", [](const fs::path&) {}, Links::follow, 100,
         "refused: " + system_error_text(ENOENT)},
        {"link followed",
         [&](const fs::path& f) {
             write_file(dir / "target", "linked");
             fs::create_symlink(dir / "target", f);
         },
         Links::follow, 100, "read: linked"},
        {"link refused",
         [&](const fs::path& f) {
             // Same set-up as the case before; only Links::refuse differs, and the link is then
             // reported like any other file that isn't regular.
             write_file(dir / "target", "linked");
             fs::create_symlink(dir / "target", f);
         },
         Links::refuse, 100, "refused: not a regular file"},
    };
    int n = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These two names are shared between cases, so they are cleared before each one. Removing
        // a name that doesn't exist is not an error.
        fs::remove(dir / "target");
        fs::remove(dir / "fifo");
        // A separate name for each case, case0, case1 and so on, so nothing made earlier is in the
        // way.
        const fs::path file = dir / ("case" + std::to_string(n++));
        c.make(file);
        const auto by_path = answer_within(
            hang_limit, [&] { return outcome(read_file_bytes(file, c.limit, c.links)); });
        // An empty answer means the time ran out. The test stops here, before the answer is
        // dereferenced.
        ASSERT_TRUE(by_path.has_value()) << "reading blocked";
        EXPECT_EQ(*by_path, c.expected);

        const auto in_folder = answer_within(hang_limit, [&] {
            const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The name is relative to the folder's descriptor. The temporary made by filename()
            // lives until the full expression ends, so its c_str() stays valid during the call.
            return outcome(read_file_bytes_at(folder, file.filename().c_str(), c.limit, c.links));
        });
        ASSERT_TRUE(in_folder.has_value()) << "reading blocked";
        EXPECT_EQ(*in_folder, c.expected);
    }
}

TEST(FileReading, TellsAMissingFileFromOtherFailures) {
    TempDir dir;
    auto missing = read_file_bytes(dir / "absent");
    ASSERT_FALSE(missing.has_value());
    // missing() lets a caller tell absence from a file that is there but can't be read.
    EXPECT_TRUE(missing.error().missing());
    EXPECT_FALSE(missing.error().too_large());

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto fifo = answer_within(hang_limit, [&] {
        auto read = read_file_bytes(dir / "fifo");
        if (read) return std::string("read");
        // The FIFO exists, so it must not count as missing even though its read is refused.
        return std::string(read.error().missing() ? "missing " : "present ") +
               (read.error().kind == ReadFailure::Kind::not_regular ? "not regular" : "other");
    });
    EXPECT_EQ(fifo, "present not regular");

    write_file(dir / "long", "0123456789");
    // Ten bytes against a limit of nine, the smallest excess.
    auto long_file = read_file_bytes(dir / "long", 9);
    ASSERT_FALSE(long_file.has_value());
    EXPECT_TRUE(long_file.error().too_large());
}

TEST(FileReading, ReadsKernelFilesThatReportNoSize) {
    // Files under /proc report a size of zero, so the content arrives only if reading goes on to
    // the end of the file whatever size was given.
    auto mounts = read_file_bytes("/proc/self/mountinfo");
    ASSERT_TRUE(mounts.has_value()) << mounts.error().text;
    EXPECT_NE(mounts->find(" / "), std::string::npos);
    // The limit has to be applied to the bytes actually read, as the reported size would pass it.
    auto capped = read_file_bytes("/proc/self/mountinfo", 10);
    ASSERT_FALSE(capped.has_value());
    EXPECT_TRUE(capped.error().too_large());
}

TEST(FileReading, AnOpenedFileKeepsItsDescriptorAndSize) {
    TempDir dir;
    write_file(dir / "song", "abcdef");
    auto file = open_regular_file(dir / "song", Links::refuse);
    ASSERT_TRUE(file.has_value()) << file.error().text;
    // The size is the one found at opening.
    EXPECT_EQ(file->size(), 6u);
    // The name may change hands afterwards; what was opened stays what is read.
    fs::remove(dir / "song");
    // Opening the name again would now meet a FIFO. The removed file's bytes stay readable through
    // the descriptor that is still open.
    ASSERT_EQ(mkfifo((dir / "song").c_str(), 0600), 0);
    auto content = read_whole(*file);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, "abcdef");
}

// The size fstat gave is a hint only: what the file holds when it is read is
// what is read, across reads of any length.
TEST(FileReading, ReadsWhatTheFileHoldsWhenRead) {
    struct Case {
        const char* what;
        std::size_t size;   // when opened
        std::size_t later;  // when read
    };
    // The sizes around 65536 sit at the edge of one read: 65537 needs a second read for a single
    // byte, and a file opened at 65536 but holding 70000 must not stop at its old size.
    const Case cases[] = {
        {"unchanged", 100, 100},
        {"grown", 100, 150},
        {"shrunk", 100, 40},
        {"emptied", 100, 0},
        {"one read exactly", 65536, 65536},
        {"a byte beyond one read", 65537, 65537},
        {"grown past one read", 65536, 70000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path path = dir / "record";
        write_file(path, std::string(c.size, 'a'));
        auto file = open_regular_file(path);
        ASSERT_TRUE(file.has_value()) << file.error().text;
        // The change falls between opening and reading, so the size taken at opening is out of
        // date. Growth adds zero bytes, and only the length is compared.
        fs::resize_file(path, c.later);
        auto content = read_whole(*file);
        ASSERT_TRUE(content.has_value()) << c.what;
        EXPECT_EQ(content->size(), c.later) << c.what;
    }
}

// Kept at namespace scope because the observer is a plain function and can't capture a local list.
std::vector<fs::path> synced_folders;
void remember_sync(const fs::path& folder) {
    synced_folders.push_back(folder);
}

TEST(FolderSync, ARenameIsSyncedInItsFolderOnceInPlace) {
    TempDir dir;
    fs::create_directory(dir / "a");
    write_file(dir / "a" / "new", "new");
    write_file(dir / "a" / "old", "old");
    // Drops whatever an earlier run in the same process recorded.
    synced_folders.clear();
    observe_folder_syncs(remember_sync);
    ASSERT_TRUE(rename_synced(dir / "a" / "new", dir / "a" / "old").has_value());
    EXPECT_TRUE(sync_folder(dir.path()).has_value());
    // The observer is removed before the failure checks below, so the list holds only the two
    // syncs above.
    observe_folder_syncs(nullptr);
    // Source and target share the folder a, which is synced once and not once per name; the second
    // entry comes from the direct sync_folder call.
    EXPECT_EQ(synced_folders, (std::vector<fs::path>{dir / "a", dir.path()}));
    EXPECT_EQ(testing::read_file(dir / "a" / "old"), "new");

    // These errors are bare errno values, not texts: a missing source or folder gives ENOENT, and
    // a regular file in place of a folder gives ENOTDIR.
    EXPECT_EQ(rename_synced(dir / "a" / "gone", dir / "a" / "x").error(), ENOENT);
    EXPECT_EQ(sync_folder(dir / "missing").error(), ENOENT);
    write_file(dir / "file", "");
    EXPECT_EQ(sync_folder(dir / "file").error(), ENOTDIR);
}

}  // namespace
}  // namespace quelby
