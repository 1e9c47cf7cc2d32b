// Reading the music on the player: real audio files made with ffmpeg on a
// loop-mounted volume, and the walk's limits on plain folders.
#include "player/device_library.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "helpers/commands.h"
#include "helpers/loop_volume.h"
#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"
#include "player/pair_device.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "support/process.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Shared by the cases where the marker no longer matches or the music folder now leads to another
// place on the volume.
constexpr std::string_view changed_text =
    "Player disconnected or changed. Reconnect it to load its music.";

// An empty field means that the tag isn't written at all, which differs from a tag holding only
// spaces.
struct Tags {
    std::string title;
    std::string artist;
    std::string album;
    std::string album_artist;
};

// A one-second tone in the format the file name's extension asks for.
Status make_tone(const fs::path& file, const Tags& tags, std::vector<std::string> extra = {}) {
    // The tone is generated by ffmpeg itself, so no sample files are needed. The -y option lets it
    // overwrite a file instead of asking.
    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f",           "lavfi",     "-i",    "sine=frequency=440:duration=1"};
    // Holds pointers into the caller's tags, which outlive this call, to avoid copying the texts.
    const std::pair<const char*, const std::string*> items[] = {
        {"title", &tags.title},
        {"artist", &tags.artist},
        {"album", &tags.album},
        {"album_artist", &tags.album_artist}};
    for (const auto& [key, value] : items) {
        if (value->empty()) continue;
        arguments.push_back("-metadata");
        arguments.push_back(std::string(key) + "=" + *value);
    }
    // ffmpeg applies options to the file named after them, so the extra ones must come after the
    // input and before the output. There a codec or "-f mp3" overrides what the extension would
    // choose.
    for (std::string& argument : extra) arguments.push_back(std::move(argument));
    arguments.push_back(file.string());
    auto run = run_process(ProcessCommand{"ffmpeg", std::move(arguments), {}});
    // Starting the program and its exit status are separate failures; only the second has error
    // output to pass on.
    if (!run) return fail("ffmpeg can't be started");
    if (!run->status.success()) return fail("ffmpeg failed: " + run->standard_error);
    return {};
}

// Writes the marker that identifies a player's volume, replacing one already there. ASSERT_TRUE
// needs a function that returns void, and it leaves only this helper, not the test that called it.
void put_marker(const fs::path& mount, const Pairing& pairing) {
    ASSERT_TRUE(write_json_atomic(mount / ".quelby-device.json", pairing_json(pairing)));
}

// Keeps the library's order, so comparing the result with a list also checks the sorting.
std::vector<std::string> ids_of(const DeviceLibrary& library) {
    std::vector<std::string> ids;
    for (const DeviceTrack& track : library.tracks) ids.push_back(track.id);
    return ids;
}

TEST(TrimmedTagText, StripsUnicodeWhiteSpaceAndDropsWhatIsLeftEmpty) {
    // Absent and blank text both end up absent, so a caller has a single case to handle. Only the
    // ends are trimmed: the two spaces inside "Two  Words" stay.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"\u00a0\u3000\u2003", std::nullopt},
        {" Artist ", "Artist"},
        {"\u3000Two  Words\u00a0\n", "Two  Words"},
        {"\u00e9t\u00e9", "\u00e9t\u00e9"},
        {"x\u200b", "x\u200b"},  // a zero-width space is no white space
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trimmed_tag_text(input), expected) << input.value_or("(absent)");
    }
}

TEST(CompareDeviceTracks, OrdersByLowerCasedTitleThenById) {
    // Titles that differ only in case come with the higher id first, 2.mp3 before 1.mp3 and 5.mp3
    // before 4.mp3. A stable sort that ignored the id would leave them that way, so the expected
    // order proves the tie-break. The accented pair shows that lower-casing reaches beyond ASCII.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"3.mp3", "beta"},     {"2.mp3", "alpha"},       {"1.mp3", "Alpha"},
        {"0.mp3", "Alphabet"}, {"5.mp3", "\u00c9clair"}, {"4.mp3", "\u00e9clair"},
        {"6.mp3", "Zulu"},     {"7.mp3", "_under"},
    };
    std::vector<DeviceTrack> tracks;
    for (const auto& [id, title] : titles) {
        DeviceTrack track;
        track.id = id;
        track.title = title;
        tracks.push_back(track);
    }
    std::stable_sort(tracks.begin(), tracks.end(), compare_device_tracks);
    std::vector<std::string> ids;
    for (const auto& track : tracks) ids.push_back(track.id);
    // Bytes decide after lower-casing: "_" comes before the letters and "\u00e9" after them.
    EXPECT_EQ(ids, (std::vector<std::string>{"7.mp3", "1.mp3", "2.mp3", "0.mp3", "3.mp3", "6.mp3",
                                             "4.mp3", "5.mp3"}));
    // Sorting needs a strict order, in which a track never comes before itself.
    EXPECT_FALSE(compare_device_tracks(tracks[1], tracks[1]));
}

TEST(IsAudioExtension, KnowsTheTwelveFormatsInAnyCase) {
    // The extension is given without its dot, and each of the twelve appears once, some in mixed
    // case.
    for (const char* extension :
         {"mp3", "M4A", "aac", "Ogg", "wav", "aif", "ape", "wma", "FLAC", "opus", "aiff", "wv"}) {
        EXPECT_TRUE(is_audio_extension(extension)) << extension;
    }
    // The whole extension has to match, so an extra letter or a trailing space is enough to refuse
    // it.
    for (const char* extension : {"", "txt", "mp4", "mp33", "m3u", "jpg", "mp3 "}) {
        EXPECT_FALSE(is_audio_extension(extension)) << extension;
    }
}

// A folder standing in for the player's volume; the walk and its checks only
// look at the marker and the music folder.
class PlayerFolder : public ::testing::Test {
  protected:
    // The marker goes to the root and the music into a subfolder, as on a paired card, so the
    // pairing's folder is a path relative to the root.
    PlayerFolder() {
        fs::create_directories(music);
        put_marker(root, pairing);
    }

    // Describes the folder as it is at the moment of the call. A context taken before a change
    // therefore holds the earlier real path, which is what the later checks compare against.
    ScanContext context() const {
        const fs::path folder = fs::canonical(music);
        return ScanContext{ConnectedDevice{root, Device{pairing.id, "card", folder.string(), 0, 0}},
                           pairing, folder};
    }

    // The simplest scan: start folder and context are both worked out afresh, so they agree.
    Result<DeviceLibrary> scan() const {
        return scan_player_music(fs::canonical(music), context());
    }

    // Must stay ahead of root and music, whose initial values are built from it in the order of
    // declaration.
    TempDir dir;
    fs::path root = dir.path();
    fs::path music = dir / "Music";
    // The folder is relative to the volume's root and names the same place as music.
    Pairing pairing{random_uuid_v4().text(), "Music"};
};

TEST_F(PlayerFolder, AnEmptyMusicFolderHasNoTracks) {
    auto library = scan();
    ASSERT_TRUE(library) << library.error();
    // An empty folder is a normal result, not an error.
    EXPECT_EQ(*library, DeviceLibrary{});
    auto reply = device_library_reply(*library);
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::write_compact(*reply).value(),
              R"({"tracks":[],"unreadable":0,"incomplete":false})");
}

TEST_F(PlayerFolder, IgnoresLinksAndOtherFiles) {
    fs::create_directories(music / "Real");
    // On the same volume but outside the music folder, so only a followed link could lead to it.
    fs::create_directories(dir / "Elsewhere");
    write_file(music / "Real/a.mp3", "");
    write_file(dir / "Elsewhere/b.mp3", "");
    write_file(music / "notes.txt", "x");
    // A leading dot belongs to the name, so this file has no extension and isn't taken for audio.
    write_file(music / ".mp3", "x");
    write_file(music / "noext", "x");
    // One link to a file, one to a folder outside the music and one to a sibling folder. Following
    // the last would list a.mp3 a second time, as Near/a.mp3.
    fs::create_symlink(music / "Real/a.mp3", music / "link.mp3");
    fs::create_symlink(dir / "Elsewhere", music / "Linked");
    fs::create_symlink("Real", music / "Near");
    // A pipe with an audio name would make a plain open wait for a writer, so the walk has to go
    // by the kind of entry and not by the name.
    ASSERT_EQ(mkfifo((music / "pipe.mp3").c_str(), 0644), 0);

    auto library = scan();
    ASSERT_TRUE(library) << library.error();
    EXPECT_EQ(ids_of(*library), std::vector<std::string>{"Real/a.mp3"});
    EXPECT_EQ(library->unreadable, 1u);  // the empty file
    // Links, pipes and other files are left out on purpose and don't mark the listing as
    // incomplete.
    EXPECT_FALSE(library->incomplete);
}

// The walk saw a regular file; by the time its tags are read the name may
// stand for something else, which must not be followed or waited on.
TEST_F(PlayerFolder, AFileSwappedSinceTheListingIsUnreadableAtOnce) {
    // The target of link.mp3 lies outside the music folder, so opening it would mean that the link
    // had been followed.
    write_file(dir / "real.mp3", "");
    ASSERT_EQ(mkfifo((music / "pipe.mp3").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((music / "pipe.aac").c_str(), 0644), 0);
    fs::create_symlink(dir / "real.mp3", music / "link.mp3");
    fs::create_symlink("/dev/zero", music / "zero.flac");
    for (const std::string name : {"pipe.mp3", "pipe.aac", "link.mp3", "zero.flac"}) {
        SCOPED_TRACE(name);
        // The time limit turns a hang into a failure: opening a pipe may wait for a writer, and
        // reading /dev/zero would never come to an end.
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            // The name is looked up in this open folder rather than through a full path, as the
            // walk does with a folder it has already opened.
            const int folder = open(music.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const ReadTrack read = read_device_track(folder, name, name, 7);
            return read.track.title + (read.unreadable ? " unreadable" : " read");
        });
        // A file that can't be read still gives a track, titled by its name without the extension:
        // pipe.mp3 gives "pipe unreadable".
        EXPECT_EQ(answer, fs::path(name).stem().string() + " unreadable");
    }
}

// Both subfolders are waiting to be read when the first of them is listed;
// then each name is given to a link to music elsewhere, which the walk must
// not follow into.
TEST_F(PlayerFolder, ASubfolderSwappedForALinkIsNotFollowed) {
    fs::create_directories(music / "One");
    fs::create_directories(music / "Two");
    write_file(music / "One/a.mp3", "");
    write_file(music / "Two/b.mp3", "");
    fs::create_directories(dir / "Elsewhere");
    write_file(dir / "Elsewhere/outside.mp3", "");
    // The context carries a hook that the walk calls for each entry with its running number, which
    // lets the test change the folders in the middle of a scan.
    ScanContext swapping = context();
    swapping.on_entry = [&](std::uint64_t entry) {
        // Entries 1 and 2 are the two subfolders, so the third is the audio file in whichever of
        // them is read first.
        if (entry != 3) return;  // the first entry of the first subfolder read
        for (const char* name : {"One", "Two"}) {
            // Renaming doesn't affect a folder that is already open, so the first subfolder is
            // read to its end. The second is still to be opened and by then its name is a link.
            fs::rename(music / name, dir / (std::string(name) + ".moved"));
            fs::create_directory_symlink(dir / "Elsewhere", music / name);
        }
    };
    auto library = scan_player_music(fs::canonical(music), swapping);
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->tracks.size(), 1u);
    // Folders are listed in no set order, so either subfolder may come first. What matters is that
    // just one real track is found and never outside.mp3.
    EXPECT_TRUE(library->tracks[0].id == "One/a.mp3" || library->tracks[0].id == "Two/b.mp3")
        << library->tracks[0].id;
    // A subfolder that couldn't be entered means that music may be missing, and the page has to be
    // told.
    EXPECT_TRUE(library->incomplete);
}

TEST_F(PlayerFolder, ReadsThirtyTwoLevelsDown) {
    fs::path deep = music;
    // Builds d1/d2/.../d32, so the file in the last folder lies at the deepest level still read.
    for (int level = 1; level <= 32; ++level) deep /= "d" + std::to_string(level);
    fs::create_directories(deep);
    write_file(deep / "deep.mp3", "");

    auto library = scan();
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->tracks.size(), 1u);
    EXPECT_TRUE(library->tracks[0].id.ends_with("/d31/d32/deep.mp3")) << library->tracks[0].id;
    EXPECT_FALSE(library->incomplete);

    // One level more is beyond the limit. The folder is left out and the listing marked
    // incomplete, but the scan still succeeds with what it found.
    fs::create_directories(deep / "d33");
    write_file(deep / "d33/deeper.mp3", "");
    library = scan();
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->tracks.size(), 1u);
    EXPECT_EQ(library->tracks[0].title, "deep");
    EXPECT_TRUE(library->incomplete);
}

// Only hidden folders are skipped; a hidden file with an audio extension is still listed, here as
// unreadable.
TEST_F(PlayerFolder, HiddenFoldersAreSkippedQuietly) {
    fs::create_directories(music / ".hidden");
    write_file(music / ".hidden/secret.mp3", "");
    // The first byte is zero, so the length has to be given: built from the literal alone, the
    // string would be empty.
    write_file(music / "._x.mp3", std::string("\x00\x05\x16\x07", 4) + std::string(60, '\0'));
    auto library = scan();
    ASSERT_TRUE(library) << library.error();
    EXPECT_EQ(ids_of(*library), std::vector<std::string>{"._x.mp3"});
    EXPECT_EQ(library->tracks[0].title, "._x");
    EXPECT_EQ(library->unreadable, 1u);
    // Skipping a hidden folder is deliberate, unlike skipping one that is too deep or can't be
    // opened, so it isn't reported.
    EXPECT_FALSE(library->incomplete);
}

TEST_F(PlayerFolder, LooksAtFiftyThousandEntriesAtMost) {
    // Every entry counts, audio or not, folders too.
    fs::create_directories(music / "Sub");
    // Filled in the order t0 to t9, which is already sorted, so it can be compared with the sorted
    // ids below.
    std::vector<std::string> audio;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Sub/t" + std::to_string(i) + ".mp3";
        write_file(music / name, "");
        audio.push_back(name);
    }
    // 1 folder + 10 audio files + the rest.
    const int others = static_cast<int>(max_scanned_entries) - 11;
    // Fills the folder to exactly the limit. At 50,000 entries that makes 49,989 text files next
    // to the subfolder and its ten tracks.
    for (int i = 0; i < others; ++i) write_file(music / ("n" + std::to_string(i) + ".txt"), "");

    auto library = scan();
    ASSERT_TRUE(library) << library.error();
    // Reaching the limit exactly is still a complete listing; only an entry beyond it is too many.
    EXPECT_FALSE(library->incomplete);
    std::vector<std::string> ids = ids_of(*library);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, audio);

    write_file(music / "one-more.txt", "");
    library = scan();
    ASSERT_TRUE(library) << library.error();
    EXPECT_TRUE(library->incomplete);
    // Which entry falls beyond the limit depends on the order the system lists them in. Some
    // tracks may be missing, but whatever is listed must be one of the ten.
    EXPECT_LE(library->tracks.size(), audio.size());
    for (const DeviceTrack& track : library->tracks) {
        EXPECT_NE(std::find(audio.begin(), audio.end(), track.id), audio.end()) << track.id;
    }
}

// Runs `body` as an unprivileged user in a child process, since root reads
// every folder whatever its permissions say.
template <class Body>
void as_unprivileged_user(const fs::path& top, Body body) {
    // The child runs as another user and has to enter and list the top folder, which a temporary
    // folder may allow only to its owner.
    fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // The body runs in a child process, so giving up root there doesn't affect the tests that
    // follow. The groups are dropped first and the user last, because after setuid the process no
    // longer has the right to change the others.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                // A separate code for failing to drop the rights: the test then fails instead of
                // running the body as root. The body's own result comes back as 0 or 1, and _exit
                // keeps the child from running the exit handlers it shares with the parent.
                _exit(3);
            }
            _exit(body() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlayerFolder, FoldersThatCanNotBeListed) {
    fs::create_directories(music / "Open");
    fs::create_directories(music / "Locked");
    write_file(music / "Open/a.mp3", "");
    write_file(music / "Locked/b.mp3", "");
    // Without permissions the subfolder can be seen but not opened. It is left out, the rest is
    // still read, and the listing is incomplete.
    fs::permissions(music / "Locked", fs::perms::none);
    as_unprivileged_user(root, [&] {
        // Answers with a bool because a failed expectation in the child wouldn't reach the parent;
        // only the exit code does.
        auto library = scan();
        return library && library->incomplete &&
               ids_of(*library) == std::vector<std::string>{"Open/a.mp3"};
    });

    // With only the right to enter, the path can still be resolved but the folder not listed. For
    // the music folder itself that fails the whole scan, since nothing is left to show.
    fs::permissions(music, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    as_unprivileged_user(root, [&] {
        auto library = scan();
        return !library &&
               library.error() == "Couldn't read music on your player. Reconnect it and try again.";
    });
}

TEST_F(PlayerFolder, NoticesAChangedPlayer) {
    fs::create_directories(music / "Inner");
    fs::create_directories(dir / "Outside");
    // Taken once, before the changes, and used for each case, like a scan that began while the
    // player was as expected.
    const ScanContext before = context();
    EXPECT_TRUE(check_player_still_paired(before));

    // A change to the folder or its marker, and the message that both the check and a scan must
    // then give.
    struct Case {
        std::string name;
        std::function<void()> change;
        std::string message;
    };
    // The last two cases swap the music folder for a link. One leads to a folder on the same
    // volume, which exists but isn't the one the scan began with. The other leads off the volume
    // and gets its own message.
    const std::vector<Case> cases = {
        {"other id",
         [&] {
             put_marker(root, Pairing{"other", pairing.folder});
         },
         std::string(changed_text)},
        {"other folder",
         [&] {
             put_marker(root, Pairing{pairing.id, "Music/Inner"});
         },
         std::string(changed_text)},
        {"no marker", [&] { fs::remove(root / ".quelby-device.json"); }, std::string(changed_text)},
        {"folder gone", [&] { fs::rename(music, dir / "Gone"); },
         "The player's music folder is missing."},
        {"folder leads elsewhere on the volume",
         [&] {
             // The real folder has to move away before the link can take its name.
             fs::rename(music, dir / "Moved");
             fs::create_symlink("Moved/Inner", music);
         },
         std::string(changed_text)},
        {"folder leads off the volume",
         [&] {
             fs::rename(music, dir / "Moved");
             fs::create_symlink("/tmp", music);
         },
         "Music folder must stay on the selected drive."},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(check_player_still_paired(before).error(), c.message) << c.name;
        // The scan must notice the change by itself, without the caller running the check first.
        EXPECT_EQ(scan_player_music(before.music_folder, before).error(), c.message) << c.name;
        // Put things back for the next case.
        if (fs::is_symlink(music)) fs::remove(music);
        // A link was removed first because a folder can't be renamed onto it. At most one of the
        // two names exists after a case.
        for (const char* moved : {"Gone", "Moved"}) {
            if (fs::exists(dir / moved)) fs::rename(dir / moved, music);
        }
        put_marker(root, pairing);
        // Shows that the folder really is as it was, so the next case fails only for its own
        // change.
        ASSERT_TRUE(check_player_still_paired(before)) << c.name;
    }
}

// The command as the page calls it.
class DeviceLibraryCommand : public ::testing::Test, protected testing::TestApp {
  protected:
    DeviceLibraryCommand() { fs::create_directories(app_data); }

    // The id is put into the JSON as it is, so it mustn't contain quotes or backslashes.
    shell::InvokeReply call(const std::string& device_id) {
        return call_with(R"({"deviceId":")" + device_id + R"("})");
    }
    // Takes the whole argument text, for requests that leave the id out.
    shell::InvokeReply call_with(const std::string& args) {
        return testing::call_command(app, "device_library", args);
    }

    // Writes the pairing on the app's side, device.json in its data folder. The marker on the card
    // is a separate file, so a pairing saved here alone stands for a player that isn't connected.
    void save_pairing(const Pairing& pairing) {
        fs::create_directories(app_data);
        ASSERT_TRUE(write_json_atomic(app_data / "device.json", pairing_json(pairing)));
    }

    fs::path app_data = home / "com.quelby.desktop";
    // Fresh, so that test programs running side by side never see each other's cards.
    Pairing pairing{random_uuid_v4().text(), ""};
};

// Follows the checks in their order: the arguments, a saved pairing, whether it can be read, the
// requested id, and last whether the player is connected. Each step puts right what the one before
// complained about.
TEST_F(DeviceLibraryCommand, ChecksTheRequestAndThePairing) {
    EXPECT_EQ(call_with("{}").text,
              "invalid args `deviceId` for command `device_library`: command device_library "
              "missing required key deviceId");
    EXPECT_EQ(call(pairing.id).text, "Set up your player first.");

    fs::create_directories(app_data);
    write_file(app_data / "device.json", R"({"id":"x"})");
    const auto broken = call(pairing.id);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.text.starts_with("Cannot read saved player: missing field `folder`"))
        << broken.text;
    // A pairing that can't be read is reported and left as it was, not replaced or removed.
    EXPECT_EQ(read_file(app_data / "device.json"), R"({"id":"x"})");

    save_pairing(pairing);
    // The id is compared exactly, so the same UUID in capitals counts as another player. The inner
    // cast is needed because toupper is undefined for negative values.
    std::string upper = pairing.id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(call(upper).text, "The selected player changed. Refresh its music library.");
    // The id now matches, but no connected volume carries a marker with it.
    EXPECT_EQ(call(pairing.id).text, "Connect your player to browse its music.");
}

TEST_F(DeviceLibraryCommand, OnlyReadsThePlayer) {
    save_pairing(pairing);
    // Long operations and other readers don't hold it back.
    auto operation = store.try_get<Operations>()->try_lock("busy");
    // Held to the end of the test together with the operation lock, so the call below runs beside
    // both.
    auto reader = store.try_get<DeviceAccess>()->read();
    ASSERT_TRUE(operation && reader);
    // Getting as far as the search for the card shows that neither lock stopped the command.
    EXPECT_EQ(call(pairing.id).text, "Connect your player to browse its music.");

    // A reader keeps pairing out.
    EXPECT_EQ(store.try_get<DeviceAccess>()->try_write("reading").error(), "reading");
}

TEST_F(DeviceLibraryCommand, WaitsForAnEjectAndFailsOnAPoisonedLock) {
    // The pairing is saved while the writer holds the lock; only a body that
    // waited for it sees it.
    std::optional<Result<LockGuard>> writer(store.try_get<DeviceAccess>()->write());
    ASSERT_TRUE(*writer);
    // Runs on its own thread, since on this one the call would wait for a lock that this thread
    // holds.
    auto pending = std::async(std::launch::async, [&] { return call(pairing.id); });
    save_pairing(pairing);
    // Releases the write lock and lets the call go on. Had it read the pairing without waiting, it
    // could have answered that no player is set up.
    writer.reset();
    EXPECT_EQ(pending.get().text, "Connect your player to browse its music.");

    try {
        // The guard is released by the exception passing through, which poisons the lock for later
        // users, readers included.
        auto failing = store.try_get<DeviceAccess>()->write();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(call(pairing.id).text, "poisoned lock: another task failed inside");
}

// Real audio files on a real volume.
class PlayerVolume : public DeviceLibraryCommand {
  protected:
    // Skipping belongs here rather than in a constructor: a skip in SetUp also keeps the test body
    // from running.
    void SetUp() override {
        auto run = run_process(ProcessCommand{"ffmpeg", {"-version"}, {}});
        if (!run || !run->status.success()) GTEST_SKIP() << "ffmpeg is not installed";
        // 16 MiB leaves room for one-second files in each format.
        auto volume = LoopVolume::create(16 << 20);
        if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
        card = std::move(*volume);
    }

    std::unique_ptr<LoopVolume> card;
    // A place off the card to make the audio files in before they are copied.
    TempDir work;
};

TEST_F(PlayerVolume, ListsEveryFormatWithItsTags) {
    const fs::path mount = card->mount_point();
    const fs::path music = mount / "Music";
    fs::create_directories(music / "Albums/Best Of");
    fs::create_directories(music / "Ogg");
    fs::create_directories(music / ".hidden");
    fs::create_directories(mount / "Other");

    // The id doubles as the path below the music folder, so the same text creates the file and is
    // expected in the listing.
    struct Made {
        std::string id;
        Tags tags;
        std::vector<std::string> extra;
    };
    // The "wrong" files hold MP3 data under another extension, made with "-f mp3", to show that
    // the name decides how a file is read. The title of Spaces.mp3 is only white space and must
    // fall back to the file name.
    const std::vector<Made> made = {
        {"Albums/Best Of/01 Song.mp3",
         {"Zebra Song", " Padded Artist ", "Best Of", " Both Ends "},
         {}},
        {"Albums/b.m4a", {"Mango", "M Artist", "M Album", "M Band"}, {}},
        {"c.flac", {"kiwi", "F Artist", "F Album", "F Band"}, {}},
        {"Ogg/d.ogg", {"Lemon", "V Artist", "V Album", "V Band"}, {"-c:a", "libvorbis"}},
        {"Ogg/e.opus", {"lime", "O Artist", "O Album", "O Band"}, {}},
        // A WAV file's tags are its INFO chunk, which has no album artist.
        {"f.wav", {"Fig", "W Artist", "W Album", ""}, {}},
        {"g.aiff", {"Grape", "A Artist", "A Album", "A Band"}, {"-write_id3v2", "1"}},
        // Raw AAC with an ID3v2 tag in front of its frames.
        {"Albums/i.aac", {"Iris", "I Artist", "I Album", "I Band"}, {"-write_id3v2", "1"}},
        {"Spaces.mp3", {"   ", "S Artist", "", ""}, {}},
        {"song.MP3", {"Upper", "", "", ""}, {"-f", "mp3"}},
        {"h.wma", {"Hidden In WMA", "X", "Y", "Z"}, {}},
        {"wrong.flac", {"Not FLAC", "X", "", ""}, {"-f", "mp3"}},
        {"wrong.aac", {"Not AAC", "X", "", ""}, {"-f", "mp3"}},
        {".hidden/secret.mp3", {"Secret", "", "", ""}, {}},
    };
    for (const Made& m : made) {
        // Only the last part of the id is used, so no subfolders are needed here; the extension is
        // kept because it chooses the format.
        const fs::path staged = work.path() / fs::path(m.id).filename();
        ASSERT_TRUE(make_tone(staged, m.tags, m.extra)) << m.id;
        fs::copy_file(staged, music / m.id);
    }
    // Sits on the card but outside the paired folder, so it must not be listed.
    ASSERT_TRUE(make_tone(work / "outside.mp3", {"Outside", "", "", ""}));
    fs::copy_file(work / "outside.mp3", mount / "Other/outside.mp3");
    write_file(music / "empty.mp3", "");
    const std::string flac = read_file(music / "c.flac");
    // The first 100 bytes of a good file: it begins like FLAC but ends too early to be read.
    write_file(music / "truncated.flac", flac.substr(0, 100));
    // 4 + 4092 = 4096 bytes, the size that the command's reply must show for this file.
    write_file(music / "._x.mp3", std::string("\x00\x05\x16\x07", 4) + std::string(4092, '\0'));
    write_file(music / "notes.txt", "not music");
    write_file(music / ".mp3", "no extension");
    std::error_code no_links;
    // The error code keeps a file system without links from throwing; the listing is the same
    // either way.
    fs::create_symlink(music / "c.flac", music / "link.flac", no_links);  // where links exist

    // Pairs the subfolder and not the whole card, so the ids are relative to Music.
    auto paired = pair_folder(app_data, music.string());
    ASSERT_TRUE(paired) << paired.error();

    // Calls the task behind the command directly to get typed tracks; the text form is checked at
    // the end.
    auto library = device_library_task(app, paired->id);
    ASSERT_TRUE(library) << library.error();
    // Hidden folders, links and files that aren't audio don't count as missing music.
    EXPECT_FALSE(library->incomplete);
    EXPECT_EQ(library->unreadable, 6u);  // h.wma, wrong.flac, wrong.aac, empty, truncated, ._x

    struct Expected {
        std::string id;
        std::string title;
        std::optional<std::string> artist;
        std::optional<std::string> album;
        std::optional<std::string> album_artist;
        bool has_duration;
        std::string format;
    };
    // Sorted by lower-cased title, then by id, as wrong.aac and wrong.flac show. Files that can't
    // be read are titled by name and have no duration, so the WMA file is "h" in spite of its
    // tags. Title, artist and album are trimmed but the album artist isn't: " Both Ends " keeps
    // its spaces.
    const std::vector<Expected> expected = {
        {"._x.mp3", "._x", std::nullopt, std::nullopt, std::nullopt, false, "MP3"},
        {"empty.mp3", "empty", std::nullopt, std::nullopt, std::nullopt, false, "MP3"},
        {"f.wav", "Fig", "W Artist", "W Album", std::nullopt, true, "WAV"},
        {"g.aiff", "Grape", "A Artist", "A Album", "A Band", true, "AIFF"},
        {"h.wma", "h", std::nullopt, std::nullopt, std::nullopt, false, "WMA"},
        {"Albums/i.aac", "Iris", "I Artist", "I Album", "I Band", true, "AAC"},
        {"c.flac", "kiwi", "F Artist", "F Album", "F Band", true, "FLAC"},
        {"Ogg/d.ogg", "Lemon", "V Artist", "V Album", "V Band", true, "OGG"},
        {"Ogg/e.opus", "lime", "O Artist", "O Album", "O Band", true, "OPUS"},
        {"Albums/b.m4a", "Mango", "M Artist", "M Album", "M Band", true, "M4A"},
        {"Spaces.mp3", "Spaces", "S Artist", std::nullopt, std::nullopt, true, "MP3"},
        {"truncated.flac", "truncated", std::nullopt, std::nullopt, std::nullopt, false, "FLAC"},
        {"song.MP3", "Upper", std::nullopt, std::nullopt, std::nullopt, true, "MP3"},
        {"wrong.aac", "wrong", std::nullopt, std::nullopt, std::nullopt, false, "AAC"},
        {"wrong.flac", "wrong", std::nullopt, std::nullopt, std::nullopt, false, "FLAC"},
        {"Albums/Best Of/01 Song.mp3", "Zebra Song", "Padded Artist", "Best Of", " Both Ends ",
         true, "MP3"},
    };
    // Stops the test on a different count, because the loop uses one index for both lists.
    ASSERT_EQ(library->tracks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DeviceTrack& track = library->tracks[i];
        const Expected& want = expected[i];
        EXPECT_EQ(track.id, want.id);
        EXPECT_EQ(track.title, want.title) << want.id;
        EXPECT_EQ(track.artist, want.artist) << want.id;
        EXPECT_EQ(track.album, want.album) << want.id;
        EXPECT_EQ(track.album_artist, want.album_artist) << want.id;
        EXPECT_EQ(track.format, want.format) << want.id;
        // The size comes from the file and not its tags, so it is right for unreadable files too.
        EXPECT_EQ(track.bytes, fs::file_size(music / want.id)) << want.id;
        EXPECT_EQ(track.duration.has_value(), want.has_duration) << want.id;
        if (track.duration) {
            // Encoders work in frames and may pad the ends, so the length is only about one
            // second.
            EXPECT_NEAR(*track.duration, 1.0, 0.1) << want.id;
        }
    }

    // The same through the command, in the page's form.
    const auto reply = call(paired->id);
    ASSERT_TRUE(reply.ok) << reply.text;
    // The first track has no tags or duration, which shows the null members and the member order
    // in full.
    EXPECT_TRUE(reply.text.starts_with(
        R"({"tracks":[{"id":"._x.mp3","title":"._x","artist":null,"album":null,)"
        R"("album_artist":null,"duration":null,"bytes":4096,"format":"MP3"},)"))
        << reply.text;
    EXPECT_TRUE(reply.text.ends_with(R"("format":"MP3"}],"unreadable":6,"incomplete":false})"))
        << reply.text;
    // Only the part before the duration is compared, since its exact value depends on the encoder.
    EXPECT_NE(reply.text.find(R"("title":"Zebra Song","artist":"Padded Artist","album":"Best Of",)"
                              R"("album_artist":" Both Ends ","duration":)"),
              std::string::npos)
        << reply.text;
}

TEST_F(PlayerVolume, ReadsAnEmptyPlayerAndRefusesAFormerPairing) {
    // The whole volume is paired here, with no subfolder, and it holds no audio files.
    auto first = pair_folder(app_data, card->mount_point().string());
    ASSERT_TRUE(first) << first.error();
    const auto empty = call(first->id);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, R"({"tracks":[],"unreadable":0,"incomplete":false})");

    // Another card paired since: the first one's id is refused even while it is connected.
    save_pairing(Pairing{random_uuid_v4().text(), ""});
    // The id is compared with the saved pairing before any card is looked for, so a matching card
    // that is still connected makes no difference.
    EXPECT_EQ(call(first->id).text, "The selected player changed. Refresh its music library.");
}

TEST_F(PlayerVolume, TwoCardsWithOneIdentity) {
    auto paired = pair_folder(app_data, card->mount_point().string());
    ASSERT_TRUE(paired) << paired.error();
    // The copy is taken while the card is unmounted, so the marker written by pairing is in the
    // image and the twin carries the same id.
    ASSERT_TRUE(card->unmount());
    auto twin = LoopVolume::copy_of(*card);
    ASSERT_TRUE(twin) << twin.error();
    // Both cards are now connected. With two markers that match, the command refuses to pick one.
    ASSERT_TRUE(card->mount());
    EXPECT_EQ(call(paired->id).text,
              "Two cards have the same Quelby identity. Disconnect one before transferring.");
}

// A player mounted at a path that isn't valid UTF-8: its `Device` folder is
// lossy text, but the walk reads the real folder.
TEST(PlayerAtAnOddPath, IsReadThroughItsRealPath) {
    auto volume = LoopVolume::create(8 << 20);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    ASSERT_TRUE((*volume)->unmount());
    // The byte 0xff never occurs in valid UTF-8. mkdtemp replaces the six X's in place, so the
    // text has to be a string that can be written to.
    std::string pattern = "/media/quelby-test-\xff-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path odd(pattern);
    // Undoes the mount even when an assertion leaves the test early. It is declared after the
    // volume it refers to, so it runs while that still exists.
    struct Cleanup {
        std::unique_ptr<LoopVolume>& volume;
        fs::path folder;
        ~Cleanup() {
            // The volume goes first, because a folder can't be removed while something is mounted
            // on it.
            volume.reset();
            rmdir(folder.c_str());
        }
    } cleanup{*volume, odd};
    ASSERT_TRUE((*volume)->mount_at(odd));
    fs::create_directories(odd / "Music/Album");
    // Plain text under an audio name is enough: the track must be found and may be unreadable.
    write_file(odd / "Music/Album/song.mp3", "not really audio");

    TempDir home;
    auto device = pair_folder(home.path(), (odd / "Music").string());
    ASSERT_TRUE(device) << device.error();
    EXPECT_NE(device->folder, (odd / "Music").string());  // lossy, names nothing
    // Reads back what pairing saved. The outer value is the result of loading and the inner one
    // the pairing that was found.
    const Pairing pairing = load_saved_pairing(home.path()).value().value();
    // Given only the pairing, this has to find the mounted volume by its marker, so the lossy
    // folder text is never used as a path.
    auto library = load_player_music(pairing);
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->tracks.size(), 1u);
    EXPECT_EQ(library->tracks[0].id, "Album/song.mp3");
    EXPECT_EQ(library->unreadable, 1u);
    EXPECT_FALSE(library->incomplete);
}

}  // namespace
}  // namespace quelby
