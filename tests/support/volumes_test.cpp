#include "support/volumes.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> mount_points(const std::vector<MountEntry>& entries) {
    std::vector<std::string> points;
    for (const auto& entry : entries) points.push_back(entry.mount_point.string());
    return points;
}

TEST(MountsTable, KeepsOrderAndDropsExcludedEntries) {
    const std::string table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sdz1 /system vfat rw 0 0\n"
        "/dev/sdz2 /process vfat rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /run/user/1000/doc vfat rw 0 0\n"
        "/dev/sdb2 /run/media/u/CARD vfat rw 0 0\n"
        "/dev/sdb3 /running vfat rw 0 0\n"
        "sunrpc /var/lib/nfs/rpc_pipefs ext4 rw 0 0\n"
        "server:/share /mnt/share nfs4 rw 0 0\n"
        "//host/share /mnt/smb cifs rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "/dev/loop1 /snap/core squashfs ro 0 0\n"
        "/dev/sdc1 /media/u/CARD vfat rw 0 0\n"
        "/dev/sdd1 /home ext4 rw 0 0\n";
    EXPECT_EQ(mount_points(parse_mounts_table(table)),
              (std::vector<std::string>{"/", "/run/media/u/CARD", "/media/u/CARD", "/home"}));
}

TEST(MountsTable, ExcludesEveryPseudoAndNetworkType) {
    for (const char* type : {"nfs", "nfs4", "cifs", "proc", "sysfs", "tmpfs", "rootfs", "cgroup",
                             "cgroup2", "pstore", "devpts", "mqueue", "autofs", "iso9660",
                             "devtmpfs", "squashfs", "hugetlbfs", "rpc_pipefs"}) {
        const std::string table = std::string("src /media/x ") + type + " rw 0 0\n";
        EXPECT_TRUE(parse_mounts_table(table).empty()) << type;
    }
    EXPECT_EQ(parse_mounts_table("src /media/x fuseblk rw 0 0\n").size(), 1u);
}

TEST(MountsTable, DecodesEscapesInMountPoints) {
    const auto entries = parse_mounts_table(
        "/dev/sdc1 /media/u/My\\040Card\\011Tab\\012Line\\134Slash vfat rw 0 0\n"
        "/dev/sdc2 /media/u/keep\\101\\04 vfat rw 0 0\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mount_point.string(), "/media/u/My Card\tTab\nLine\\Slash");
    EXPECT_EQ(entries[0].source, "/dev/sdc1");
    EXPECT_EQ(entries[0].type, "vfat");
    // Unknown or cut-off escapes stay as written.
    EXPECT_EQ(entries[1].mount_point.string(), "/media/u/keep\\101\\04");
    // An escaped backslash is not read again as the start of another escape.
    EXPECT_EQ(decode_mount_escapes("a\\134040b"), "a\\040b");
}

TEST(MountsTable, KeepsOnlyTheLastFileSystemMountedOnAPath) {
    const auto entries = parse_mounts_table(
        "/dev/sdc1 /media/CARD vfat rw 0 0\n"
        "/dev/sdd1 /media/OTHER vfat rw 0 0\n"
        "/dev/sdc1 /media/CARD vfat ro,relatime 0 0\n"  // the same line again
        "/dev/sde1 /media/CARD vfat rw 0 0\n"           // another card over it
        "/dev/sdf1 /media/LOW vfat rw 0 0\n"
        "/dev/sdc1 /media/CARD exfat rw 0 0\n"  // and another type
        "tmpfs /media/LOW tmpfs rw 0 0\n");     // a memory file system hides LOW
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, "/dev/sdd1");
    EXPECT_EQ(entries[1].mount_point, "/media/CARD");
    EXPECT_EQ(entries[1].source, "/dev/sdc1");
    EXPECT_EQ(entries[1].type, "exfat");
    // The same path spelled with a trailing separator is the same mount point.
    EXPECT_EQ(mount_points(parse_mounts_table("/dev/a /media/X vfat rw 0 0\n"
                                              "/dev/b /media/X/ vfat rw 0 0\n")),
              std::vector<std::string>{"/media/X/"});
}

TEST(MountsTable, FieldsAreSeparatedByTheSingleSpaceTheKernelWrites) {
    // Carriage returns, vertical tabs and form feeds are not escaped by the
    // kernel: they are part of the field, never a separator.
    const auto entries = parse_mounts_table(
        "/dev/sdc1 /media/u/CARD\rvfat\vx\fy vfat rw 0 0\n"
        "/dev/sdd1 /media/u/CARD vfat rw 0 0\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mount_point.string(), "/media/u/CARD\rvfat\vx\fy");
    EXPECT_EQ(entries[0].type, "vfat");
    EXPECT_EQ(entries[1].mount_point.string(), "/media/u/CARD");
    EXPECT_EQ(entries[1].source, "/dev/sdd1");
}

TEST(MountsTable, SkipsShortAndBlankLines) {
    const auto entries = parse_mounts_table(
        "\n/dev/x /media/x\n  \n/dev/y\t/media/y\tvfat\n/dev/z /media/z vfat rw 0 0");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mount_point, "/media/z");
}

TEST(BlockBytes, MultipliesAndSaturates) {
    EXPECT_EQ(block_bytes(10, 4096), 40960u);
    EXPECT_EQ(block_bytes(0, 4096), 0u);
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(block_bytes(max / 2, 4), max);
    EXPECT_EQ(block_bytes(max, 1), max);
}

TEST(ListVolumes, ReadsSizesAndGivesZeroWhereStatisticsFail) {
    TempDir dir;
    fs::create_directory(dir / "mnt");
    const fs::path table = dir / "mounts";
    write_file(table, "/dev/real " + (dir / "mnt").string() +
                          " ext4 rw 0 0\n"
                          "/dev/gone " +
                          (dir / "missing").string() + " ext4 rw 0 0\n");
    const auto volumes = list_volumes(table);
    ASSERT_EQ(volumes.size(), 2u);

    struct statvfs stats {};
    ASSERT_EQ(statvfs((dir / "mnt").c_str(), &stats), 0);
    EXPECT_EQ(volumes[0].name, "/dev/real");
    EXPECT_EQ(volumes[0].mount_point, dir / "mnt");
    EXPECT_EQ(volumes[0].total_bytes, stats.f_blocks * stats.f_frsize);
    EXPECT_GT(volumes[0].total_bytes, 0u);
    EXPECT_LE(volumes[0].available_bytes, volumes[0].total_bytes);

    EXPECT_EQ(volumes[1].name, "/dev/gone");
    EXPECT_EQ(volumes[1].available_bytes, 0u);
    EXPECT_EQ(volumes[1].total_bytes, 0u);
}

TEST(ListVolumes, UnreadableTableListsNothing) {
    TempDir dir;
    EXPECT_TRUE(list_volumes(dir / "no-such-table").empty());
}

TEST(ListVolumes, SystemTableHasTheRootFileSystem) {
    const auto volumes = list_volumes();
    const bool has_root = std::ranges::any_of(
        volumes, [](const Volume& volume) { return volume.mount_point == "/"; });
    EXPECT_TRUE(has_root);
}

}  // namespace
}  // namespace quelby
