/*
 * Turns a chosen folder into a pairing: finds the volume that holds it, expresses the folder
 * relative to that volume's mount point, and stores the same record on the volume and in the
 * application's data. Every check comes before the first write, so a refused folder changes
 * nothing. The task functions add the locks around `pair_folder`, which takes none itself.
 */
#include "player/pair_device.h"

#include <cerrno>
#include <system_error>

#include "storage/app_data.h"
#include "support/paths.h"
#include "support/system_error.h"
#include "support/uuid.h"
#include "support/volumes.h"

namespace quelby {

namespace fs = std::filesystem;

Result<Device> pair_folder(const fs::path& app_data, std::string_view folder) {
    // Cut at the NUL it would name another folder than the one chosen.
    if (contains_nul(folder)) return fail(system_error_text(EINVAL));
    std::error_code error;
    const fs::path chosen = fs::canonical(fs::path(std::string(folder)), error);
    if (error) return fail(system_error_text(error));

    const auto volume = deepest_mount_for_folder(chosen, list_volumes());
    if (!volume) return fail("Could not find the drive containing this folder.");

    // `chosen` is canonical already, so the mount point must be too, or removing it as a prefix
    // could fail where a link is involved.
    const fs::path mount = fs::canonical(volume->mount_point, error);
    if (error) return fail(system_error_text(error));
    // A folder on the system disk itself ends up here, as `/` is then the deepest mount that holds
    // it.
    if (same_path(mount, "/")) return fail("Choose a folder on the connected player or SD card.");

    auto relative = strip_prefix(chosen, mount);
    if (!relative) return fail(relative.error());
    // Applies the same rules as the later search for the player, so a folder that could not be
    // resolved then is refused now.
    if (auto music = resolve_music_folder(mount, relative->native()); !music) {
        return fail(music.error());
    }
    // The pairing keeps the folder as text; a name that isn't valid UTF-8
    // would be stored altered and never found again.
    if (!is_valid_utf8(relative->native())) return fail(std::string(unreadable_folder_name_text));

    Pairing pairing;
    if (auto marker = read_volume_marker(mount)) {
        pairing.id = std::move(marker->id);
    } else {
        pairing.id = random_uuid_v4().text();
    }
    for (const std::string& name : path_components(*relative)) {
        // Puts a separator between names only: "Music" and "Albums" give "Music/Albums". A leading
        // "/" would make the path absolute, which `resolve_music_folder` refuses.
        if (!pairing.folder.empty()) pairing.folder += '/';
        pairing.folder += lossy_utf8(name);
    }

    const json::Json record = pairing_json(pairing);
    // If the marker can't be written, the saved pairing is still the old one. If only the second
    // write fails, another attempt reads the id back from the marker and keeps it.
    if (auto written = write_json_atomic(mount / volume_marker_name, record); !written) {
        return fail(written.error());
    }
    if (auto written = write_json_atomic(app_data / saved_pairing_name, record); !written) {
        return fail(written.error());
    }
    return Device{pairing.id, lossy_utf8(volume->name), lossy_path_text(chosen),
                  volume->available_bytes, volume->total_bytes};
}

Result<Device> pair_device_with_locks(const AppHandle& app, std::string_view folder,
                                      Operations& operations, DeviceAccess& device_access) {
    // Both locks stay held until `pair_folder` has returned, so they cover its two writes.
    auto operation = operations.try_lock("Wait for the current operation to finish.");
    if (!operation) return fail(operation.error());
    auto device = device_access.try_write("Wait for the player to finish reading its music.");
    if (!device) return fail(device.error());
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    return pair_folder(*app_data, folder);
}

Result<Device> pair_device_task(const AppHandle& app, std::string folder) {
    return pair_device_with_locks(app, folder, app.get<Operations>(), app.get<DeviceAccess>());
}

Result<json::Json> pair_device_reply(const Device& device) {
    return device_json(device);
}

}  // namespace quelby
