// Keeping a file under its final name without replacing anything, on real
// volumes: ext2 through the kernel, and exFAT and FAT32 through FUSE, which
// have neither RENAME_NOREPLACE nor hard links.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "support/temp_file.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::LoopVolume;
using testing::read_file;
using testing::VolumeFormat;
using testing::write_file;

class NoReplaceRename : public ::testing::TestWithParam<VolumeFormat> {
  protected:
    void SetUp() override {
        auto volume = LoopVolume::create(8 << 20, GetParam());
        if (!volume) GTEST_SKIP() << "no loop-mounted volume of this format: " << volume.error();
        card = std::move(*volume);
        folder = card->mount_point() / "Music";
        fs::create_directory(folder);
    }

    std::unique_ptr<LoopVolume> card;
    fs::path folder;
};

TEST_P(NoReplaceRename, MovesTheFileWhenTheNameIsFree) {
    write_file(folder / "part", "new song");
    EXPECT_EQ(rename_no_replace(folder / "part", folder / "Song.mp3"), 0);
    EXPECT_EQ(list_names(folder), std::vector<std::string>{"Song.mp3"});
    EXPECT_EQ(read_file(folder / "Song.mp3"), "new song");

    // The same through a temporary file, as every caller keeps one.
    auto temp = TempFile::create_in(folder);
    ASSERT_TRUE(temp) << temp.error();
    ASSERT_TRUE(temp->write_all("another"));
    ASSERT_TRUE(temp->sync());
    ASSERT_TRUE(temp->keep_as(folder / "Other.mp3")) << card->type();
    EXPECT_EQ(read_file(folder / "Other.mp3"), "another");
    EXPECT_EQ(list_names(folder), (std::vector<std::string>{"Other.mp3", "Song.mp3"}));
}

TEST_P(NoReplaceRename, NeverReplacesWhatIsThere) {
    write_file(folder / "Song.mp3", "old song");
    fs::create_directory(folder / "Folder.mp3");
    write_file(folder / "part", "new song");

    EXPECT_EQ(rename_no_replace(folder / "part", folder / "Song.mp3"), EEXIST);
    EXPECT_EQ(rename_no_replace(folder / "part", folder / "Folder.mp3"), EEXIST);
    EXPECT_EQ(read_file(folder / "Song.mp3"), "old song");
    EXPECT_TRUE(fs::is_directory(folder / "Folder.mp3"));
    EXPECT_EQ(read_file(folder / "part"), "new song");
    EXPECT_EQ(list_names(folder), (std::vector<std::string>{"Folder.mp3", "Song.mp3", "part"}));
}

TEST_P(NoReplaceRename, ANameDifferingOnlyInCaseIsTakenWhereTheFileSystemSaysSo) {
    write_file(folder / "Song.mp3", "old song");
    write_file(folder / "part", "new song");
    const bool case_blind = fs::exists(folder / "SONG.MP3");
    const int result = rename_no_replace(folder / "part", folder / "song.mp3");
    EXPECT_EQ(read_file(folder / "Song.mp3"), "old song");
    if (case_blind) {
        EXPECT_EQ(result, EEXIST);
        EXPECT_EQ(read_file(folder / "part"), "new song");
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read_file(folder / "song.mp3"), "new song");
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, NoReplaceRename,
                         ::testing::Values(VolumeFormat::Ext2, VolumeFormat::Exfat,
                                           VolumeFormat::Fat32),
                         [](const auto& info) {
                             switch (info.param) {
                                 case VolumeFormat::Ext2:
                                     return std::string("Ext2");
                                 case VolumeFormat::Exfat:
                                     return std::string("Exfat");
                                 case VolumeFormat::Fat32:
                                     return std::string("Fat32");
                                 case VolumeFormat::Card:
                                     break;
                             }
                             return std::string("Card");
                         });

}  // namespace
}  // namespace quelby
