#pragma once
// A real removable volume for tests: a small file-system image attached to a
// loop device and mounted under /media/quelby-test-XXXXXX. Needs root; where
// the machine refuses, `create` says why and the test skips. The destructor
// always unmounts and detaches, whatever the test did.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/result.h"

namespace quelby::testing {

class LoopVolume {
  public:
    // Formats a new image of `bytes` (FAT where the kernel has it, else ext2,
    // unless `type` names "vfat" or "ext2") and mounts it. With `direct_io`
    // the loop device bypasses the page cache of the image file, as a real
    // card has none beneath it.
    static Result<std::unique_ptr<LoopVolume>> create(std::uint64_t bytes, bool direct_io = false,
                                                      const std::string& type = {});
    // Mounts a copy of `other`'s image; `other` must be unmounted.
    static Result<std::unique_ptr<LoopVolume>> copy_of(const LoopVolume& other);

    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    const std::filesystem::path& mount_point() const { return mount_point_; }
    const std::filesystem::path& image() const { return image_; }
    // The loop device, e.g. /dev/loop3, while attached.
    const std::string& device() const { return device_; }
    const std::string& type() const { return type_; }
    bool mounted() const { return !mount_point_.empty(); }

    // Unmounts and detaches. `lazy` takes the mount away at once even while
    // files on it are open, as a pulled card does.
    Status unmount(bool lazy = false);
    // Attaches the image again and mounts it at a new mount point.
    Status mount();

  private:
    LoopVolume() = default;
    void release();

    std::filesystem::path work_folder_;  // holds the image
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::string device_;
    std::string type_;
    bool direct_io_ = false;
};

// The file-system type the helper formats images with.
std::string loop_volume_type();

}  // namespace quelby::testing
