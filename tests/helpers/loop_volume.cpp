/*
 * Builds a filesystem image in a temporary folder, attaches it to a loop device and mounts it,
 * through the kernel or through a FUSE daemon run as a child. The create overloads settle the type
 * and end in make; copy_of clones the image of an unmounted volume instead. Both mount through
 * attach_and_mount, which records device, daemon and mount point as it goes. unmount takes these
 * down in turn, release does so from a half-built state too, and settle waits for a daemon that
 * may still have data to write.
 */
#include "helpers/loop_volume.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/system_error.h"

extern char** environ;

namespace quelby::testing {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// FAT32 needs 65,525 clusters; with 512-byte clusters that is just over 32 MiB.
constexpr std::uint64_t fat32_minimum_bytes = 40ull << 20;

Status run(const std::string& program, std::vector<std::string> arguments) {
    auto output = run_process(ProcessCommand{program, std::move(arguments), {}});
    if (!output) return fail(program + ": " + system_error_text(output.error()));
    if (!output->status.success()) {
        return fail(program + " failed (" + describe_exit_status(output->status) +
                    "): " + output->standard_output + output->standard_error);
    }
    return {};
}

// Cuts trailing newlines and spaces so that the output can serve as a path: "/dev/loop3\n" from
// losetup becomes "/dev/loop3".
Result<std::string> run_for_output(const std::string& program, std::vector<std::string> arguments) {
    auto output = run_process(ProcessCommand{program, std::move(arguments), {}});
    if (!output) return fail(program + ": " + system_error_text(output.error()));
    if (!output->status.success()) {
        return fail(program + " failed: " + output->standard_output + output->standard_error);
    }
    std::string text = output->standard_output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// mkdtemp overwrites the XXXXXX in place, so pattern is taken by value and holds the real name
// afterwards.
Result<fs::path> make_temp_folder(std::string pattern) {
    if (mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot make " + pattern + ": " + last_system_error_text());
    }
    return fs::path(pattern);
}

bool kernel_has(std::string_view type) {
    auto table = read_file_bytes("/proc/filesystems");
    // A line of the table holds an optional nodev, a tab and the name. Including the tab and the
    // newline compares the whole name, so "fat" would not match the line for vfat.
    return table && table->find("\t" + std::string(type) + "\n") != std::string::npos;
}

std::string type_name(VolumeFormat format) {
    switch (format) {
        case VolumeFormat::Exfat:
            return "exfat";
        case VolumeFormat::Fat32:
            return "fat32";
        case VolumeFormat::Ext2:
            return "ext2";
        case VolumeFormat::Card:
            break;
    }
    return "vfat";
}

// fat32 is the name used here for FAT served by fusefat, as vfat is for FAT mounted by the kernel;
// both are formatted with mkfs.vfat.
bool through_fuse(std::string_view type) {
    return type == "exfat" || type == "fat32";
}

Status format_image(const fs::path& image, std::string_view type) {
    if (type == "vfat") return run("mkfs.vfat", {image.string()});
    if (type == "exfat") return run("mkfs.exfat", {image.string()});
    if (type == "fat32")
        return run("mkfs.vfat", {"-F", "32", "-s", "1", "-S", "512", image.string()});
    return run("mkfs.ext2", {"-q", "-F", image.string()});
}

// Starts a FUSE daemon in the foreground, with nothing on its standard streams.
Result<pid_t> start_daemon(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail(arguments[0] + ": " + system_error_text(error));
    return pid;
}

// Waits for `pid` to end; one that won't is killed after a generous while.
void reap(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // With WNOHANG, 0 means still running. The pid or -1 ends the loop, so a pid that is no longer
    // a child of ours doesn't hold it up.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

dev_t device_of(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// A test program that makes these volumes keeps its mounts to itself from its
// start, before any thread exists that would stay behind: its volumes are
// never listed, opened or held busy by the tests running beside it, nor
// theirs by it, while the machine's own mounts still reach it. Where this is
// refused, so is making a volume.
[[maybe_unused]] const bool mounts_kept_private = [] {
    // unshare gives a copy of the mount table whose mounts may still be shared with the original;
    // MS_SLAVE on the whole tree then makes propagation one-way, inwards. Without that second step
    // a volume mounted here could appear outside.
    return unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0;
}();

// Once a format has failed to mount here, `VolumeFormat::Card` stops trying it.
std::atomic<bool> exfat_refused = false;
std::atomic<bool> fat32_refused = false;

}  // namespace

// Follows the same order as create does for Card, but with the flags as they stand now: without a
// vfat driver it says exfat until an attempt has failed, then fat32. Ask after the volume has been
// made.
std::string loop_volume_type() {
    if (kernel_has("vfat")) return "vfat";
    if (!exfat_refused) return "exfat";
    if (!fat32_refused) return "fat32";
    return "ext2";
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::create(std::uint64_t bytes, bool direct_io) {
    return create(bytes, VolumeFormat::Card, direct_io);
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::create(std::uint64_t bytes, bool direct_io,
                                                       const std::string& type) {
    if (type.empty()) return create(bytes, VolumeFormat::Card, direct_io);
    if (type == "vfat" && !kernel_has("vfat")) return fail("this kernel has no FAT driver");
    return make(bytes, type, direct_io);
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::create(std::uint64_t bytes, VolumeFormat format,
                                                       bool direct_io) {
    // A named format is tried once with no fallback, so its error reaches the caller.
    if (format != VolumeFormat::Card) return make(bytes, type_name(format), direct_io);
    if (kernel_has("vfat")) return make(bytes, "vfat", direct_io);
    // Falls through to the next kind of card where FUSE is refused.
    for (auto [type, refused] : {std::pair{"exfat", &exfat_refused}, {"fat32", &fat32_refused}}) {
        // The flags belong to the whole program and are never cleared, so a kind that failed once
        // costs later calls no second attempt.
        if (*refused) continue;
        auto volume = make(bytes, type, direct_io);
        if (volume) return volume;
        *refused = true;
    }
    return make(bytes, "ext2", direct_io);
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::make(std::uint64_t bytes, const std::string& type,
                                                     bool direct_io) {
    if (geteuid() != 0) return fail("loop volumes need root");
    // Owned from here on, so an early return runs the destructor, which cleans up whatever the
    // members have recorded by then.
    std::unique_ptr<LoopVolume> volume(new LoopVolume());
    auto folder = make_temp_folder((fs::temp_directory_path() / "quelby-image-XXXXXX").string());
    if (!folder) return fail(folder.error());
    volume->work_folder_ = *folder;
    volume->image_ = *folder / "card.img";
    volume->type_ = type;
    volume->direct_io_ = direct_io;
    // A request for 8 MiB becomes 40 MiB, while one for 64 MiB stays as it is.
    if (type == "fat32") bytes = std::max(bytes, fat32_minimum_bytes);

    const int fd = open(volume->image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create image: " + last_system_error_text());
    const bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    close(fd);
    if (!sized) return fail("cannot size image: " + last_system_error_text());

    if (auto formatted = format_image(volume->image_, type); !formatted) {
        return fail(formatted.error());
    }
    if (auto mounted = volume->mount(); !mounted) return fail(mounted.error());
    return volume;
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::copy_of(const LoopVolume& other) {
    if (other.mounted()) return fail("copy_of needs an unmounted volume");
    // After a lazy unmount the daemon may still be writing; copying before it ends could catch a
    // half-written image.
    other.settle();
    std::unique_ptr<LoopVolume> volume(new LoopVolume());
    auto folder = make_temp_folder((fs::temp_directory_path() / "quelby-image-XXXXXX").string());
    if (!folder) return fail(folder.error());
    volume->work_folder_ = *folder;
    volume->image_ = *folder / "card.img";
    volume->type_ = other.type_;
    volume->direct_io_ = other.direct_io_;
    std::error_code error;
    fs::copy_file(other.image_, volume->image_, error);
    if (error) return fail("cannot copy image: " + error.message());
    if (auto mounted = volume->mount(); !mounted) return fail(mounted.error());
    return volume;
}

Status LoopVolume::mount() {
    if (mounted()) return fail("already mounted");
    auto point = make_temp_folder("/media/quelby-test-XXXXXX");
    if (!point) return fail(point.error());
    own_mount_point_ = true;
    if (auto mounted = attach_and_mount(*point); !mounted) {
        // mount_point_ is set only on success, so release knows nothing of this folder and it has
        // to be removed here.
        rmdir(point->c_str());
        return mounted;
    }
    return {};
}

Status LoopVolume::mount_at(const fs::path& folder) {
    if (mounted()) return fail("already mounted");
    // The folder is the caller's, so unmount and release leave it in place.
    own_mount_point_ = false;
    return attach_and_mount(folder);
}

Status LoopVolume::attach_and_mount(const fs::path& point) {
    // A daemon left over from a lazy unmount must finish with the image before it is attached
    // again.
    settle();
    std::vector<std::string> arguments = {"--find", "--show"};
    if (direct_io_) arguments.push_back("--direct-io=on");
    arguments.push_back(image_.string());
    auto device = run_for_output("losetup", std::move(arguments));
    if (!device) return fail(device.error());
    // Recorded before mounting so that release can detach the device if a later step fails.
    device_ = *device;

    const std::string refused = "mounting " + type_ + " from " + image_.string() + " was refused: ";
    if (!through_fuse(type_)) {
        if (::mount(device_.c_str(), point.c_str(), type_.c_str(), 0, nullptr) != 0) {
            // Read before release, whose own system calls may change errno.
            const std::string reason = last_system_error_text();
            release();
            return fail(refused + reason);
        }
        mount_point_ = point;
        return {};
    }

    // The daemon runs in the foreground as our child, so that unmounting can
    // wait until it has written everything back to the image.
    const dev_t before = device_of(point);
    auto daemon = type_ == "exfat"
                      ? start_daemon({"mount.exfat-fuse", "-d", device_, point.string()})
                      : start_daemon({"fusefat", "-f", "-o", "rw+,fsname=" + device_, device_,
                                      point.string()});
    if (!daemon) {
        release();
        return fail(refused + daemon.error());
    }
    daemon_ = *daemon;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A mounted filesystem has a device number of its own, so a change in the folder's number
    // shows that the daemon has mounted. The old number has to be read before the daemon starts,
    // or a quick mount would go unnoticed until the deadline.
    while (device_of(point) == before) {
        int status = 0;
        if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
            // waitpid has collected the child, so its pid is dropped before release could wait for
            // it again.
            daemon_ = -1;
            release();
            return fail(refused + "the daemon ended with " +
                        describe_exit_status(ExitStatus::from_wait_status(status)));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            release();
            return fail(refused + "the daemon never mounted it");
        }
        std::this_thread::sleep_for(2ms);
    }
    mount_point_ = point;
    return {};
}

Status LoopVolume::unmount(bool lazy) {
    if (!mounted()) return fail("not mounted");
    // Test programs running side by side list the volumes and so look at
    // this one for a moment; a FUSE volume answers slowly enough for that to
    // hold it busy now and then.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // EBUSY alone is retried, every 10 ms for about 10 seconds; other errors end the call at once
    // with the members untouched. With lazy, MNT_DETACH takes the volume out of the tree even
    // while files on it are open.
    while (umount2(mount_point_.c_str(), lazy ? MNT_DETACH : 0) != 0) {
        if (errno != EBUSY || std::chrono::steady_clock::now() > deadline) {
            return fail("unmount failed: " + last_system_error_text());
        }
        std::this_thread::sleep_for(10ms);
    }
    if (own_mount_point_) rmdir(mount_point_.c_str());
    mount_point_.clear();
    if (daemon_ > 0) {
        // After a lazy unmount the daemon goes on serving open files; the next
        // mount waits for it.
        draining_ = daemon_;
        daemon_ = -1;
        if (!lazy) settle();
    }
    // A device still busy behind a lazy unmount is detached by the kernel
    // once its last user lets go.
    if (auto detached = run("losetup", {"-d", device_}); !detached) return detached;
    // Reached only after a successful detach; after a failed one device_ stays set, so that
    // release can still try.
    device_.clear();
    return {};
}

void LoopVolume::settle() const {
    if (draining_ > 0) {
        reap(draining_);
        draining_ = -1;
    }
}

// Serves both a failed mount and the destructor. Each member is tested and then reset, so it copes
// with whatever stage was reached, and a second call finds nothing left to do.
void LoopVolume::release() {
    if (!mount_point_.empty()) {
        if (umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
        if (own_mount_point_) rmdir(mount_point_.c_str());
        mount_point_.clear();
    }
    if (daemon_ > 0) {
        draining_ = daemon_;
        daemon_ = -1;
    }
    settle();
    // The daemon has the device open, so detaching comes after settle.
    if (!device_.empty()) {
        (void)run("losetup", {"-d", device_});
        device_.clear();
    }
}

LoopVolume::~LoopVolume() {
    release();
    if (!work_folder_.empty()) {
        // The error_code overload reports a failed deletion instead of throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(work_folder_, ignored);
    }
}

}  // namespace quelby::testing
