/*
 * Checks where the application data folder ends up and how a JSON file is replaced as a whole,
 * using real temporary folders. The folder tests steer the lookup through environment variables or
 * a base folder in the handle. The write tests look at the target's content, and mostly at the
 * names beside it, after a success, a refusal, a kill or a value that can't be serialised. Two of
 * them fork, and the parent judges the child by its wait status and by what is left on disk.
 */
#include "storage/app_data.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "helpers/scoped_env.h"
#include "helpers/temp_dir.h"
#include "support/files.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(AppDataDir, FollowsXdgDataHomeWhenAbsoluteElseTheHomeFolder) {
    TempDir home;
    ScopedEnv set_home("HOME", home.path().string());
    StateStore store;
    // With both optional members empty the environment decides; the next test puts a folder in the
    // first one, and the data folder then lies directly under it.
    const AppHandle app{&store, std::nullopt, std::nullopt};
    {
        ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(app_data_dir(app).value(), home / ".local/share/com.quelby.desktop");
    }
    {
        // A relative value counts as unset, so the result doesn't depend on the working directory.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(app_data_dir(app).value(), home / ".local/share/com.quelby.desktop");
    }
    TempDir xdg;
    ScopedEnv absolute("XDG_DATA_HOME", xdg.path().string());
    EXPECT_EQ(app_data_dir(app).value(), xdg / "com.quelby.desktop");
    EXPECT_TRUE(fs::is_directory(xdg / "com.quelby.desktop/library"));
    // Asking for the path also creates it, so the folder under home is still there from the two
    // earlier calls.
    EXPECT_TRUE(fs::is_directory(home / ".local/share/com.quelby.desktop/library"));
}

TEST(AppDataDir, ARegularFileNamedLibraryFailsWithTheSystemText) {
    TempDir home;
    // The file below takes the name of the folder that app_data_dir has to create, which makes the
    // system answer EEXIST, 17 on Linux.
    fs::create_directories(home / "com.quelby.desktop");
    write_file(home / "com.quelby.desktop/library", "not a folder");
    StateStore store;
    auto folder = app_data_dir(AppHandle{&store, home.path(), std::nullopt});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "File exists (os error 17)");
}

json::Json sample_record() {
    json::Json record = json::Json::object();
    record["id"] = "dQw4w9WgXcQ";
    record["list"] = json::Json::array();
    record["map"] = json::Json::object();
    record["duration"] = 212.0;
    return record;
}

TEST(WriteJsonAtomic, WritesPrettyJsonWithoutTrailingNewlineAndReplacesWhole) {
    TempDir dir;
    const fs::path target = dir / "record.json";
    // Far longer than the new text, so an overwrite without truncation would leave a tail of x
    // behind it.
    write_file(target, std::string(10000, 'x'));
    const mode_t old_mask = umask(022);
    auto written = write_json_atomic(target, sample_record());
    umask(old_mask);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(
        read_file(target),
        "{\n  \"id\": \"dQw4w9WgXcQ\",\n  \"list\": [],\n  \"map\": {},\n  \"duration\": 212.0\n}");
    EXPECT_EQ(testing::list_names(dir.path()), std::vector<std::string>{"record.json"});

    ASSERT_TRUE(write_json_atomic(dir / "new.json", sample_record()).has_value());
    struct stat info;
    ASSERT_EQ(stat((dir / "new.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // 0666 less this test's umask of 022
}

// What the target's folder held, by name and content, each time it was synced.
std::vector<std::string> contents_at_syncs;
// Joins the entries as name=content; so that one string shows both the target's content and any
// temporary file still beside it.
void note_sync(const fs::path& folder) {
    std::string seen;
    for (const std::string& name : testing::list_names(folder)) {
        seen += name + "=" + read_file(folder / name) + ";";
    }
    contents_at_syncs.push_back(seen);
}

TEST(WriteJsonAtomic, SyncsTheFolderOnceTheNewContentHasItsName) {
    TempDir dir;
    write_file(dir / "record.json", "old");
    contents_at_syncs.clear();
    observe_folder_syncs(note_sync);
    auto written = write_json_atomic(dir / "record.json", json::Json::array());
    // Taken out before the checks, because a failing ASSERT returns at once and would leave the
    // observer set for later tests.
    observe_folder_syncs(nullptr);
    ASSERT_TRUE(written.has_value()) << written.error();
    // A sync made before the rename would have recorded the old content and a second name here.
    EXPECT_EQ(contents_at_syncs, std::vector<std::string>{"record.json=[];"});
}

TEST(WriteJsonAtomic, AFolderWithoutWritePermissionLeavesTheTargetAlone) {
    TempDir dir;
    const fs::path target = dir / "preferences.json";
    write_file(target, "old");
    // Without write permission no entry can be added or renamed, while read and search stay open
    // to the unprivileged child.
    chmod(dir.path().c_str(), 0555);
    // Root ignores permission bits, so the write runs in a child without privileges.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        auto written = write_json_atomic(target, sample_record());
        // _exit runs no destructors, so the child can't remove the folder that the parent still
        // checks.
        _exit(!written.has_value() && written.error() == "Permission denied (os error 13)" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Given back before the first ASSERT, so that the temporary folder can be cleaned up even if
    // one fails.
    chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(testing::list_names(dir.path()), std::vector<std::string>{"preferences.json"});
}

TEST(WriteJsonAtomic, AKilledWriterLeavesTheOldTargetAndOneTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "music-details.json";
    write_file(target, "{}");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        json::Json big = json::Json::object();
        // About 400 MB of text (2000 x 200000), which keeps the writer busy long enough to be
        // caught.
        for (int i = 0; i < 2000; ++i) big["key" + std::to_string(i)] = std::string(200000, 'a');
        write_json_atomic(target, big);
        _exit(0);
    }
    // Kill it once its temporary file exists but before the rename can happen.
    const std::regex temporary_name(
        "music-details\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\."
        "tmp");
    bool seen = false;
    for (int i = 0; i < 5000 && !seen; ++i) {
        for (const auto& name : testing::list_names(dir.path())) {
            seen = seen || std::regex_match(name, temporary_name);
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Killed and reaped before any check, so no writer outlives a failing test.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it could be killed";
    EXPECT_EQ(read_file(target), "{}");
    const auto names = testing::list_names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const bool json_first = names[0] == "music-details.json";
    EXPECT_EQ(names[json_first ? 0 : 1], "music-details.json");
    EXPECT_TRUE(std::regex_match(names[json_first ? 1 : 0], temporary_name));
}

TEST(WriteJsonAtomic, SerialisationFailureLeavesTheTargetAlone) {
    TempDir dir;
    write_file(dir / "preferences.json", "old");
    json::Json bad = json::Json::object();
    // The byte 0xff never occurs in UTF-8, so this string has no JSON form.
    bad["library_folder"] = std::string("/media/\xff");
    auto written = write_json_atomic(dir / "preferences.json", bad);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(read_file(dir / "preferences.json"), "old");
}

}  // namespace
}  // namespace quelby
