// The space figures of a real ext2 volume, whose blocks reserved for the
// superuser make "available" smaller than "free": the lister must give the
// part an ordinary user may fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "helpers/loop_volume.h"
#include "support/process.h"
#include "support/volumes.h"

namespace quelby {
namespace {

using testing::LoopVolume;

std::string output_of(const std::string& program, std::vector<std::string> arguments) {
    auto run = run_process(ProcessCommand{program, std::move(arguments), {}});
    EXPECT_TRUE(run && run->status.success()) << program;
    return run ? run->standard_output : std::string();
}

// "Name:   value" lines of `dumpe2fs -h`.
std::map<std::string, std::string> superblock(const std::string& device) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(output_of("dumpe2fs", {"-h", device}));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

TEST(VolumeSpace, AvailableLeavesOutTheBlocksReservedForTheSuperuser) {
    auto made = LoopVolume::create(16 << 20, false, "ext2");
    if (!made) GTEST_SKIP() << "no loop-mounted ext2 volume: " << made.error();
    const LoopVolume& volume = **made;

    // Read before anything touches the volume, so nothing has changed since.
    const auto volumes = list_volumes();
    const auto listed = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& v) {
        return v.mount_point == volume.mount_point();
    });
    ASSERT_NE(listed, volumes.end());
    EXPECT_EQ(listed->name, volume.device());

    auto fields = superblock(volume.device());
    const std::uint64_t block = std::stoull(fields["Block size"]);
    const std::uint64_t free_blocks = std::stoull(fields["Free blocks"]);
    const std::uint64_t reserved = std::stoull(fields["Reserved block count"]);
    ASSERT_GT(reserved, 0u) << "mkfs.ext2 keeps 5 % for the superuser";
    ASSERT_GT(free_blocks, reserved);
    EXPECT_EQ(listed->available_bytes, (free_blocks - reserved) * block);

    // The size as df reports it.
    std::istringstream df(
        output_of("df", {"--block-size=1", "--output=size", volume.mount_point().string()}));
    std::string heading;
    std::uint64_t size = 0;
    df >> heading >> size;
    EXPECT_EQ(listed->total_bytes, size);
}

}  // namespace
}  // namespace quelby
