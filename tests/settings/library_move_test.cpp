// Moving the library where a copy fails partway: the copies already made and
// the new marker are rolled back, the old library and the stored preferences
// stay as they were. Also the folder and data-folder failures of a save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "helpers/commands.h"
#include "helpers/permission_events.h"
#include "helpers/temp_dir.h"
#include "runtime/locks.h"
#include "settings/save_preferences.h"
#include "storage/app_data.h"
#include "storage/library.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every file of a folder with its content, folders and links left out.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& name : list_names(folder)) {
        if (fs::is_regular_file(fs::symlink_status(folder / name)))
            out[name] = read_file(folder / name);
    }
    return out;
}

// Runs `body` in a child process and answers what it returned; the child
// gives up root first when `unprivileged` (root writes into any folder).
std::string in_child(bool unprivileged, uid_t uid, const std::function<std::string()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (unprivileged && geteuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(3);
        const std::string text = body();
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

class LibraryMove : public ::testing::Test {
  protected:
    LibraryMove() {
        fs::create_directories(old_library());
        fs::create_directories(chosen());
        write_file(old_library() / ".quelby-library", std::string(library_marker_content));
    }

    fs::path app_data() const { return root / "app"; }
    fs::path old_library() const { return app_data() / "library"; }
    fs::path chosen() const { return root / "chosen"; }

    // A record named `stem`.json holding `id`, beside its MP3 `stem`.mp3.
    void add_track(const std::string& stem, const std::string& id, std::uint64_t position,
                   const std::string& audio) {
        write_file(old_library() / (stem + ".mp3"), audio);
        ASSERT_TRUE(
            write_json_atomic(old_library() / (stem + ".json"),
                              track_json(Track{id, "Song " + id, 2.5, audio.size(), position})));
    }

    Result<SavePreferencesResult> move_to(const fs::path& folder) {
        return save_preferences_and_move_library(app_data(), Preferences{192, folder, true}, true,
                                                 std::nullopt);
    }

    // What a failed move must leave: the old library as given, nothing in
    // the chosen folder, no preferences written.
    void expect_rolled_back(const std::map<std::string, std::string>& old_files) {
        EXPECT_EQ(contents(old_library()), old_files);
        EXPECT_TRUE(list_names(chosen()).empty()) << list_names(chosen()).front();
        EXPECT_FALSE(fs::exists(app_data() / "preferences.json"));
    }

    TempDir root;
};

TEST_F(LibraryMove, ACopyThatCannotTakeItsNameIsRolledBack) {
    // Two records carry the same id, so the second copy of its MP3 finds the
    // first one already at the destination.
    add_track("aaaaaaaaaaa", "aaaaaaaaaaa", 1, "first audio");
    add_track("bbbbbbbbbbb", "bbbbbbbbbbb", 2, "second audio");
    add_track("renamed", "aaaaaaaaaaa", 3, "third audio");
    const auto old_files = contents(old_library());

    auto moved = move_to(chosen());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(),
              "Couldn't save the copied file: failed to persist temporary file: File exists (os "
              "error 17)");
    expect_rolled_back(old_files);
}

// Blocks each open of `file` until it is answered; at the `nth` open its
// first byte is first overwritten with '!', as if someone edited the file
// in place just then.
class EditOnOpen {
  public:
    EditOnOpen(const fs::path& file, int nth)
        : nth_(nth),
          writer_(open(file.c_str(), O_WRONLY | O_CLOEXEC)),
          events_({{file, FAN_OPEN_PERM}}, [this](std::uint64_t) {
              if (++opens_ == nth_) (void)!pwrite(writer_, "!", 1, 0);
              return true;
          }) {}
    ~EditOnOpen() {
        events_.stop();
        if (writer_ >= 0) close(writer_);
    }
    const std::string& unavailable() const { return events_.unavailable(); }
    int opens() const { return opens_; }

  private:
    int nth_;
    int writer_;
    std::atomic<int> opens_ = 0;
    // Last: its listener uses the members above.
    testing::PermissionEvents events_;
};

TEST_F(LibraryMove, ASourceChangedBeforeItsCopyIsVerifiedIsRolledBack) {
    add_track("aaaaaaaaaaa", "aaaaaaaaaaa", 1, "first audio");
    add_track("bbbbbbbbbbb", "bbbbbbbbbbb", 2, "second audio, changed while it is copied");
    auto old_files = contents(old_library());
    // The first open copies the file, the second reads it again to compare.
    EditOnOpen edit(old_library() / "bbbbbbbbbbb.mp3", 2);
    if (!edit.unavailable().empty()) GTEST_SKIP() << edit.unavailable();

    auto moved = move_to(chosen());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(),
              "A library file changed while copying. Your original library was kept.");
    EXPECT_GE(edit.opens(), 2);
    old_files["bbbbbbbbbbb.mp3"][0] = '!';
    expect_rolled_back(old_files);
}

TEST_F(LibraryMove, AFolderThatCannotBeWrittenIsRefusedBeforeAnythingChanges) {
    for (const fs::path& folder : {root.path(), app_data(), old_library()}) {
        chmod(folder.c_str(), 0755);
    }
    chmod(chosen().c_str(), 0555);
    const std::string answer = in_child(true, 65534, [&] {
        auto saved = save_preferences_and_move_library(app_data(), Preferences{192, chosen(), true},
                                                       false, std::nullopt);
        return saved ? std::string("saved") : saved.error();
    });
    chmod(chosen().c_str(), 0755);
    EXPECT_EQ(answer, "This folder isn't writable: Permission denied (os error 13)");
    EXPECT_TRUE(list_names(chosen()).empty());
    EXPECT_FALSE(fs::exists(app_data() / "preferences.json"));
}

TEST_F(LibraryMove, AnApplicationDataFolderThatIsGoneCannotBeVerified) {
    // The folder went away after the command had made it.
    const fs::path gone = root / "gone" / "com.quelby.desktop";
    auto saved = save_preferences_and_move_library(gone, Preferences{192, chosen(), true}, true,
                                                   std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not verify the application-data folder.");
    EXPECT_TRUE(list_names(chosen()).empty());
    EXPECT_FALSE(fs::exists(root / "gone"));
}

TEST(SavePreferencesBody, WithoutAHomeFolderTheDataFolderIsUnknown) {
    // A user the password database doesn't know, with no HOME and only a
    // relative XDG_DATA_HOME, which doesn't count.
    constexpr uid_t stranger = 54321;
    if (geteuid() != 0 && getpwuid(geteuid()) != nullptr) {
        GTEST_SKIP() << "needs root to run as a user without a password entry";
    }
    if (getpwuid(stranger) != nullptr) GTEST_SKIP() << "uid " << stranger << " has an entry";
    const std::string answer = in_child(true, stranger, [] {
        unsetenv("HOME");
        setenv("XDG_DATA_HOME", "relative/data", 1);
        StateStore store;
        testing::register_shared_locks(store);
        const AppHandle app{&store, std::nullopt, std::nullopt};
        auto saved = save_preferences(app, Preferences{192, "/music", true}, false);
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, "unknown path");
}

}  // namespace
}  // namespace quelby
