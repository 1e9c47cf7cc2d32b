#include "helpers/loop_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "support/files.h"
#include "support/process.h"
#include "support/system_error.h"

namespace quelby::testing {

namespace fs = std::filesystem;

namespace {

Status run(const std::string& program, std::vector<std::string> arguments) {
    auto output = run_process(ProcessCommand{program, std::move(arguments), {}});
    if (!output) return fail(program + ": " + system_error_text(output.error()));
    if (!output->status.success()) {
        return fail(program + " failed (" + describe_exit_status(output->status) +
                    "): " + output->standard_output + output->standard_error);
    }
    return {};
}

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

Result<fs::path> make_temp_folder(std::string pattern) {
    if (mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot make " + pattern + ": " + last_system_error_text());
    }
    return fs::path(pattern);
}

}  // namespace

std::string loop_volume_type() {
    auto table = read_file_bytes("/proc/filesystems");
    if (table && table->find("\tvfat\n") != std::string::npos) return "vfat";
    // This kernel has no FAT driver; ext2 is the plainest removable-style
    // file system that it can mount from a loop device.
    return "ext2";
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::create(std::uint64_t bytes, bool direct_io,
                                                       const std::string& type) {
    if (geteuid() != 0) return fail("loop volumes need root");
    std::unique_ptr<LoopVolume> volume(new LoopVolume());
    auto folder = make_temp_folder((fs::temp_directory_path() / "quelby-image-XXXXXX").string());
    if (!folder) return fail(folder.error());
    volume->work_folder_ = *folder;
    volume->image_ = *folder / "card.img";
    volume->type_ = type.empty() ? loop_volume_type() : type;
    volume->direct_io_ = direct_io;

    const int fd = open(volume->image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create image: " + last_system_error_text());
    const bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    close(fd);
    if (!sized) return fail("cannot size image: " + last_system_error_text());

    Status formatted = volume->type_ == "vfat"
                           ? run("mkfs.vfat", {volume->image_.string()})
                           : run("mkfs.ext2", {"-q", "-F", volume->image_.string()});
    if (!formatted) return fail(formatted.error());
    if (auto mounted = volume->mount(); !mounted) return fail(mounted.error());
    return volume;
}

Result<std::unique_ptr<LoopVolume>> LoopVolume::copy_of(const LoopVolume& other) {
    if (other.mounted()) return fail("copy_of needs an unmounted volume");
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
    std::vector<std::string> arguments = {"--find", "--show"};
    if (direct_io_) arguments.push_back("--direct-io=on");
    arguments.push_back(image_.string());
    auto device = run_for_output("losetup", std::move(arguments));
    if (!device) return fail(device.error());
    device_ = *device;
    auto point = make_temp_folder("/media/quelby-test-XXXXXX");
    if (!point) {
        release();
        return fail(point.error());
    }
    if (::mount(device_.c_str(), point->c_str(), type_.c_str(), 0, nullptr) != 0) {
        const std::string reason = last_system_error_text();
        rmdir(point->c_str());
        release();
        return fail("mounting " + type_ + " from " + image_.string() + " was refused: " + reason);
    }
    mount_point_ = *point;
    return {};
}

Status LoopVolume::unmount(bool lazy) {
    if (!mounted()) return fail("not mounted");
    if (umount2(mount_point_.c_str(), lazy ? MNT_DETACH : 0) != 0) {
        return fail("unmount failed: " + last_system_error_text());
    }
    rmdir(mount_point_.c_str());
    mount_point_.clear();
    // A device still busy behind a lazy unmount is detached by the kernel
    // once its last user lets go.
    if (auto detached = run("losetup", {"-d", device_}); !detached) return detached;
    device_.clear();
    return {};
}

void LoopVolume::release() {
    if (!mount_point_.empty()) {
        if (umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
        rmdir(mount_point_.c_str());
        mount_point_.clear();
    }
    if (!device_.empty()) {
        (void)run("losetup", {"-d", device_});
        device_.clear();
    }
}

LoopVolume::~LoopVolume() {
    release();
    if (!work_folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(work_folder_, ignored);
    }
}

}  // namespace quelby::testing
