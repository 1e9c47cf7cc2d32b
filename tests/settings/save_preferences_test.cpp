/*
 * Exercises saving the preferences and moving the music library, on real folders below a temporary
 * directory. The fixture lays out an application-data folder with a default library and a second,
 * empty folder as the usual target; a test seeds files there, calls save() and then looks at the
 * returned result, the folders and preferences.json. Failing saves are also checked for what they
 * leave behind, since a refused save must change nothing. The last two tests go through
 * save_preferences and a TestApp instead, where the operation and library locks come into play
 * before the folders do.
 */
#include "settings/save_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/commands.h"
#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/library.h"
#include "support/files.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Held as a std::string so that it can be both written to a file and compared with what read_file
// returns.
const std::string marker(library_marker_content);

// Starts without a preferences.json, in which case the library in use is default_library(). A test
// that needs another current library has to call store() first.
class SavePreferences : public ::testing::Test {
  protected:
    // Both folders exist but are empty and carry no marker. Creating the library also creates the
    // application-data folder above it.
    SavePreferences() {
        fs::create_directories(default_library());
        fs::create_directories(custom_);
    }

    fs::path app_data() const { return root_ / "app"; }
    fs::path default_library() const { return app_data() / "library"; }

    // A library folder with one record and MP3 per id.
    void add_track(const fs::path& folder, const std::string& id, std::uint64_t position) {
        // The record's byte count is taken from this text, so record and file agree: 13 characters
        // and an 11-letter id make 24 bytes.
        const std::string audio = "ID3 audio of " + id;
        write_file(folder / (id + ".mp3"), audio);
        // A failure here is fatal for this helper alone: it returns, and the calling test runs on,
        // already marked as failed.
        ASSERT_TRUE(
            write_json_atomic(folder / (id + ".json"),
                              track_json(Track{id, "Song " + id, 1.5, audio.size(), position}))
                .has_value());
    }

    // Writes the file directly, past the checks save() goes through, so a test can start from a
    // folder that could not be chosen now, such as one on an absent drive.
    void store(const Preferences& preferences) {
        ASSERT_TRUE(write_json_atomic(app_data() / "preferences.json",
                                      preferences_json(preferences).value())
                        .has_value());
    }

    // A missing file reads as an empty string, so comparing the text before and after a failed
    // save also catches a file that was newly created.
    std::string stored_or_empty() const {
        return fs::exists(app_data() / "preferences.json")
                   ? read_file(app_data() / "preferences.json")
                   : std::string();
    }

    // Without a player argument no player folder is taken into account. The quality comes last
    // because few tests change it.
    Result<SavePreferencesResult> save(const fs::path& folder, bool move,
                                       std::optional<fs::path> player = std::nullopt,
                                       std::uint16_t quality = 192) {
        // The third value is auto_dismiss, fixed to true here; a test that stores false can thus
        // tell a rewritten file from an untouched one.
        return save_preferences_and_move_library(app_data(), Preferences{quality, folder, true},
                                                 move, player);
    }

    // Must stay declared before custom_, whose initializer uses it: members are initialized in the
    // order of declaration.
    TempDir root_;
    const fs::path custom_ = root_ / "music";
};

// The requested folder is the stored one, so it is accepted although it can't be reached. A
// missing folder that differs from the stored one is refused, as the next test shows.
TEST_F(SavePreferences, ANewQualityWhileTheLibraryDriveIsAwayKeepsTheFolderText) {
    store(Preferences{192, "/media/usb//Music/", true});
    // The quality goes from 192 to 320, so reading back 320 proves that the file was really
    // written and the folder not merely left over.
    auto saved = save("/media/usb//Music/", false, std::nullopt, 320);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->preferences.preferences.library_folder, "/media/usb//Music/");
    EXPECT_FALSE(saved->warning.has_value());
    EXPECT_EQ(load_preferences(app_data())->audio_quality, 320);
    EXPECT_EQ(load_preferences(app_data())->library_folder, "/media/usb//Music/");
}

TEST_F(SavePreferences, RefusesBadPreferencesAndFoldersBeforeWritingAnything) {
    write_file(root_ / "file", "x");
    // The saves run in the order listed while the array is being built, before the first
    // comparison. The texts with a NUL pass an explicit length, as std::string would otherwise
    // stop at the NUL: the 12 covers the 11 characters written and the literal's closing NUL.
    const std::pair<Result<SavePreferencesResult>, std::string> cases[] = {
        {save(custom_, false, std::nullopt, 256),
         "Choose 128, 192, or 320 kbps for download quality."},
        {save("relative", false), "Choose a complete library folder path."},
        {save(root_ / "missing", false), "Choose an existing folder for your music library."},
        {save(root_ / "file", false), "Choose a folder for your music library."},
        {save(default_library() / "inner", false),
         "Choose an existing folder for your music library."},
        // Cut at its NUL the text names an empty folder, which would be saved.
        {save(custom_.string() + std::string("\0/../../etc", 12), false),
         "Choose an existing folder for your music library."},
        {save(custom_.string() + std::string("\0", 1), true),
         "Choose an existing folder for your music library."},
    };
    for (const auto& [result, message] : cases) {
        // Fatal, because error() may be asked for only where there is no value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), message);
    }
    // One check after the loop covers the seven saves, as a file written by one of them would
    // still be there.
    EXPECT_FALSE(fs::exists(app_data() / "preferences.json"));
}

// These folders exist, so it is their place that is refused. A missing folder inside the library
// gets the "existing folder" message instead, which means existence is judged first.
TEST_F(SavePreferences, FoldersTooCloseToTheLibraryOrTheAppDataAreRefused) {
    fs::create_directories(default_library() / "inner");
    fs::create_directories(app_data() / "artwork");
    // One folder inside the library, one that contains the application data, the application data
    // itself, and a neighbour of the library within it.
    const fs::path cases[] = {default_library() / "inner", root_.path(), app_data(),
                              app_data() / "artwork"};
    for (const fs::path& folder : cases) {
        auto saved = save(folder, false);
        ASSERT_FALSE(saved.has_value()) << folder;
        EXPECT_EQ(
            saved.error(),
            "Choose a separate folder, outside the current library and application-data folder.");
    }
    EXPECT_FALSE(fs::exists(app_data() / "preferences.json"));
}

// Two refusals: a target inside the player, and a player folder that can't be resolved.
TEST_F(SavePreferences, AFolderOnTheConnectedPlayerIsRefused) {
    fs::create_directories(root_ / "player/Music");
    auto saved = save(root_ / "player/Music", false, root_ / "player");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(
        saved.error(),
        "Keep your computer library separate from your player. Choose a folder on your computer.");
    // The target is fine by itself here. The player folder was never created, so whether the two
    // are separate can't be told, and the save fails rather than skip the check.
    saved = save(custom_, false, root_ / "gone");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Could not verify the player folder. Reconnect it and try again.");
}

// Takes one folder through three states: foreign content without a marker, a marker with a broken
// record, and a marker with a sound track.
TEST_F(SavePreferences, AdoptingAFolderWithoutMoveNeedsAnEmptyFolderOrOurLibrary) {
    write_file(custom_ / "notes.txt", "x");
    auto saved = save(custom_, false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Choose an empty folder or an existing Quelby library.");

    fs::remove(custom_ / "notes.txt");
    // The marker alone is not enough: the records are read before the folder is adopted, and this
    // one, whose id differs from its file name, makes the save fail.
    write_file(custom_ / ".quelby-library", marker);
    write_file(custom_ / "aaaaaaaaaaa.json",
               R"({"id": "short", "title": "x", "bytes": 1, "position": 1})");
    saved = save(custom_, false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Invalid library entry.");

    // The marker from the step before stays, so the folder now counts as an existing library and
    // may be adopted with a track in it.
    fs::remove(custom_ / "aaaaaaaaaaa.json");
    add_track(custom_, "bbbbbbbbbbb", 1);
    saved = save(custom_, false);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(load_preferences(app_data())->library_folder, custom_);
}

// A plain open of a FIFO for reading waits until there is a writer, so a save that opened the
// marker without looking at its type could hang.
TEST_F(SavePreferences, AMarkerThatIsNoOrdinaryFileIsJudgedAtOnce) {
    for (const testing::OddFile kind : {testing::OddFile::fifo, testing::OddFile::link_to_zero}) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        // Takes away the entry of the round before, the link itself and not its target. In the
        // first round there is nothing to remove, which is no error.
        fs::remove(custom_ / ".quelby-library");
        testing::make_odd_file(custom_ / ".quelby-library", kind);
        // Both kinds of save run under one time limit, and their outcomes are joined with " / " so
        // that a single comparison covers them.
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            auto adopted = save(custom_, false);
            auto moved = save(custom_, true);
            return (adopted ? std::string("saved") : adopted.error()) + " / " +
                   (moved ? std::string("saved") : moved.error());
        });
        // An odd file under the marker's name counts as foreign content: without a move the folder
        // is not a library, and with one it is not empty.
        EXPECT_EQ(answer,
                  "Choose an empty folder or an existing Quelby library. / Choose an empty folder "
                  "to move your library into.");
    }
    EXPECT_FALSE(fs::exists(app_data() / "preferences.json"));
}

// Storing the resolved path keeps the preferences valid if the link is later changed or removed.
TEST_F(SavePreferences, AFolderThroughALinkIsStoredResolved) {
    fs::create_directory_symlink(custom_, root_ / "link");
    auto saved = save(root_ / "link", false);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->preferences.preferences.library_folder, fs::canonical(custom_));
    EXPECT_EQ(load_preferences(app_data())->library_folder, fs::canonical(custom_));
    // The folder was empty, so adopting it also put the marker there.
    EXPECT_EQ(read_file(custom_ / ".quelby-library"), marker);
    EXPECT_EQ(saved->preferences.default_library_folder, default_library());
}

// The path has to be resolved before it is compared with the current library. Taken for a
// different folder, it would be refused as not empty, or its tracks would be copied onto
// themselves and then removed as old copies.
TEST_F(SavePreferences, TheCurrentFolderWrittenDifferentlyCopiesNothing) {
    add_track(default_library(), "ccccccccccc", 1);
    write_file(default_library() / ".quelby-library", marker);
    auto saved = save(app_data() / "./library//", true);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::exists(default_library() / "ccccccccccc.mp3"));
    EXPECT_EQ(load_preferences(app_data())->library_folder, fs::canonical(default_library()));

    // Being the current folder does not excuse a wrong marker: the text is compared even where
    // nothing is to be moved.
    write_file(default_library() / ".quelby-library", "Other library v2\n");
    saved = save(default_library(), true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "This folder has an unrecognized library marker.");
}

// What counts as a listed track is a record with its MP3. A record without audio, other files and
// the downloads folder stay where they were.
TEST_F(SavePreferences, AMoveCopiesListedTracksSwitchesAndRemovesTheOldCopies) {
    // The positions run against the order of the names, so the two orders are not the same by
    // accident.
    add_track(default_library(), "ddddddddddd", 2);
    add_track(default_library(), "eeeeeeeeeee", 1);
    write_file(default_library() / ".quelby-library", marker);
    fs::create_directory(default_library() / ".downloads");
    // There is no fffffffffff.mp3 beside this record, so it is neither copied nor removed, and it
    // does not stop the move.
    write_file(default_library() / "fffffffffff.json",
               R"({"id": "fffffffffff", "title": "no audio", "bytes": 1, "position": 3})");
    write_file(default_library() / "stray.txt", "stray");

    auto saved = save(custom_, true);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_FALSE(saved->warning.has_value());
    // The full list of names is compared, which also catches temporary files left over from
    // copying.
    EXPECT_EQ(testing::list_names(custom_),
              (std::vector<std::string>{".quelby-library", "ddddddddddd.json", "ddddddddddd.mp3",
                                        "eeeeeeeeeee.json", "eeeeeeeeeee.mp3"}));
    // The copies, the records and the marker must be readable and writable by their owner and
    // closed to others. The mask drops the file type bits from st_mode.
    for (const auto& name : testing::list_names(custom_)) {
        struct stat info;
        ASSERT_EQ(stat((custom_ / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(testing::list_names(default_library()),
              (std::vector<std::string>{".downloads", ".quelby-library", "fffffffffff.json",
                                        "stray.txt"}));
    // Reading the new folder with the library's own reader shows that the copied records are valid
    // there, not just present.
    EXPECT_EQ(read_library_entries(custom_)->size(), 2u);
    // Pins the exact text, including the order of the keys and the null for a missing warning. The
    // chosen folder appears resolved, the default folder as it was passed in.
    EXPECT_EQ(json::write_compact(save_preferences_result_json(*saved).value()).value(),
              R"({"preferences":{"audio_quality":192,"library_folder":")" +
                  fs::canonical(custom_).string() +
                  R"(","auto_dismiss":true,"default_library_folder":")" +
                  default_library().string() + R"("},"warning":null})");
}

// Each folder synced during a move, and whether every old copy was still
// there at that moment.
std::vector<fs::path> old_copies;
// Lives at namespace scope because note_move_sync is a plain function with no object through which
// it could reach a test's locals.
std::vector<std::pair<fs::path, bool>> move_syncs;
// Stores the resolved folder so that the test can compare it with canonical paths, however the
// caller spelled it.
void note_move_sync(const fs::path& folder) {
    bool all_there = true;
    for (const fs::path& old : old_copies) all_there = all_there && fs::exists(old);
    move_syncs.emplace_back(fs::canonical(folder), all_there);
}

// Protects against losing tracks in a crash: until the new files, their folder and the preferences
// are synced, the old copies are the ones to rely on.
TEST_F(SavePreferences, AMoveMakesTheNewLibraryDurableBeforeAnyOldCopyGoes) {
    add_track(default_library(), "ddddddddddd", 1);
    old_copies = {default_library() / "ddddddddddd.mp3", default_library() / "ddddddddddd.json"};
    // The list outlives the test, so entries from an earlier run in the same process would spoil
    // the counts.
    move_syncs.clear();
    observe_folder_syncs(note_move_sync);
    auto saved = save(custom_, true);
    // Taken off before the first ASSERT, which may leave the test and would otherwise keep the
    // observer installed for later tests.
    observe_folder_syncs(nullptr);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // Shows that the old copy did go in the end; without a removal the flags checked below would
    // be true for no reason.
    EXPECT_FALSE(fs::exists(old_copies[0]));

    const fs::path library = fs::canonical(custom_);
    // Counts just the syncs made while both old copies were there, so a sync that came too late
    // lowers the number.
    auto synced = [&](const fs::path& folder) {
        return std::count(move_syncs.begin(), move_syncs.end(), std::pair{folder, true});
    };
    EXPECT_EQ(synced(library), 3);  // the two copies and the marker
    // Syncing a folder secures the names inside it, so the library folder's own name needs a sync
    // of its parent.
    EXPECT_EQ(synced(library.parent_path()), 1);
    EXPECT_EQ(synced(fs::canonical(app_data())), 1);  // preferences.json
    // Covers syncs of folders that were not counted above as well.
    for (const auto& [folder, before_removal] : move_syncs) {
        EXPECT_TRUE(before_removal) << folder;
    }
}

// A downloads folder with something in it counts as content. The next test has an empty one, which
// is accepted.
TEST_F(SavePreferences, AMoveNeedsAnEmptyLibraryFolder) {
    fs::create_directory(custom_ / ".downloads");
    write_file(custom_ / ".downloads/partial", "x");
    auto saved = save(custom_, true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Choose an empty folder to move your library into.");
}

TEST_F(SavePreferences, MovingBackToTheDefaultFolderIsAllowedWhenItHoldsOnlyItsMarker) {
    write_file(default_library() / ".quelby-library", marker);
    fs::create_directory(default_library() / ".downloads");
    write_file(custom_ / ".quelby-library", marker);
    add_track(custom_, "ggggggggggg", 1);
    // Makes custom_ the current library; without it the default folder would be both source and
    // target, and nothing would move.
    store(Preferences{192, custom_, true});
    auto saved = save(default_library(), true);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::exists(default_library() / "ggggggggggg.mp3"));
    EXPECT_FALSE(fs::exists(custom_ / "ggggggggggg.mp3"));
}

// A link could point anywhere, so the move copies neither the link nor its target, and one such
// track undoes the whole move.
TEST_F(SavePreferences, ALinkedTrackStopsTheMoveAndEverythingIsRolledBack) {
    add_track(default_library(), "hhhhhhhhhhh", 1);
    write_file(root_ / "elsewhere.mp3", "linked audio");
    // The 12 is the length of "linked audio", so the link is the one thing wrong with this track
    // and not a size that differs.
    ASSERT_TRUE(write_json_atomic(default_library() / "iiiiiiiiiii.json",
                                  track_json(Track{"iiiiiiiiiii", "linked", std::nullopt, 12, 2}))
                    .has_value());
    fs::create_symlink(root_ / "elsewhere.mp3", default_library() / "iiiiiiiiiii.mp3");
    // Nothing was stored, so this is the empty string, and the comparison below means that no
    // preferences.json appeared.
    const std::string before = stored_or_empty();

    auto saved = save(custom_, true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "Library files must be regular files. Linked files were left untouched.");
    EXPECT_TRUE(testing::list_names(custom_).empty()) << "copies and the new marker are removed";
    EXPECT_TRUE(fs::exists(default_library() / "hhhhhhhhhhh.mp3"));
    EXPECT_EQ(stored_or_empty(), before);

    // A marker that was there before the call stays.
    write_file(custom_ / ".quelby-library", marker);
    // Fails for the same reason again, this time with a marker the call did not make: the rollback
    // removes its own files only.
    saved = save(custom_, true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(testing::list_names(custom_), std::vector<std::string>{".quelby-library"});
}

// The failure comes from storing the preferences, after the files were copied, so the rollback has
// real work to do.
TEST_F(SavePreferences, AFailedWriteOfThePreferencesUndoesTheCopiesAndTheNewMarker) {
    add_track(default_library(), "kkkkkkkkkkk", 1);
    write_file(default_library() / ".quelby-library", marker);
    // The values differ from the 192 and true that save() passes, so a file that had been
    // rewritten would not compare equal.
    store(Preferences{320, default_library(), false});
    const std::string before = stored_or_empty();
    // A folder name that is not UTF-8 can't be stored in preferences.json.
    const fs::path folder = root_ / "music\xff";
    fs::create_directory(folder);

    auto saved = save(folder, true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(testing::list_names(folder).empty()) << "copies and the new marker are removed";
    // The old copies are complete because they are removed only once the preferences have been
    // written.
    EXPECT_EQ(testing::list_names(default_library()),
              (std::vector<std::string>{".quelby-library", "kkkkkkkkkkk.json", "kkkkkkkkkkk.mp3"}));
    EXPECT_EQ(stored_or_empty(), before);

    // Without a move only the marker made by this call is undone.
    saved = save(folder, false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(testing::list_names(folder).empty());
    EXPECT_EQ(stored_or_empty(), before);
}

// Needs a source that can be read but not changed, so that copying works and removing fails. The
// save is then a success with a warning, not an error.
TEST_F(SavePreferences, OldCopiesThatCannotBeRemovedGiveTheWarning) {
    // Root may remove files from read-only folders, so the save runs without privileges.
    add_track(default_library(), "jjjjjjjjjjj", 1);
    write_file(default_library() / ".quelby-library", marker);
    // If the child changes to another user, it must still be able to enter these folders and write
    // to them. chmod sets the mode regardless of the umask.
    for (const fs::path& folder : {root_.path(), app_data(), custom_}) chmod(folder.c_str(), 0777);
    // Removing a file needs write permission on its folder, not on the file. Without it the names
    // can still be listed and the files read.
    chmod(default_library().c_str(), 0555);
    // Lets the child read the tracks even when it runs as a user who does not own them.
    for (const auto& name : testing::list_names(default_library()))
        chmod((default_library() / name).c_str(), 0644);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Privileges given up with setuid can't be regained, so this happens in a child process and
    // the test program keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        // Without root there is nothing to give up. If setuid fails, the child leaves without
        // writing, and the empty text fails the comparison below.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        auto saved = save(custom_, true);
        const std::string text =
            saved ? saved->warning.value_or("no warning") : "error: " + saved.error();
        (void)!write(pipe_fds[1], text.data(), text.size());
        // _exit skips the destructors and exit handlers, so the child neither tears down the
        // fixture nor reports test results a second time.
        _exit(0);
    }
    // The parent's own write end has to be closed, or read would never see the end of the pipe and
    // the loop would wait forever.
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    // Gives back the write permission without which the temporary folder could not be emptied by
    // an ordinary user.
    chmod(default_library().c_str(), 0755);
    EXPECT_EQ(text, old_copies_remain_warning);
    EXPECT_TRUE(fs::exists(custom_ / "jjjjjjjjjjj.mp3"));
    // The track is now in both folders: copies that can't be removed do not undo a move that is
    // otherwise complete.
    EXPECT_TRUE(fs::exists(default_library() / "jjjjjjjjjjj.mp3"));
}

// The folder in the request was not created, yet the answer is the busy message, so the lock is
// tried before the folder is looked at.
TEST(SavePreferencesBody, BusyWhileAnotherOperationRuns) {
    const testing::TestApp test;
    // The result keeps the operation lock for the whole test. The text given here is not what the
    // save reports, which has its own wording for a busy state.
    auto held = test.app.get<Operations>().try_lock("Another operation is running.");
    auto saved = save_preferences(test.app, Preferences{192, test.home / "x", true}, false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Wait for the current operation to finish before saving preferences.");
    EXPECT_FALSE(fs::exists(test.home / "com.quelby.desktop"));
}

// A save takes several locks, and a failure at the library lock must release the operation lock
// taken before it.
TEST(SavePreferencesBody, APoisonedLibraryLockFailsTheSaveAndFreesTheOperation) {
    const testing::TestApp test;
    try {
        // The lock has to be held when the exception passes through: it is the writer's
        // destruction during unwinding that marks it as poisoned.
        auto writer = test.app.get<LibraryAccess>().write();
        throw std::runtime_error("a body ends abnormally");
    } catch (const std::runtime_error&) {
    }
    auto saved = save_preferences(test.app, Preferences{192, test.home / "x", true}, false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(fs::exists(test.home / "com.quelby.desktop"));
    // Proves the release; a lock left behind would make later operations report busy. The device
    // lock checked next must not be affected by the library's poisoning.
    EXPECT_TRUE(test.app.get<Operations>().try_lock("busy").has_value());
    EXPECT_FALSE(test.app.get<DeviceAccess>().poisoned());
}

}  // namespace
}  // namespace quelby
