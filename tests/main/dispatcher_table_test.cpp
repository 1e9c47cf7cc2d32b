// Each of the twelve commands called once through the dispatcher with good
// arguments, as the page sends them: the arguments reach the command's own
// body, and its answer comes back written by the command's own reply writer.
// The answers depend on the argument values, so a key, a body or a writer
// that went to the wrong command shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "downloads/tool_box.h"
#include "helpers/commands.h"
#include "helpers/loop_volume.h"
#include "helpers/scoped_env.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"
#include "player/pair_device.h"
#include "player/pairing.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "support/base64.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;
using testing::read_file;
using testing::ToolBox;
using testing::write_file;

// These ids are shared by the files SetUp stores, the arguments sent and the answers expected, so
// changing one changes all three together.
constexpr const char* video = "dQw4w9WgXcQ";
constexpr const char* release = "0b4bd3a2-4a6f-4c5b-8e0e-5c8b3a1d2e3f";
constexpr const char* recording = "5b11f4ce-a62d-471e-81fc-a69a8278c7da";
// The length is given explicitly: eight bytes of PNG signature plus the seven of `-cover-` make
// 15. The expected data URL names `image/png` although the cached file's `.cover` name says
// nothing of its type.
const std::string png("\x89PNG\r\n\x1A\n-cover-", 15);

// `findmnt` and `udisksctl` stand-ins first in PATH for one scope: the
// volume is reported as a plain block device and safe removal succeeds.
class EjectTools {
  public:
    // PATH already names `bin` before the folder exists. That is harmless, because a program is
    // looked up when it is started, and by then the body has filled the folder.
    explicit EjectTools(const fs::path& bin)
        : path_("PATH", testing::path_with_first(bin, "/usr/bin:/bin")) {
        fs::create_directories(bin);
        write_file(bin / "findmnt",
                   "#!/bin/sh\necho '{\"filesystems\": [{\"source\": \"/dev/sdz1\"}]}'\n");
        // It succeeds whatever its arguments are, so the eject row exercises the command without
        // asking the system to remove anything.
        write_file(bin / "udisksctl", "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / "findmnt", fs::perms::owner_all);
        fs::permissions(bin / "udisksctl", fs::perms::owner_all);
    }

  private:
    testing::ScopedEnv path_;
};

// Declared early because the two types need each other: the functions in CommandCase take the
// fixture, and the fixture is parameterised by CommandCase.
class EveryCommand;

// One row of the table: the command's name, how to build its arguments and how to judge its reply.
struct CommandCase {
    std::string command;
    // Needs a real player volume; without one the case is skipped.
    bool on_player;
    // A function rather than a text, because the table is built before any fixture exists; folders
    // and the device id are known only once SetUp has run.
    std::function<std::string(EveryCommand&)> args;
    // Receives the fixture as well, so that it can look at files on the volume and build expected
    // texts from this test's own paths.
    std::function<void(EveryCommand&, const shell::InvokeReply&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Without it a failing row would be printed as raw bytes instead of its command name.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.command;
}

class EveryCommand : public ::testing::TestWithParam<CommandCase>, public testing::TestApp {
  public:
    void SetUp() override {
        app.resource_dir = tools.resources();
        app_data = app_data_dir(app).value();
        library = app_data / "library";
        // A stored track, the yt-dlp and deno stand-ins (ffmpeg and ffprobe
        // stay missing) and a cached cover.
        write_file(library / (std::string(video) + ".json"),
                   std::string(R"({"id": ")") + video +
                       R"(", "title": "Kept", "bytes": 3, "position": 2})");
        // Three bytes, in agreement with `"bytes": 3` in the record beside it.
        write_file(library / (std::string(video) + ".mp3"), "mp3");
        write_file(tools.state() / "out.json", std::string(R"({"entries": [{"id": ")") + video +
                                                   R"(", "title": "A", "duration": 60}]})");
        tools.install_ytdlp({"cat \"$state/out.json\""});
        tools.install_placeholder("deno");
        fs::create_directories(app_data / "artwork");
        write_file(app_data / "artwork" / (std::string(release) + ".cover"), png);

        // Rows without a player end here, leaving `volume` null and `music` and `device_id` empty;
        // their functions must not use these.
        if (!GetParam().on_player) return;
        auto made = LoopVolume::create(8 << 20);
        // Skipping inside SetUp also keeps the test body from running, so the row is reported as
        // skipped rather than failed on machines that cannot mount a volume.
        if (!made) GTEST_SKIP() << "no loop-mounted volume: " << made.error();
        volume = std::move(*made);
        fs::create_directories(volume->mount_point() / "Music");
        // `canonical` throws for a path that does not exist, so the folder is made first. The
        // resolved form is what the pair_device row expects to see in the reply.
        music = fs::canonical(volume->mount_point() / "Music");
        // The pair_device row must start unpaired because pairing is what it tests. The other
        // player rows need an existing pairing and its id.
        if (GetParam().command != "pair_device") {
            auto device = pair_folder(app_data, music.string());
            ASSERT_TRUE(device) << device.error();
            device_id = device->id;
        }
    }

    ToolBox tools;
    fs::path app_data;
    fs::path library;
    // Null unless the row has `on_player` set. Declared after `tools`, so it is destroyed before
    // it.
    std::unique_ptr<LoopVolume> volume;
    fs::path music;
    std::string device_id;
};

// Runs one row: builds the arguments from the prepared fixture, sends the call and hands the reply
// to the row's check.
TEST_P(EveryCommand, ReachesItsBodyAndAnswersThroughItsWriter) {
    const CommandCase& c = GetParam();
    // Optional so that PATH changes for the eject row alone. It is declared out here to outlive
    // the call below, and it is filled only after SetUp has mounted and paired, so those steps ran
    // with the ordinary PATH.
    std::optional<EjectTools> eject_tools;
    if (c.command == "eject_device") eject_tools.emplace(home / "system-bin");
    const shell::InvokeReply reply = call(c.command, c.args(*this));
    c.check(*this, reply);
}

// The answer is a success with exactly this text.
auto answers(std::function<std::string(EveryCommand&)> text) {
    // `text` is captured by value because the returned function is stored in the table and
    // outlives this call. The expected text is built after the command has answered. On a failure
    // the reply's text is the error message, hence its use as the failure output.
    return [text](EveryCommand& t, const shell::InvokeReply& reply) {
        EXPECT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(reply.text, text(t));
    };
}

// Adds the quotes but escapes nothing, so it fits only paths without quotes, backslashes or
// control characters.
std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The stored record has no duration, yet the answer writes the key with `null`. Both snapshot and
// download_track are expected to give this same text.
const std::string kept_track = std::string(R"({"id":")") + video +
                               R"(","title":"Kept","duration":null,"bytes":3,"position":2})";

// The last argument names each test after its command, so a command can have only one row here,
// and its name must consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, EveryCommand,
    ::testing::Values(
        CommandCase{"snapshot", false, [](EveryCommand&) { return "{}"; },
                    answers([](EveryCommand&) {
                        // `tools` lists what is missing: yt-dlp and deno were installed by SetUp,
                        // which leaves ffmpeg and ffprobe.
                        return R"({"tracks":[)" + kept_track +
                               R"(],"device":null,"paired":false,"tools":["ffmpeg","ffprobe"],)"
                               R"("metadata":{}})";
                    })},
        CommandCase{"get_preferences", false, [](EveryCommand&) { return "{}"; },
                    answers([](EveryCommand& t) {
                        return R"({"audio_quality":192,"library_folder":)" + quoted(t.library) +
                               R"(,"auto_dismiss":true,"default_library_folder":)" +
                               quoted(t.library) + "}";
                    })},
        CommandCase{"save_preferences", false,
                    [](EveryCommand& t) {
                        // 320 and false differ from the 192 and true that get_preferences answers
                        // with nothing saved, so the reply must come from these arguments. The
                        // folder is the current one. Note the spelling: the outer key is
                        // `moveMusic`, while the record's fields use underscores.
                        return R"({"preferences": {"audio_quality": 320, "library_folder": )" +
                               quoted(t.library) +
                               R"(, "auto_dismiss": false}, "moveMusic": true})";
                    },
                    answers([](EveryCommand& t) {
                        return R"({"preferences":{"audio_quality":320,"library_folder":)" +
                               quoted(t.library) +
                               R"(,"auto_dismiss":false,"default_library_folder":)" +
                               quoted(t.library) + R"(},"warning":null})";
                    })},
        CommandCase{"pair_device", true,
                    [](EveryCommand& t) { return R"({"folder": )" + quoted(t.music) + "}"; },
                    [](EveryCommand& t, const shell::InvokeReply& reply) {
                        // Fatal, since the steps below read what a successful pairing leaves on
                        // the volume.
                        ASSERT_TRUE(reply.ok) << reply.text;
                        const auto marker = read_volume_marker(t.volume->mount_point());
                        ASSERT_TRUE(marker);
                        // The marker keeps the folder relative to the mount point, whereas the
                        // reply gives the full path.
                        EXPECT_EQ(marker->folder, "Music");
                        // Only the start is compared. The id is new with the pairing and is
                        // therefore read back from the marker, and the free space that follows
                        // depends on the file system.
                        EXPECT_TRUE(reply.text.starts_with(
                            R"({"id":")" + marker->id + R"(","name":")" + t.volume->device() +
                            R"(","folder":)" + quoted(t.music) + R"(,"free":)"))
                            << reply.text;
                    }},
        CommandCase{"device_library", true,
                    [](EveryCommand& t) { return R"({"deviceId": ")" + t.device_id + "\"}"; },
                    answers([](EveryCommand&) {
                        return R"({"tracks":[],"unreadable":0,"incomplete":false})";
                    })},
        CommandCase{"transfer_tracks", true,
                    [](EveryCommand&) { return std::string(R"({"ids": [")") + video + "\"]}"; },
                    [](EveryCommand& t, const shell::InvokeReply& reply) {
                        EXPECT_TRUE(reply.ok) << reply.text;
                        EXPECT_EQ(reply.text, R"({"copied":1,"skipped":0})");
                        // The name on the player is built from the record: position 2 becomes
                        // `002`, then the title, then the id in brackets. Reading the content back
                        // shows that the file itself was copied.
                        EXPECT_EQ(
                            read_file(t.music / (std::string("002 Kept [") + video + "].mp3")),
                            "mp3");
                    }},
        CommandCase{"eject_device", true,
                    [](EveryCommand& t) { return R"({"deviceId": ")" + t.device_id + "\"}"; },
                    answers([](EveryCommand&) { return "null"; })},
        CommandCase{"inspect_url", false,
                    [](EveryCommand&) {
                        return std::string(R"({"url": "https://youtu.be/)") + video + "\"}";
                    },
                    answers([](EveryCommand&) {
                        return std::string(R"([{"id":")") + video +
                               R"(","title":"A","duration":60.0}])";
                    })},
        CommandCase{"download_track", false,
                    [](EveryCommand&) {
                        // Title and duration differ from the stored record, so the expected
                        // `kept_track` shows that the library's own entry is answered, not an echo
                        // of the candidate.
                        return std::string(R"({"candidate": {"id": ")") + video +
                               R"(", "title": "New", "duration": 1}})";
                    },
                    answers([](EveryCommand&) { return kept_track; })},
        // The search reaches the real service once its input passes, so the
        // body's own refusal of a blank title is what answers here.
        CommandCase{"search_metadata", false,
                    [](EveryCommand&) { return R"({"title": " \t", "artist": "Band"})"; },
                    [](EveryCommand&, const shell::InvokeReply& reply) {
                        EXPECT_FALSE(reply.ok);
                        EXPECT_EQ(reply.text,
                                  "Enter a song title and an optional artist (up to 200 "
                                  "characters each).");
                    }},
        CommandCase{
            "cover_art", false,
            [](EveryCommand&) { return std::string(R"({"releaseId": ")") + release + "\"}"; },
            answers([](EveryCommand&) {
                // Fifteen bytes encode to exactly 20 characters without padding.
                return "\"data:image/png;base64," + base64_encode(png) + "\"";
            })},
        CommandCase{"save_metadata", false,
                    [](EveryCommand&) {
                        // The details are sent as a list, in the order title, artist, album, album
                        // artist, year, recording id, release id. The answer gives them back as a
                        // record with named fields, so a shifted position would show.
                        return std::string(R"({"key": "library:)") + video +
                               R"(", "details": ["Song", "Band", "Album", null, "1999", ")" +
                               recording + R"(", null]})";
                    },
                    answers([](EveryCommand&) {
                        return std::string(R"({"library:)") + video +
                               R"(":{"title":"Song","artist":"Band","album":"Album",)"
                               R"("album_artist":null,"year":"1999","recording_id":")" +
                               recording + R"(","release_id":null}})";
                    })}),
    [](const auto& info) { return info.param.command; });

}  // namespace
}  // namespace quelby
