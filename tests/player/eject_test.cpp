// Ejecting the player, with `findmnt` and `udisksctl` stood in for by scripts
// early in PATH that check the exact arguments they receive.
#include "player/eject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "helpers/commands.h"
#include "helpers/loop_volume.h"
#include "helpers/scoped_env.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"
#include "player/lookup.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "support/uuid.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::LoopVolume;
using testing::path_with_first;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// The expected messages are written out in full and compared whole with what the eject returns, so
// a changed word or space in one of them fails the tests that use it.
constexpr std::string_view changed_text =
    "The player disconnected or changed. Reconnect it before ejecting.";
constexpr std::string_view not_block_text = "This player is not a removable block device.";
constexpr std::string_view locate_text =
    "Couldn't locate the player volume. Use your system's eject action.";
// Ends in a space because the text from `udisksctl` is joined straight onto it. When the tool says
// nothing, the expected message is this text alone, with that space still at its end.
constexpr std::string_view finish_text =
    "Couldn't finish safe removal. Close apps using your player and use your system's eject "
    "action. ";

// The stand-ins log each call as its arguments between brackets, check them
// against what the real tools would be given, and behave as the files beside
// them say: <tool>.out is printed, <tool>.err goes to standard error,
// <tool>.status is the exit status, <tool>.hook runs first.
constexpr std::string_view findmnt_script = R"script(#!/bin/sh
PATH=/usr/sbin:/usr/bin:/sbin:/bin
here=$(dirname "$0")
{ printf 'findmnt'; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >> "$here/calls.log"
if [ "$#" -ne 5 ] || [ "$1" != --json ] || [ "$2" != --output ] || [ "$3" != SOURCE ] ||
   [ "$4" != --mountpoint ] || [ "$5" != "$(cat "$here/expected-mount")" ]; then
  echo "findmnt: unexpected arguments" >&2
  exit 64
fi
[ -f "$here/findmnt.hook" ] && . "$here/findmnt.hook"
[ -f "$here/findmnt.out" ] && cat "$here/findmnt.out"
[ -f "$here/findmnt.err" ] && cat "$here/findmnt.err" >&2
[ -f "$here/findmnt.status" ] && exit "$(cat "$here/findmnt.status")"
exit 0
)script";

// A call is logged before its arguments are checked, so a wrong call shows up in the log too.
// Hooks are sourced, not run as a child, so they see `$here` and can end the script themselves.
// The presence of `<action>.err`, even an empty one, makes the step fail, with status 1 if no
// status file is there. With `unmount.real` present the volume is truly unmounted: after 100
// failed tries, about five seconds of sleeping, `umount` runs once more with its message let
// through and the script fails.
constexpr std::string_view udisksctl_script = R"script(#!/bin/sh
PATH=/usr/sbin:/usr/bin:/sbin:/bin
here=$(dirname "$0")
{ printf 'udisksctl'; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >> "$here/calls.log"
if [ "$#" -ne 4 ] || [ "$2" != --block-device ] || [ "$3" != "$(cat "$here/expected-device")" ] ||
   [ "$4" != --no-user-interaction ]; then
  echo "udisksctl: unexpected arguments" >&2
  exit 64
fi
case "$1" in
  unmount|power-off) ;;
  *) echo "udisksctl: unknown action $1" >&2; exit 64 ;;
esac
[ -f "$here/$1.hook" ] && . "$here/$1.hook"
if [ -f "$here/$1.err" ]; then
  cat "$here/$1.err" >&2
  exit "$(cat "$here/$1.status" 2>/dev/null || echo 1)"
fi
if [ "$1" = unmount ] && [ -f "$here/unmount.real" ]; then
  # Test programs side by side look at every volume; a FUSE card answers
  # slowly enough for that to hold it busy for a moment now and then.
  n=0
  until umount "$3" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -ge 100 ] && { umount "$3"; exit 1; }
    sleep 0.05
  done
fi
[ "$1" = unmount ] && echo "Unmounted $3."
exit 0
)script";

class Eject : public ::testing::Test, protected testing::TestApp {
  protected:
    // Sets up the case that succeeds: the marker on the card matches `paired` and `findmnt` would
    // name `/dev/sdz1`. No tool is installed, PATH is untouched and `app_data` is not created, so
    // a test can leave out a tool or start without a saved player.
    Eject() {
        fs::create_directories(bin);
        fs::create_directories(card);
        put_marker(card, paired);
        expect("/dev/sdz1", card);
    }

    // `ASSERT_TRUE` needs a function that returns void, and on failure it leaves just this helper.
    // The test is marked as failed, but its caller carries on.
    static void put_marker(const fs::path& mount, const Pairing& pairing) {
        ASSERT_TRUE(write_json_atomic(mount / ".quelby-device.json", pairing_json(pairing)));
    }

    // Any name other than `findmnt` gets the `udisksctl` script. The mode becomes 0755, since
    // without the execute bits the script could not be started as a program.
    void install(std::string_view tool) {
        const fs::path script = bin / std::string(tool);
        write_file(script, tool == "findmnt" ? findmnt_script : udisksctl_script);
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }

    // Sets the arguments the scripts accept and the answer of `findmnt` together, so the two
    // agree: for `/dev/sdz1` the answer is `{"filesystems": [{"source": "/dev/sdz1"}]}`. The
    // device goes into the JSON unescaped, so it must hold no quotes or backslashes. A test that
    // wants another answer overwrites `findmnt.out` afterwards.
    void expect(const std::string& device, const fs::path& mount) {
        write_file(bin / "expected-device", device);
        write_file(bin / "expected-mount", mount.string());
        write_file(bin / "findmnt.out", R"({"filesystems": [{"source": ")" + device + R"("}]})");
    }

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        if (!fs::exists(bin / "calls.log")) return lines;
        std::string text = read_file(bin / "calls.log");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    // Must match the `printf` format in the scripts. The brackets keep argument borders visible,
    // so a path with a space still reads as one argument.
    std::string findmnt_call(const fs::path& mount) const {
        return "findmnt [--json] [--output] [SOURCE] [--mountpoint] [" + mount.string() + "]";
    }
    static std::string udisksctl_call(const std::string& action, const std::string& device) {
        return "udisksctl [" + action + "] [--block-device] [" + device +
               "] [--no-user-interaction]";
    }

    // Stores the pairing as the saved player that the `eject_device` command reads. Tests that
    // call `eject_player_volume` directly pass the pairing themselves and don't need it.
    void save_pairing(const Pairing& pairing) {
        fs::create_directories(app_data);
        ASSERT_TRUE(write_json_atomic(app_data / "device.json", pairing_json(pairing)));
    }

    // A fresh identity, so that test programs running side by side never see
    // each other's cards.
    Pairing paired{random_uuid_v4().text(), ""};
    fs::path bin = home / "bin";
    fs::path card = home / "card";
    fs::path app_data = home / "com.quelby.desktop";
};

TEST_F(Eject, UnmountsAndPowersOffTheBlockDevice) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    // On failure the log is printed, which shows how far the eject got and with which arguments.
    ASSERT_TRUE(eject_player_volume(card, paired)) << read_file(bin / "calls.log");
    // Comparing the whole list also fixes the order: the device is looked up once, and power-off
    // comes after the unmount.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{findmnt_call(card), udisksctl_call("unmount", "/dev/sdz1"),
                                        udisksctl_call("power-off", "/dev/sdz1")}));
}

TEST_F(Eject, RefusesWhatIsNotAPlainBlockDevice) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    struct Case {
        std::string output;
        std::string_view message;
    };
    // Two kinds of failure are kept apart. Output that doesn't parse as JSON, such as valid JSON
    // followed by `more`, gives `locate_text`; JSON that parses but yields no plain device path
    // gives `not_block_text`. `/devices/sdz1` shows that starting with `/dev` is not enough, and
    // the bracketed sources are how `findmnt` writes a mount of a folder inside a file system.
    const std::vector<Case> cases = {
        {"", locate_text},
        {" \n", locate_text},
        {"findmnt: nothing here", locate_text},
        {R"({"filesystems": [{"source": "/dev/sdz1"}]} more)", locate_text},
        {"{}", not_block_text},
        {"[]", not_block_text},
        {R"({"filesystems": []})", not_block_text},
        {R"({"filesystems": {"source": "/dev/sdz1"}})", not_block_text},
        {R"({"filesystems": [5]})", not_block_text},
        {R"({"filesystems": [{"target": "/dev/sdz1"}]})", not_block_text},
        {R"({"filesystems": [{"source": null}]})", not_block_text},
        {R"({"filesystems": [{"source": 7}]})", not_block_text},
        {R"({"filesystems": [{"source": "/dev/sdz1[/Music]"}]})", not_block_text},
        {R"({"filesystems": [{"source": "/dev/mapper/x[/]"}]})", not_block_text},
        {R"({"filesystems": [{"source": "server:/share"}]})", not_block_text},
        {R"({"filesystems": [{"source": "sshfs#me@host:/"}]})", not_block_text},
        {R"({"filesystems": [{"source": "/dev"}]})", not_block_text},
        {R"({"filesystems": [{"source": "/devices/sdz1"}]})", not_block_text},
        // Only the file system mounted last is the one on the path.
        {R"({"filesystems": [{"source": "/dev/sdz1"}, {"source": "tmpfs"}]})", not_block_text},
        {R"({"filesystems": [{"source": "/dev/sdz1", "children": [{"source": "tmpfs"}]}]})",
         not_block_text},
    };
    for (const Case& c : cases) {
        write_file(bin / "findmnt.out", c.output);
        // The scripts append to the log, so it has to go before each round or earlier calls would
        // be counted again. Removing a file that isn't there, as in the first round, is no error.
        fs::remove(bin / "calls.log");
        EXPECT_EQ(eject_player_volume(card, paired).error(), c.message) << c.output;
        // The lookup is the only program started, so a refused source never reaches `udisksctl`.
        EXPECT_EQ(calls(), std::vector<std::string>{findmnt_call(card)}) << c.output;
    }
}

TEST_F(Eject, TakesAwayTheFileSystemMountedLastOnThePath) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    for (const std::string output : {
             R"({"filesystems": [{"source": "/dev/sdy1"}, {"source": "/dev/sdz1"}]})",
             R"({"filesystems": [{"source": "/dev/sdy1", "children": [{"source": "/dev/sdz1"}]}]})",
         }) {
        write_file(bin / "findmnt.out", output);
        fs::remove(bin / "calls.log");
        EXPECT_TRUE(eject_player_volume(card, paired)) << output;
        EXPECT_EQ(calls(), (std::vector<std::string>{findmnt_call(card),
                                                     udisksctl_call("unmount", "/dev/sdz1"),
                                                     udisksctl_call("power-off", "/dev/sdz1")}))
            << output;
    }
}

TEST_F(Eject, UsesOnlyTheOutputOfFindmnt) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    // Some versions exit with 1 while printing the device; only the output counts.
    write_file(bin / "findmnt.status", "1");
    write_file(bin / "findmnt.err", "findmnt: warning\n");
    // The blank space around the JSON and the extra key `x` must not disturb the reading.
    write_file(bin / "findmnt.out",
               "\n  {\"filesystems\":[{\"source\":\"/dev/sdz1\",\"x\":[1]}]}\n");
    EXPECT_TRUE(eject_player_volume(card, paired));
    // Three calls mean that the eject went on past the failing status to unmount and power-off.
    EXPECT_EQ(calls().size(), 3u);
}

TEST_F(Eject, ReportsMissingTools) {
    install("findmnt");
    {
        // PATH holds `bin` alone, so a real `udisksctl` on the machine can't be found instead. The
        // installed script still works, because it sets its own PATH and names `/bin/sh` in full.
        const ScopedEnv path("PATH", bin.string());
        EXPECT_EQ(eject_player_volume(card, paired).error(),
                  "Safe removal needs udisksctl. Use your system's eject action. No such file or "
                  "directory (os error 2)");
    }
    fs::remove(bin / "findmnt");
    // Clears what the first half may have logged, so that the check at the end speaks for the
    // second half.
    fs::remove(bin / "calls.log");
    {
        const ScopedEnv path("PATH", bin.string());
        // With both tools gone, the missing `findmnt` is the one reported, as the volume has to be
        // located first.
        EXPECT_EQ(eject_player_volume(card, paired).error(),
                  "Couldn't locate the player volume: No such file or directory (os error 2)");
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(Eject, ReportsWhatUdisksctlSaysWhenItFails) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    struct Case {
        std::string action;   // the step that fails
        std::string err;      // its standard error
        std::string status;   // its exit status, or a script line ending it otherwise
        std::string message;  // what follows the lead-in
        std::size_t calls;    // programs started, findmnt included
    };
    // The tool's text is trimmed at both ends and kept inside. In the fourth case the em space in
    // front and the no-break space at the end go too, while the invalid byte `\xff` becomes
    // U+FFFD. That literal is split before `broken` because a hex escape runs on through hex
    // digits and would swallow the `b`. The counts show where the eject stops: 2 is `findmnt` and
    // `unmount`, 3 adds `power-off`.
    const std::vector<Case> cases = {
        {"unmount", "\n  Error unmounting /dev/sdz1: target is busy\n\n", "1",
         "Error unmounting /dev/sdz1: target is busy", 2},
        {"unmount", "", "2", "", 2},
        {"unmount", " \t\n", "1", "", 2},
        {"unmount",
         "\xe2\x80\x83"
         "broken \xff"
         " text\xc2\xa0\n",
         "1",
         "broken \xef\xbf\xbd"
         " text",
         2},
        {"unmount", "stopped\n", "kill -9 $$", "stopped", 2},
        {"power-off", "Error powering off drive: not supported\n", "1",
         "Error powering off drive: not supported", 3},
    };
    for (const Case& c : cases) {
        fs::remove(bin / "calls.log");
        for (const char* name : {"unmount.err", "unmount.status", "unmount.hook", "power-off.err",
                                 "power-off.status", "power-off.hook"}) {
            // Files left from an earlier case would decide a later one: with an old `unmount.err`
            // in place, the last case would fail at the unmount and never reach `power-off`.
            fs::remove(bin / name);
        }
        write_file(bin / (c.action + ".err"), c.err);
        // A kill must come from the hook, which runs before the script looks at the `.err` file.
        // The shell dies there, so the hook has to print the error text itself first. As the hook
        // is sourced, `$$` is the script's own process, and the eject sees a death by signal
        // instead of an exit status.
        if (c.status.starts_with("kill")) {
            write_file(bin / (c.action + ".hook"),
                       "cat \"$here/" + c.action + ".err\" >&2\n" + c.status + "\n");
        } else {
            write_file(bin / (c.action + ".status"), c.status);
        }
        EXPECT_EQ(eject_player_volume(card, paired).error(), std::string(finish_text) + c.message)
            << c.action << " " << c.err;
        const auto made = calls();
        // Stops here on a wrong count, since `made[1]` below would be out of range if only one
        // call had been made.
        ASSERT_EQ(made.size(), c.calls) << c.action << " " << c.err;
        EXPECT_EQ(made[1], udisksctl_call("unmount", "/dev/sdz1"));
    }
}

TEST_F(Eject, ChecksTheMarkerAgainAfterFindingTheDevice) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    // Same id but another folder, to show that a matching id alone is not enough: the folder in
    // the marker counts as well.
    const Pairing other{paired.id, "Music"};
    struct Case {
        std::string name;
        std::string hook;
    };
    const std::vector<Case> cases = {
        {"replaced", "printf '%s' '{\"id\":\"another\",\"folder\":\"\"}' > \"" + card.string() +
                         "/.quelby-device.json\"\n"},
        {"other folder", "printf '%s' '{\"id\":\"" + other.id + "\",\"folder\":\"Music\"}' > \"" +
                             card.string() + "/.quelby-device.json\"\n"},
        {"removed", "rm \"" + card.string() + "/.quelby-device.json\"\n"},
    };
    for (const Case& c : cases) {
        // The hook of the round before changed or removed the marker. Without putting it back, a
        // later round could fail on the old damage instead of its own hook.
        put_marker(card, paired);
        fs::remove(bin / "calls.log");
        write_file(bin / "findmnt.hook", c.hook);
        EXPECT_EQ(eject_player_volume(card, paired).error(), changed_text) << c.name;
        EXPECT_EQ(calls(), std::vector<std::string>{findmnt_call(card)}) << c.name;
    }
}

TEST_F(Eject, NeverTouchesTheSystemDisk) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    // Three spellings of the root folder, so comparing the path with "/" as plain text would miss
    // two of them. The empty log below shows that the refusal comes before any tool is started.
    for (const char* root : {"/", "//", "/./"}) {
        EXPECT_EQ(eject_player_volume(root, paired).error(), "The system disk cannot be ejected.")
            << root;
    }
    EXPECT_TRUE(calls().empty());
}

// Goes through the checks in the order a request meets them: its arguments, the saved player, the
// selected id, then the connected volumes. Each step repairs what the one before complained about,
// so the order of the blocks matters.
TEST_F(Eject, ChecksTheRequestAndThePairingFirst) {
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    const std::string args = R"({"deviceId":")" + paired.id + R"("})";

    EXPECT_EQ(call("eject_device", "{}").text,
              "invalid args `deviceId` for command `eject_device`: command eject_device missing "
              "required key deviceId");
    EXPECT_TRUE(call("eject_device", R"({"deviceId":5})")
                    .text.starts_with("invalid args `deviceId` for command `eject_device`: "
                                      "invalid type: integer `5`"));
    EXPECT_EQ(call("eject_device", args).text, "Set up your player first.");

    fs::create_directories(app_data);
    // Valid JSON that is no pairing. It must be told apart from a missing file, which gives "Set
    // up your player first.", and must be left as it was.
    write_file(app_data / "device.json", "[]");
    const auto broken = call("eject_device", args);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.text.starts_with("Cannot read saved player: ")) << broken.text;
    EXPECT_EQ(read_file(app_data / "device.json"), "[]");

    save_pairing(paired);
    // One space after the id is enough to be refused: ids are compared exactly, without trimming.
    const auto other = call("eject_device", R"({"deviceId":")" + paired.id + R"( "})");
    EXPECT_EQ(other.text, "The selected player changed. Refresh before ejecting.");
    std::string upper = paired.id;
    // `std::toupper` is undefined for negative values other than EOF, and `char` may be signed,
    // hence the step through `unsigned char`.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Calls the function below the command with the pairing in hand, to show that letter case
    // counts in the comparison too.
    EXPECT_EQ(eject_paired_player(paired, upper).error(),
              "The selected player changed. Refresh before ejecting.");

    // The card folder here is no mounted volume, so no listed volume carries the marker.
    EXPECT_EQ(call("eject_device", args).text, "Your player is no longer connected.");
    EXPECT_TRUE(calls().empty());
}

TEST_F(Eject, TakesItsLocks) {
    save_pairing(paired);
    const std::string args = R"({"deviceId":")" + paired.id + R"("})";
    {
        // While the test holds `Operations`, the eject must answer at once. If it waited for the
        // lock, this call would never return, as the same thread holds it. The lock is released at
        // the end of the block, before the next part needs it.
        auto held = store.try_get<Operations>()->try_lock("busy");
        ASSERT_TRUE(held);
        EXPECT_EQ(call("eject_device", args).text,
                  "Wait for the current operation to finish before ejecting.");
    }

    // A reader (a snapshot) holds the player: the eject waits for it. The
    // pairing changes while it waits, which it only sees if it waited.
    auto reader = std::make_optional(store.try_get<DeviceAccess>()->read());
    ASSERT_TRUE(*reader);
    // Needs a thread of its own: the call blocks until the reader is released, which happens
    // further down in this one.
    auto pending = std::async(std::launch::async, [&] { return call("eject_device", args); });
    while (!store.try_get<DeviceAccess>()->writer_waiting()) std::this_thread::yield();
    // Saved only once the eject is seen waiting. Changed any earlier, the new pairing could be
    // read without any waiting, and the test would prove nothing.
    save_pairing(Pairing{"another", ""});
    // Ends the read so that the eject can go on. The reader sits in an `optional` so that it can
    // be let go here, before the test ends.
    reader.reset();
    EXPECT_EQ(pending.get().text, "The selected player changed. Refresh before ejecting.");

    // A body that failed while writing the player poisons the lock for good.
    try {
        auto writer = store.try_get<DeviceAccess>()->write();
        // The writer is destroyed while the exception is on its way out, which is what marks the
        // lock as poisoned. This part comes last because `DeviceAccess` can't be used in this test
        // afterwards.
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(call("eject_device", args).text, "poisoned lock: another task failed inside");
    // ... and the eject let go of `Operations` on its way out.
    EXPECT_TRUE(store.try_get<Operations>()->try_lock("busy"));
}

// A real volume, mounted through a loop device, taken away by the stand-in.
TEST_F(Eject, EjectsTheMountedPlayer) {
    // The size is 4 MiB. Where a loop volume can't be made, the test is skipped, not failed.
    auto volume = LoopVolume::create(4 << 20);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    const fs::path mount = (*volume)->mount_point();
    put_marker(mount, paired);
    save_pairing(paired);
    // Replaces the defaults from the constructor; otherwise the scripts would refuse the loop
    // device and its mount point as unexpected arguments.
    expect((*volume)->device(), mount);
    // The script checks only that this file exists, so its content doesn't matter.
    write_file(bin / "unmount.real", "");
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));

    // Makes sure the player can be found before the eject, so that its absence afterwards means
    // something. The outer result tells whether the search worked, the inner one whether it found
    // a player.
    const auto found = find_paired_player(paired);
    ASSERT_TRUE(found && *found) << (found ? "no player" : found.error());

    const auto ejected = call("eject_device", R"({"deviceId":")" + paired.id + R"("})");
    ASSERT_TRUE(ejected.ok) << ejected.text;
    // The command returns no value, which arrives as the JSON text `null`.
    EXPECT_EQ(ejected.text, "null");
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           findmnt_call(mount), udisksctl_call("unmount", (*volume)->device()),
                           udisksctl_call("power-off", (*volume)->device())}));

    // Finding no player is a success with an empty value, not an error, so both levels are
    // checked.
    const auto after = find_paired_player(paired);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
    EXPECT_EQ(call("eject_device", R"({"deviceId":")" + paired.id + R"("})").text,
              "Your player is no longer connected.");
}

// Two real volumes mounted on one path: the system's own findmnt lists both,
// and the one mounted last, which carries the marker, is the one taken away.
TEST_F(Eject, TakesAwayTheUpperOfTwoVolumesOnOnePath) {
    auto lower = LoopVolume::create(4 << 20);
    if (!lower) GTEST_SKIP() << "no loop-mounted volume: " << lower.error();
    auto upper = LoopVolume::create(4 << 20);
    // Not a skip this time: the first volume has shown that loop volumes work here, so failing to
    // make a second one is a real failure.
    ASSERT_TRUE(upper) << upper.error();
    put_marker((*upper)->mount_point(), paired);
    // The marker is written while the upper volume still has its own mount point. It is then moved
    // over the lower one, whose root it hides, so the marker is visible at the shared path.
    ASSERT_TRUE((*upper)->unmount());
    const fs::path mount = (*lower)->mount_point();
    ASSERT_TRUE((*upper)->mount_at(mount));
    save_pairing(paired);
    expect((*upper)->device(), mount);
    // `findmnt` is deliberately left out of `bin`, so the search through PATH goes on to the
    // system's own. That one doesn't write to the log, which is why two calls are expected below
    // and not three.
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));

    const auto ejected = call("eject_device", R"({"deviceId":")" + paired.id + R"("})");
    ASSERT_TRUE(ejected.ok) << ejected.text;
    EXPECT_EQ(calls(), (std::vector<std::string>{udisksctl_call("unmount", (*upper)->device()),
                                                 udisksctl_call("power-off", (*upper)->device())}));
}

TEST_F(Eject, StopsWhenUnmountingIsRefused) {
    auto volume = LoopVolume::create(4 << 20);
    if (!volume) GTEST_SKIP() << "no loop-mounted volume: " << volume.error();
    const fs::path mount = (*volume)->mount_point();
    put_marker(mount, paired);
    save_pairing(paired);
    expect((*volume)->device(), mount);
    install("findmnt");
    install("udisksctl");
    const ScopedEnv path("PATH", path_with_first(bin));
    // No `unmount.status` is written, so the script falls back to exit status 1.
    write_file(bin / "unmount.err", "Error unmounting " + (*volume)->device() +
                                        ": GDBus.Error:org.freedesktop."
                                        "UDisks2.Error.DeviceBusy: target is busy\n");

    const auto refused = call("eject_device", R"({"deviceId":")" + paired.id + R"("})");
    EXPECT_EQ(refused.text, std::string(finish_text) + "Error unmounting " + (*volume)->device() +
                                ": GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: target "
                                "is busy");
    // The lookup and the refused unmount; a third call would mean that the drive was powered off
    // while still mounted.
    EXPECT_EQ(calls().size(), 2u);
    // Nothing was undone or taken away: the player is still there.
    const auto after = find_paired_player(paired);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->has_value());
}

}  // namespace
}  // namespace quelby
