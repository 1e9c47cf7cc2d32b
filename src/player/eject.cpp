/*
 * Takes a player's volume off the system in a fixed order: find its block device, compare its
 * marker with the pairing, unmount it, power it off. `eject_device_task` is the way in: it takes
 * its locks, loads the saved pairing and passes it down to `eject_paired_player`, which finds the
 * mount point for `eject_player_volume`. Each step runs only when the one before it succeeded. A
 * failure travels back up as the text the user gets to read.
 */
#include "player/eject.h"

#include <optional>

#include "player/lookup.h"
#include "runtime/locks.h"
#include "storage/app_data.h"
#include "support/json_reader.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/system_error.h"
#include "support/unicode.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view use_system_eject_text =
    "Couldn't locate the player volume. Use your system's eject action.";
constexpr std::string_view not_block_device_text = "This player is not a removable block device.";

// The last member named `key`, as a map built from the object would keep it.
const json::Value* member(const json::Value& object, std::string_view key) {
    // Anything but an object has no members to search, so a list element can be passed in without
    // testing its kind first.
    if (object.kind != json::Value::Kind::Object) return nullptr;
    const json::Value* found = nullptr;
    for (const json::Member& item : object.members) {
        // The loop runs on after a match so that a later duplicate replaces it: for
        // `{"source":"a","source":"b"}` the result is "b". The pointer leads into `object` and is
        // valid only as long as that is.
        if (item.key == key) found = &item.value;
    }
    return found;
}

// The `source` of the file system mounted last on the mount point, if it is
// text: only that one is reachable there, and it is the one the lookup
// found the marker on. `findmnt` lists file systems mounted over each other
// in the order they were mounted, one mounted over another possibly as its
// child.
std::optional<std::string> visible_source(const json::Value& report) {
    const json::Value* filesystems = member(report, "filesystems");
    if (filesystems == nullptr || filesystems->kind != json::Value::Kind::Array ||
        filesystems->items.empty()) {
        return std::nullopt;
    }
    const json::Value* last = &filesystems->items.back();
    // Goes down through the last child of each level until one has no children. With the list [A,
    // B] where B has the children [C, D], it moves from B to D and stops there.
    for (;;) {
        const json::Value* children = member(*last, "children");
        if (children == nullptr || children->kind != json::Value::Kind::Array ||
            children->items.empty()) {
            break;
        }
        last = &children->items.back();
    }
    const json::Value* source = member(*last, "source");
    if (source == nullptr || source->kind != json::Value::Kind::String) return std::nullopt;
    return source->string;
}

// A bracket marks a subvolume or a bind mount of a folder, which UDisks
// can't take away on its own.
bool is_plain_block_device(std::string_view source) {
    // "/dev/sdb1" passes, while "tmpfs" and "/dev/sdb1[/music]" are refused.
    return source.size() >= 5 && source.starts_with("/dev/") &&
           source.find('[') == std::string_view::npos;
}

Status run_udisksctl(std::string_view action, const std::string& device) {
    // The option `--no-user-interaction` keeps udisksctl from asking for a password, which would
    // leave this call waiting for an answer.
    auto output = run_process(ProcessCommand{
        "udisksctl", {std::string(action), "--block-device", device, "--no-user-interaction"}, {}});
    if (!output) {
        return fail("Safe removal needs udisksctl. Use your system's eject action. " +
                    system_error_text(output.error()));
    }
    // The program ran but reported failure, so its own error output is added to the message. It
    // may hold any bytes and is made valid UTF-8 first.
    if (!output->status.success()) {
        return fail(
            "Couldn't finish safe removal. Close apps using your player and use your system's "
            "eject action. " +
            std::string(trim_white_space(lossy_utf8(output->standard_error))));
    }
    return {};
}

}  // namespace

Status eject_player_volume(const fs::path& mount_point, const Pairing& pairing) {
    // Refused before any child program is started.
    if (same_path(mount_point, "/")) return fail("The system disk cannot be ejected.");

    auto located = run_process(ProcessCommand{
        "findmnt", {"--json", "--output", "SOURCE", "--mountpoint", mount_point.native()}, {}});
    if (!located) {
        return fail("Couldn't locate the player volume: " + system_error_text(located.error()));
    }
    auto report = json::parse(located->standard_output);
    if (!report) return fail(std::string(use_system_eject_text));
    const auto source = visible_source(*report);
    if (!source || !is_plain_block_device(*source)) return fail(std::string(not_block_device_text));

    // Time has passed since the lookup and another card may be mounted here by now. The check has
    // to come before the unmount, because afterwards the marker can't be reached through this
    // mount point.
    if (!volume_matches_pairing(mount_point, pairing)) {
        return fail("The player disconnected or changed. Reconnect it before ejecting.");
    }
    // Power is cut only after a successful unmount; if that fails, for instance because a file is
    // still open, the device stays on and mounted.
    if (auto unmounted = run_udisksctl("unmount", *source); !unmounted) return unmounted;
    return run_udisksctl("power-off", *source);
}

Status eject_paired_player(const Pairing& pairing, std::string_view requested_id) {
    if (requested_id != pairing.id) {
        return fail("The selected player changed. Refresh before ejecting.");
    }
    auto player = find_paired_player(pairing);
    if (!player) return fail(player.error());
    // An empty result is not a failed search: the volumes were read and none carries the pairing.
    if (!*player) return fail("Your player is no longer connected.");
    return eject_player_volume((*player)->mount, pairing);
}

Result<Ejected> eject_device_task(const AppHandle& app, std::string device_id) {
    // Both locks are held by local objects until the function returns, so they cover the search,
    // the marker check and both udisksctl runs.
    auto operation =
        app.get<Operations>().try_lock("Wait for the current operation to finish before ejecting.");
    if (!operation) return fail(operation.error());
    auto device = app.get<DeviceAccess>().write();
    if (!device) return fail(device.error());

    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto pairing = load_saved_pairing(*app_data);
    if (!pairing) return fail(pairing.error());
    if (!*pairing) return fail("Set up your player first.");
    if (auto ejected = eject_paired_player(**pairing, device_id); !ejected) {
        return fail(ejected.error());
    }
    return Ejected{};
}

Result<json::Json> eject_device_reply(const Ejected&) {
    return json::Json(nullptr);
}

}  // namespace quelby
