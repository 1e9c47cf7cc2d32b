#include "downloads/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "downloads/tool_box.h"
#include "helpers/commands.h"
#include "helpers/temp_dir.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "storage/preferences.h"
#include "support/files.h"
#include "support/process.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::list_names;
using testing::read_file;
using testing::ToolBox;
using testing::write_file;

constexpr const char* video = "dQw4w9WgXcQ";
// The last argument of every attempt, and the URL that ends the message of a failed one.
constexpr const char* watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
const fs::path real_ffmpeg = "/usr/bin/ffmpeg";
const fs::path real_ffprobe = "/usr/bin/ffprobe";

// Makes the MP3 at the output template with the real ffmpeg found at the
// location it was given: a short tone at the requested bit rate.
const std::string make_mp3 =
    "\"$location/ffmpeg\" -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.5 "
    "-c:a libmp3lame -b:a \"${quality%K}k\" \"${out%'.%(ext)s'}.mp3\" || exit 5";
// The refusal that earns a retry: a line starting with "ERROR:" that carries the 403. The warning
// before it shows that this needn't be the first line of the output.
const std::string refused =
    "echo 'WARNING: [youtube] dQw4w9WgXcQ: falling back' >&2\n"
    "echo 'ERROR: [download] Got error: HTTP Error 403: Forbidden' >&2\n"
    "exit 1";

class Download : public ::testing::Test, protected testing::TestApp {
  protected:
    // download_track_task is given the app and no tool folder, so the app has to point at this
    // test's tools. download() passes the folder itself.
    Download() { app.resource_dir = tools.resources(); }

    void SetUp() override {
        // Skipping here keeps the test body from running at all, so no test has to check for the
        // two programs itself.
        if (!fs::exists(real_ffmpeg) || !fs::exists(real_ffprobe)) {
            GTEST_SKIP() << "ffmpeg and ffprobe from Debian's ffmpeg package are needed";
        }
    }

    // yt-dlp with the given behaviours, deno, and the real ffmpeg and ffprobe.
    void install_tools(const std::vector<std::string>& behaviours) {
        // Behaviours are used in the order of the calls: the first for the first attempt, the
        // second for the retry.
        tools.install_ytdlp(behaviours);
        tools.install_placeholder("deno");
        tools.link_real("ffmpeg", real_ffmpeg);
        tools.link_real("ffprobe", real_ffprobe);
    }

    fs::path app_data() const { return home / "com.quelby.desktop"; }
    fs::path library() const { return app_data() / "library"; }
    fs::path work() const { return library() / ".downloads"; }

    // Calls the worker directly, without the task's locks, and with a pause of one millisecond
    // before a retry so that the retry tests don't wait the command's five seconds.
    Result<Track> download(const Candidate& candidate) {
        return download_track_worker(tools.bin(), app_data(), candidate,
                                     std::chrono::milliseconds(1));
    }

    // Writes a record by hand, with a size of 3 that matches the three bytes of "mp3". Without the
    // audio the record stands alone and doesn't count as a stored track. A second call with the
    // same id replaces the record.
    void add_stored(const std::string& id, std::uint64_t position, bool with_audio = true) {
        fs::create_directories(library());
        write_file(library() / (id + ".json"),
                   "{\"id\": \"" + id + "\", \"title\": \"Stored " + id +
                       "\", \"duration\": 7.5, \"bytes\": 3, \"position\": " +
                       std::to_string(position) + "}");
        if (with_audio) write_file(library() / (id + ".mp3"), "mp3");
    }

    void set_quality(int kbps) {
        fs::create_directories(app_data());
        // The path goes into the JSON text without escaping, so this works only while the
        // temporary folder's path holds no quote or backslash.
        write_file(app_data() / "preferences.json",
                   "{\"audio_quality\": " + std::to_string(kbps) + ", \"library_folder\": \"" +
                       library().string() + "\", \"auto_dismiss\": true}");
    }

    // The vector of an attempt, with the random output template checked apart.
    void expect_attempt(const std::vector<std::string>& call, bool check_formats,
                        const std::string& quality = "192K") {
        std::vector<std::string> expected = testing::ytdlp_base_arguments(tools.bin());
        // The one difference between a first attempt and a retry, and its place is fixed too:
        // right after the base arguments.
        if (check_formats) expected.emplace_back("--check-formats");
        for (std::string argument :
             {"--no-playlist", "--no-overwrites", "--no-progress", "--sleep-interval", "5",
              "--max-sleep-interval", "10", "--abort-on-unavailable-fragments", "--format",
              "bestaudio/best", "--extract-audio", "--audio-format", "mp3", "--audio-quality"}) {
            expected.push_back(argument);
        }
        expected.push_back(quality);
        expected.emplace_back("--embed-metadata");
        expected.emplace_back("--ffmpeg-location");
        expected.push_back(tools.bin().string());
        expected.emplace_back("--output");
        expected.push_back("TEMPLATE");
        expected.emplace_back("--");
        expected.emplace_back(watch);
        // The lengths must agree before the indexing below, or a short call would be read past its
        // end. As a fatal check in a helper, it leaves only the helper; the calling test goes on.
        ASSERT_EQ(call.size(), expected.size());
        // The template names no folder: the tool runs in the attempt's own.
        const std::size_t at = expected.size() - 3;
        EXPECT_EQ(call[at], "dQw4w9WgXcQ.%(ext)s");
        std::vector<std::string> received = call;
        received[at] = "TEMPLATE";
        EXPECT_EQ(received, expected);
    }

    // Each call ran in a fresh temporary folder of the work folder.
    void expect_attempt_folders(std::size_t count) {
        // The count is one for a single attempt and two when there was a retry.
        const auto folders = tools.ytdlp_folders();
        ASSERT_EQ(folders.size(), count);
        // The work folder's path is escaped before it becomes part of the pattern: "$&" stands for
        // the matched character, so ".downloads" turns into "\.downloads" and its dot matches only
        // a dot. What follows must be ".tmp" and exactly six letters or digits.
        const std::regex folder_form(
            std::regex_replace(work().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
            R"(/\.tmp[A-Za-z0-9]{6})");
        for (const std::string& folder : folders) {
            EXPECT_TRUE(std::regex_match(folder, folder_form)) << folder;
        }
        if (count == 2) {
            // The retry must not start in the folder of the refused attempt, where partial files
            // could be in its way.
            EXPECT_NE(folders[0], folders[1]);
        }
    }

    // For failed attempts: the temporary folder is gone from the work folder, and neither final
    // name has appeared in the library.
    void expect_no_leftovers() {
        EXPECT_TRUE(list_names(work()).empty());
        EXPECT_FALSE(fs::exists(library() / "dQw4w9WgXcQ.mp3"));
        EXPECT_FALSE(fs::exists(library() / "dQw4w9WgXcQ.json"));
    }

    ToolBox tools;
};

// The MP3's bit rate as ffprobe reads it.
std::string bit_rate_of(const fs::path& mp3) {
    // Asks for two fields without section wrappers, so the output is just two "name=value" lines
    // that tests can compare as a whole.
    auto probe = run_process({real_ffprobe,
                              {"-v", "error", "-show_entries", "stream=codec_name,bit_rate", "-of",
                               "default=noprint_wrappers=1", mp3.string()},
                              {}});
    // The fallback text equals no expected output, so a probe that can't start shows up as a plain
    // mismatch.
    return probe ? probe->standard_output : "ffprobe could not start";
}

TEST_F(Download, MakesAnMp3AndItsRecordInTheLibrary) {
    install_tools({make_mp3});
    auto track = download({video, "Tüne \"one\"", 212.0});
    ASSERT_TRUE(track) << track.error();

    const auto calls = tools.ytdlp_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_attempt(calls[0], false);
    expect_attempt_folders(1);

    const fs::path mp3 = library() / "dQw4w9WgXcQ.mp3";
    ASSERT_TRUE(fs::is_regular_file(mp3));
    EXPECT_EQ(track->bytes, fs::file_size(mp3));
    // Half a second at 192 kbit/s is about 12000 bytes, so 1000 only rules out a file with next to
    // no audio in it.
    EXPECT_GT(track->bytes, 1000u);
    EXPECT_EQ(bit_rate_of(mp3), "codec_name=mp3\nbit_rate=192000\n");
    EXPECT_EQ(track->position, 1u);
    // The whole text is compared, which fixes the order of the keys, the indentation, the ".0" of
    // a whole duration, the escaped quotes and the "ü" left as it is.
    EXPECT_EQ(read_file(library() / "dQw4w9WgXcQ.json"),
              "{\n  \"id\": \"dQw4w9WgXcQ\",\n  \"title\": \"Tüne \\\"one\\\"\",\n  \"duration\": "
              "212.0,\n  \"bytes\": " +
                  std::to_string(track->bytes) + ",\n  \"position\": 1\n}");
    // The reply carries the same fields in the same order as the record, but in compact form.
    EXPECT_EQ(json::write_compact(download_track_reply(*track).value()).value(),
              "{\"id\":\"dQw4w9WgXcQ\",\"title\":\"Tüne \\\"one\\\"\",\"duration\":212.0,"
              "\"bytes\":" +
                  std::to_string(track->bytes) + ",\"position\":1}");
    // The work folder stays, empty.
    EXPECT_TRUE(fs::is_directory(work()));
    EXPECT_TRUE(list_names(work()).empty());

    auto listed = read_library_entries(library());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].title, "Tüne \"one\"");
}

// The listed positions are 1, 7 and 2, so the new track gets 7 + 1 = 8. Counting the tracks would
// give 4, a position below one already taken.
TEST_F(Download, TakesTheQualityFromThePreferencesAndThePositionAfterTheHighest) {
    set_quality(320);
    add_stored("AAAAAAAAAAA", 1);
    add_stored("BBBBBBBBBBB", 7);
    add_stored("CCCCCCCCCCC", 2);
    add_stored("DDDDDDDDDDD", 50, false);  // not listed, so its position doesn't count
    install_tools({make_mp3});
    // An empty title and an unknown duration are passed through as they are: the title stays empty
    // and the duration becomes null in the record.
    auto track = download({video, "", std::nullopt});
    ASSERT_TRUE(track) << track.error();
    expect_attempt(tools.ytdlp_calls().at(0), false, "320K");
    EXPECT_EQ(track->position, 8u);
    EXPECT_EQ(track->duration, std::nullopt);
    EXPECT_EQ(track->title, "");
    EXPECT_EQ(bit_rate_of(library() / "dQw4w9WgXcQ.mp3"), "codec_name=mp3\nbit_rate=320000\n");
    EXPECT_NE(read_file(library() / "dQw4w9WgXcQ.json").find("\"duration\": null,"),
              std::string::npos);
}

TEST_F(Download, APositionNeverWraps) {
    // This is the largest 64-bit value, 2^64 - 1. Adding one would wrap to 0 and put the new track
    // ahead of all the others.
    add_stored("AAAAAAAAAAA", 18446744073709551615ull);
    install_tools({make_mp3});
    auto track = download({video, "One too many", 1.0});
    ASSERT_FALSE(track);
    EXPECT_EQ(track.error(),
              "No position is left after the last track in the library for a new track.");
    // The position is worked out before any attempt, so the refusal costs no download and doesn't
    // even make the work folder.
    EXPECT_TRUE(tools.ytdlp_calls().empty());
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(library() / "dQw4w9WgXcQ.json"));

    // One below the largest still has room for exactly one more.
    add_stored("AAAAAAAAAAA", 18446744073709551614ull);
    auto last = download({video, "The last one", 1.0});
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->position, 18446744073709551615ull);
}

TEST_F(Download, AFolderNameIsNeverExpandedByTheTool) {
    // The stand-in expands its template as yt-dlp does: "%(...)" fields,
    // then environment variables and a leading "~".
    const std::string expand_like_ytdlp =
        "out=$(python3 -c 'import os, sys; "
        "print(os.path.expanduser(os.path.expandvars(sys.argv[1])))' \"$out\")";
    // Puts deno, ffmpeg and ffprobe in place once; yt-dlp is installed again for each name below.
    install_tools({});
    // One name for each kind of expansion: template fields and percent signs, environment
    // variables, and a leading "~". Expanding any of them would send the MP3 to another folder.
    for (const std::string name : {"100% (%(title)s) %%", "lib-$HOME ${USER}", "~songs $PATH"}) {
        const fs::path chosen = home / name;
        fs::create_directories(chosen);
        fs::create_directories(app_data());
        ASSERT_TRUE(write_json_atomic(app_data() / "preferences.json",
                                      preferences_json(Preferences{128, chosen, true}).value()));
        // Drops the calls of the name before, so that at(0) below is this round's call.
        tools.forget_calls();
        tools.install_ytdlp({expand_like_ytdlp + "\n" + make_mp3});
        auto track = download({video, "T", std::nullopt});
        ASSERT_TRUE(track) << name << ": " << track.error();
        const auto call = tools.ytdlp_calls().at(0);
        // The template is the bare file name, so nothing of the folder's name reaches the tool's
        // expansion.
        EXPECT_EQ(call.at(call.size() - 3), "dQw4w9WgXcQ.%(ext)s") << name;
        EXPECT_TRUE(fs::is_regular_file(chosen / "dQw4w9WgXcQ.mp3")) << name;
        EXPECT_TRUE(list_names(chosen / ".downloads").empty()) << name;
        fs::remove(chosen / "dQw4w9WgXcQ.json");
    }
}

TEST_F(Download, AnswersAStoredTrackWithoutAnyTool) {
    add_stored("BBBBBBBBBBB", 1);
    // Every stored value differs from the candidate's, so the answer shows which of the two it
    // came from: the title, the duration of 7.5 and not 99, and the position 4.
    add_stored(video, 4);
    // No tool at all in the bin folder.
    auto track = download({video, "Candidate title", 99.0});
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->title, "Stored dQw4w9WgXcQ");
    EXPECT_EQ(track->position, 4u);
    EXPECT_EQ(track->duration, 7.5);
    EXPECT_EQ(track->bytes, 3u);
    EXPECT_FALSE(fs::exists(work()));
}

// A record without its MP3 counts neither as stored nor towards the positions. The highest listed
// position is 2, so the track comes back at 3, after the other one, and its old record is
// replaced.
TEST_F(Download, ARecordWhoseMp3IsGoneIsDownloadedAgainAtTheEnd) {
    add_stored(video, 1, false);
    add_stored("BBBBBBBBBBB", 2);
    install_tools({make_mp3});
    auto track = download({video, "Fresh", 1.0});
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->position, 3u);
    auto listed = read_library_entries(library());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].id, video);
    EXPECT_EQ((*listed)[1].title, "Fresh");
}

TEST_F(Download, RefusesABadIdBeforeReadingAnything) {
    fs::create_directories(app_data());
    // These preferences don't parse, so reading them before checking the id would give a different
    // error from the one expected.
    write_file(app_data() / "preferences.json", "{");
    install_tools({make_mp3});
    // The first two ids are one character too short and one too long. The other four are exactly
    // eleven characters long, so only a check of the characters themselves can refuse them.
    for (const char* id : {"dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w/WgXcQ", "dQw4w WgXcQ",
                           "../../../xx", "--exec=rm-r"}) {
        auto track = download({id, "T", std::nullopt});
        ASSERT_FALSE(track) << id;
        EXPECT_EQ(track.error(), "Invalid YouTube video identifier.") << id;
    }
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

// The tools are added one at a time, which shows the order of the checks: ffmpeg, then ffprobe.
// Both come before the attempt, so the messages have no video line and no work folder is made.
TEST_F(Download, LooksForFfmpegAndFfprobeBeforeMakingAnyFolder) {
    tools.install_ytdlp({make_mp3});
    tools.install_placeholder("deno");
    EXPECT_EQ(download({video, "T", std::nullopt}).error(),
              "Missing ffmpeg. See README.md for tool setup.");
    tools.link_real("ffmpeg", real_ffmpeg);
    EXPECT_EQ(download({video, "T", std::nullopt}).error(),
              "Missing ffprobe. See README.md for tool setup.");
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

// Unlike ffmpeg and ffprobe, these two are looked for within the attempt, yt-dlp first. By then
// the work folder exists, and the message gets the video line of a failed attempt.
TEST_F(Download, AMissingYtdlpOrDenoFailsTheAttemptWithTheVideoLine) {
    tools.link_real("ffmpeg", real_ffmpeg);
    tools.link_real("ffprobe", real_ffprobe);
    EXPECT_EQ(download({video, "T", std::nullopt}).error(),
              std::string("Missing yt-dlp. See README.md for tool setup.\nVideo: ") + watch);
    EXPECT_TRUE(fs::is_directory(work()));
    expect_no_leftovers();
    tools.install_ytdlp({make_mp3});
    EXPECT_EQ(download({video, "T", std::nullopt}).error(),
              std::string("Missing deno. See README.md for tool setup.\nVideo: ") + watch);
    expect_no_leftovers();
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

TEST_F(Download, RetriesOnceWithStreamValidationAfterARefusal) {
    install_tools({refused, make_mp3});
    auto track = download({video, "T", 3.0});
    ASSERT_TRUE(track) << track.error();
    const auto calls = tools.ytdlp_calls();
    // A fatal check, because the lines below index both calls.
    ASSERT_EQ(calls.size(), 2u);
    expect_attempt(calls[0], false);
    expect_attempt(calls[1], true);
    expect_attempt_folders(2);
    EXPECT_TRUE(fs::is_regular_file(library() / "dQw4w9WgXcQ.mp3"));
    EXPECT_TRUE(list_names(work()).empty());
}

// The message keeps the output of both attempts under their own headings and names the video once,
// at the end.
TEST_F(Download, AFailedRetryReportsBothAttempts) {
    install_tools({refused, "echo 'ERROR: still refused' >&2; exit 1"});
    auto track = download({video, "T", 3.0});
    ASSERT_FALSE(track);
    EXPECT_EQ(track.error(),
              "YouTube rejected the first download. A fresh attempt with stream validation also "
              "failed.\nFirst attempt:\nWARNING: [youtube] dQw4w9WgXcQ: falling back\nERROR: "
              "[download] Got error: HTTP Error 403: Forbidden\nRetry:\nERROR: still refused\n"
              "Video: https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(tools.ytdlp_calls().size(), 2u);
    expect_no_leftovers();
}

TEST_F(Download, OtherFailuresAreNotRetried) {
    struct Case {
        std::string behaviour;
        std::string message;
    };
    // None of the first four has a 403 on a line starting with "ERROR:", so none is retried. Of
    // twenty lines of output the last eight are kept, 13 to 20. With no output, the exit status or
    // the signal is the message. The rest exit with 0 but leave no usable MP3: the link points at
    // a real file with content, so it is refused only because links aren't followed.
    const std::vector<Case> cases = {
        {"echo 'WARNING: HTTP Error 403: Forbidden' >&2; echo 'ERROR: gave up' >&2; exit 1",
         "WARNING: HTTP Error 403: Forbidden\nERROR: gave up"},
        {"echo 'error: HTTP Error 403' >&2; exit 1", "error: HTTP Error 403"},
        {"echo ' ERROR: HTTP Error 403' >&2; exit 1", " ERROR: HTTP Error 403"},
        {"echo 'ERROR: HTTP Error 404: Not Found' >&2; exit 1", "ERROR: HTTP Error 404: Not Found"},
        {"i=1; while [ $i -le 20 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1",
         "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20"},
        {"exit 2", "Media tool exited with exit status: 2"},
        {"touch \"${out%'.%(ext)s'}.mp3\"; kill -9 $$",
         "Media tool exited with signal: 9 (SIGKILL)"},
        {"touch \"${out%'.%(ext)s'}.webm\"; exit 0", "No such file or directory (os error 2)"},
        {"touch \"${out%'.%(ext)s'}.mp3\"; exit 0", "The downloaded audio file is empty."},
        {"mkdir \"${out%'.%(ext)s'}.mp3\"; exit 0",
         "The downloaded audio file is not a regular file."},
        {"mkfifo \"${out%'.%(ext)s'}.mp3\"; exit 0",
         "The downloaded audio file is not a regular file."},
        {"echo audio > \"${out%'.%(ext)s'}.real\"; ln -s \"${out%'.%(ext)s'}.real\" "
         "\"${out%'.%(ext)s'}.mp3\"; exit 0",
         "The downloaded audio file is not a regular file."},
    };
    install_tools({});
    for (const Case& c : cases) {
        tools.forget_calls();
        tools.install_ytdlp({c.behaviour});
        auto track = download({video, "T", std::nullopt});
        ASSERT_FALSE(track) << c.behaviour;
        EXPECT_EQ(track.error(), c.message + "\nVideo: " + watch) << c.behaviour;
        EXPECT_EQ(tools.ytdlp_calls().size(), 1u) << c.behaviour;
        // Several cases leave something under the MP3's name in the attempt's folder, a pipe or a
        // folder among them, and all of it must go too.
        expect_no_leftovers();
    }
}

// What the library folder held each time it was synced.
fs::path watched_library;
// Kept at namespace level because the observer is a plain function and can't capture a test's
// variables.
std::vector<std::vector<std::string>> library_at_syncs;
void note_library_sync(const fs::path& folder) {
    // Syncs of other folders, such as the application data, are left out, so the count in the test
    // is of the library alone.
    if (folder == watched_library) library_at_syncs.push_back(list_names(folder));
}

TEST_F(Download, TheMp3IsInPlaceAndSyncedBeforeItsRecordIsWritten) {
    install_tools({make_mp3});
    fs::create_directories(library());
    // With its marker in place the library folder is synced by the download alone.
    write_file(library() / ".quelby-library", "Quelby library v1\n");
    // Both are set before the observer is switched on, so the first sync already finds the right
    // folder and an empty list.
    watched_library = library();
    library_at_syncs.clear();
    observe_folder_syncs(note_library_sync);
    auto track = download({video, "T", std::nullopt});
    // Switched off before the first check that can leave the test, or a failure would keep the
    // observer active for the tests that follow.
    observe_folder_syncs(nullptr);
    ASSERT_TRUE(track) << track.error();
    // Exactly two syncs: one with the MP3 in place and no record yet, one with both. In the
    // reverse order, a stop between the two could leave a record without its MP3.
    ASSERT_EQ(library_at_syncs.size(), 2u);
    EXPECT_EQ(library_at_syncs[0],
              (std::vector<std::string>{".downloads", ".quelby-library", "dQw4w9WgXcQ.mp3"}));
    EXPECT_EQ(library_at_syncs[1],
              (std::vector<std::string>{".downloads", ".quelby-library", "dQw4w9WgXcQ.json",
                                        "dQw4w9WgXcQ.mp3"}));
}

TEST_F(Download, FolderFailures) {
    install_tools({make_mp3, make_mp3});
    fs::create_directories(library());
    // A plain file takes the work folder's name, so the download fails before any attempt and the
    // error has no video line.
    write_file(work(), "in the way");
    EXPECT_EQ(download({video, "T", std::nullopt}).error(), "File exists (os error 17)");
    EXPECT_TRUE(tools.ytdlp_calls().empty());

    // The final move can't replace a folder.
    fs::remove(work());
    // A file can't be renamed over a folder. This shows only after the tool has finished, so the
    // error has the video line, the temporary folder is cleared and no record is written.
    fs::create_directories(library() / "dQw4w9WgXcQ.mp3" / "inside");
    EXPECT_EQ(download({video, "T", std::nullopt}).error(),
              std::string("Is a directory (os error 21)\nVideo: ") + watch);
    EXPECT_TRUE(list_names(work()).empty());
    EXPECT_FALSE(fs::exists(library() / "dQw4w9WgXcQ.json"));
}

TEST_F(Download, TheTaskTriesOperationsAndAnswersTheTrack) {
    install_tools({make_mp3});
    {
        // The lock is held only to the end of this block. The task meanwhile refuses at once and
        // doesn't wait for it.
        auto held = store.try_get<Operations>()->try_lock("busy");
        ASSERT_TRUE(held);
        EXPECT_EQ(download_track_task(app, {video, "T", std::nullopt}).error(),
                  "Another operation is running.");
    }
    EXPECT_TRUE(tools.ytdlp_calls().empty());
    auto track = download_track_task(app, {video, "T", std::nullopt});
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->position, 1u);
    // Both locks are free again.
    EXPECT_TRUE(store.try_get<Operations>()->try_lock("busy"));
    EXPECT_TRUE(store.try_get<LibraryAccess>()->try_write("busy"));
}

TEST_F(Download, PoisonedLocksFailTheTaskAndAreLeftAsTheyWere) {
    install_tools({make_mp3});
    // A body that ends abnormally while holding the library for writing.
    try {
        // The exception destroys the writer during unwinding, and that marks the library lock as
        // poisoned for every later user.
        auto writer = store.try_get<LibraryAccess>()->write();
        ASSERT_TRUE(writer);
        throw std::runtime_error("body failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(download_track_task(app, {video, "T", std::nullopt}).error(),
              "poisoned lock: another task failed inside");
    // Operations was given back on the way out.
    EXPECT_TRUE(store.try_get<Operations>()->try_lock("busy"));

    try {
        auto operation = store.try_get<Operations>()->try_lock("busy");
        ASSERT_TRUE(operation);
        throw std::runtime_error("body failed");
    } catch (const std::runtime_error&) {
    }
    // The library lock is still poisoned here, yet the answer is about Operations, so the task
    // tries Operations first. A poisoned Operations gives the same message as a busy one.
    EXPECT_EQ(download_track_task(app, {video, "T", std::nullopt}).error(),
              "Another operation is running.");
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

TEST_F(Download, AnAttemptReportsItsOwnFolderAndLocationFaults) {
    install_tools({make_mp3});
    fs::create_directories(work());
    // run_audio_download is called directly, so the errors below come without the video line that
    // the worker adds.
    DownloadContext context{work(),    tools.bin(), 192,  tools.bin() / "ffmpeg",
                            library(), video,       watch};

    // The temporary folder can't be made: the message names the path tried.
    context.work_dir = work() / "absent";
    auto no_folder = run_audio_download(context, false);
    ASSERT_FALSE(no_folder);
    // The random part of the folder's name can't be known beforehand, so the message is matched by
    // its form.
    EXPECT_TRUE(std::regex_match(
        no_folder.error(),
        std::regex(R"(No such file or directory \(os error 2\) at path ".*/\.downloads/absent/)"
                   R"(\.tmp[A-Za-z0-9]{6}")")))
        << no_folder.error();

    // An ffmpeg path without a folder part.
    context.work_dir = work();
    // A bare name has no parent folder to hand to yt-dlp as the ffmpeg location. The attempt stops
    // before the tool starts and still removes its temporary folder.
    context.ffmpeg = "ffmpeg";
    auto no_location = run_audio_download(context, false);
    ASSERT_FALSE(no_location);
    EXPECT_EQ(no_location.error(), "Invalid FFmpeg location");
    EXPECT_TRUE(list_names(work()).empty());
    EXPECT_TRUE(tools.ytdlp_calls().empty());
}

TEST_F(Download, ARecordThatCannotBeWrittenLeavesTheMp3Unlisted) {
    // A folder takes the record's name while the tool runs, after the listing.
    install_tools({make_mp3 + "\nmkdir -p \"$(dirname \"$out\")/../../dQw4w9WgXcQ.json/inside\""});
    auto track = download({video, "T", std::nullopt});
    ASSERT_FALSE(track);
    // The writer's own message, without the video line of a failed attempt.
    EXPECT_EQ(track.error().find("\nVideo: "), std::string::npos) << track.error();
    // The MP3 had already been moved into the library when the record failed, and it stays there.
    EXPECT_TRUE(fs::is_regular_file(library() / "dQw4w9WgXcQ.mp3"));
    EXPECT_TRUE(fs::is_directory(library() / "dQw4w9WgXcQ.json"));
    EXPECT_TRUE(list_names(work()).empty());
}

// The command's body waits its own five seconds between a refused attempt
// and the retry. The stand-in notes the system's uptime (hundredths of a
// second, never going back) as the refused run ends and as the retry begins.
TEST_F(Download, TheCommandWaitsFiveSecondsBeforeTheRetry) {
    // The shell's read puts the first field, the uptime, in "up" and the remainder of the line in
    // "rest". "$n" is the number of the call, which gives each one its own file.
    const std::string uptime = "read up rest < /proc/uptime; echo \"$up\" > \"$state/uptime-$n\"\n";
    // The refusal runs in parentheses, so its "exit 1" ends only the subshell. The time is noted
    // after it, and the saved status is then passed on so that the call still counts as refused.
    install_tools({"(" + refused + ")\nstatus=$?\n" + uptime + "exit $status", uptime + make_mp3});
    auto track = download_track_task(app, {video, "T", std::nullopt});
    ASSERT_TRUE(track) << track.error();
    ASSERT_EQ(tools.ytdlp_calls().size(), 2u);
    auto hundredths = [&](int call) {
        std::string text = read_file(tools.state() / ("uptime-" + std::to_string(call)));
        // The uptime has two decimals, so dropping the dot gives hundredths: "12345.67" becomes
        // 1234567, and five seconds are 500.
        text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
        return std::stoll(text);
    };
    // Only a lower limit: a busy machine may take longer to start the retry.
    EXPECT_GE(hundredths(2) - hundredths(1), 500);
}

// Doesn't use the fixture, so it also runs where ffmpeg isn't installed.
TEST(WatchUrl, UsesTheWwwHost) {
    EXPECT_EQ(watch_url("dQw4w9WgXcQ"), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

}  // namespace
}  // namespace quelby
