#pragma once
// A real removable volume for tests: a small file-system image attached to a
// loop device and mounted under /media/quelby-test-XXXXXX. Needs root; where
// the machine refuses, `create` says why and the test skips. The destructor
// always unmounts and detaches, whatever the test did. A program that uses
// these volumes runs in a mount namespace of its own from its start, so the
// tests running beside it never see its volumes, nor it theirs.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/result.h"

namespace quelby::testing {

enum class VolumeFormat {
    // The closest to a memory card that this machine mounts: FAT through the
    // kernel, else exFAT through FUSE, else FAT32 through FUSE, else ext2.
    Card,
    // The kernel's ext2: links, FIFOs and names compared by their bytes,
    // for tests that need what a card's file system doesn't have.
    Ext2,
    // exFAT through FUSE (exfat-fuse): no links, FIFOs or symbolic links,
    // names compared without case.
    Exfat,
    // FAT32 through FUSE (fusefat), likewise without links and case.
    Fat32,
};

class LoopVolume {
  public:
    // Formats a new image of `bytes` and mounts it. With `direct_io` the loop
    // device bypasses the page cache of the image file, as a real card has
    // none beneath it.
    static Result<std::unique_ptr<LoopVolume>> create(std::uint64_t bytes, bool direct_io = false);
    // A volume of the given format; one that this machine can't mount fails.
    static Result<std::unique_ptr<LoopVolume>> create(std::uint64_t bytes, VolumeFormat format,
                                                      bool direct_io = false);
    // The same with the format named by its type ("vfat", "exfat", "fat32",
    // "ext2"; empty for a card).
    static Result<std::unique_ptr<LoopVolume>> create(std::uint64_t bytes, bool direct_io,
                                                      const std::string& type);
    // Mounts a copy of `other`'s image; `other` must be unmounted.
    static Result<std::unique_ptr<LoopVolume>> copy_of(const LoopVolume& other);

    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    const std::filesystem::path& mount_point() const { return mount_point_; }
    const std::filesystem::path& image() const { return image_; }
    // The loop device, e.g. /dev/loop3, while attached; the volume's source
    // in the table of mounts.
    const std::string& device() const { return device_; }
    // "vfat", "exfat", "fat32" or "ext2".
    const std::string& type() const { return type_; }
    bool mounted() const { return !mount_point_.empty(); }

    // Unmounts and detaches. `lazy` takes the mount away at once even while
    // files on it are open, as a pulled card does.
    Status unmount(bool lazy = false);
    // Attaches the image again and mounts it at a new mount point.
    Status mount();
    // The same at an existing folder, which stays when the volume is
    // unmounted (a volume mounted over another one, or at an odd path).
    Status mount_at(const std::filesystem::path& folder);

  private:
    LoopVolume() = default;
    static Result<std::unique_ptr<LoopVolume>> make(std::uint64_t bytes, const std::string& type,
                                                    bool direct_io);
    Status attach_and_mount(const std::filesystem::path& point);
    void release();
    // Waits for the FUSE daemon of an earlier mount to write everything back
    // and end.
    void settle() const;

    std::filesystem::path work_folder_;  // holds the image
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    bool own_mount_point_ = false;
    std::string device_;
    std::string type_;
    bool direct_io_ = false;
    // The FUSE daemon serving the mount, and one still writing back after a
    // lazy unmount.
    pid_t daemon_ = -1;
    mutable pid_t draining_ = -1;
};

// The file-system type that `VolumeFormat::Card` gives on this machine.
std::string loop_volume_type();

}  // namespace quelby::testing
