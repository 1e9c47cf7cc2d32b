#pragma once
// Making a folder on a mounted volume the player's music folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "player/lookup.h"
#include "runtime/app_handle.h"
#include "runtime/locks.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::string_view unreadable_folder_name_text =
    "This folder's path on the player has characters Quelby can't read. Rename it or choose "
    "another folder.";

// Writes the pairing to the volume's marker, then to `device.json`; a volume
// that already carries a readable marker keeps its id.
Result<Device> pair_folder(const std::filesystem::path& app_data, std::string_view folder);

// The command's body: only tries its locks, so it never queues behind
// another operation or a reader of the player.
Result<Device> pair_device_with_locks(const AppHandle& app, std::string_view folder,
                                      Operations& operations, DeviceAccess& device_access);
// The same with the locks registered in the application's state.
Result<Device> pair_device_task(const AppHandle& app, std::string folder);

Result<json::Json> pair_device_reply(const Device& device);

}  // namespace quelby
