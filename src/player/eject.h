#pragma once
// Removing the paired player safely: UDisks unmounts its file system and
// powers the device off, after the volume has been checked to be the player
// and a plain block device.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "player/pairing.h"
#include "runtime/app_handle.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

// What a successful eject answers: nothing.
using Ejected = std::monostate;

// Runs `findmnt` for the block device behind `mount_point`, checks the
// marker once more, then `udisksctl unmount` and `udisksctl power-off`.
Status eject_player_volume(const std::filesystem::path& mount_point, const Pairing& pairing);

// Finds the paired player among the mounted volumes and ejects it.
Status eject_paired_player(const Pairing& pairing, std::string_view requested_id);

// The command's body: tries `Operations`, then holds `DeviceAccess` for
// writing across both child programs.
Result<Ejected> eject_device_task(const AppHandle& app, std::string device_id);

// JSON null.
Result<json::Json> eject_device_reply(const Ejected& ejected);

}  // namespace quelby
