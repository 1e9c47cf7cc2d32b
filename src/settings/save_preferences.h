#pragma once
// Saving the preferences, and moving the library when its folder changes.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/app_handle.h"
#include "storage/preferences.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct SavePreferencesResult {
    PreferencesView preferences;
    std::optional<std::string> warning;
};

inline constexpr std::string_view old_copies_remain_warning =
    "The new library is ready. Some old copies couldn't be removed and remain in the previous "
    "folder.";

Result<json::Json> save_preferences_result_json(const SavePreferencesResult& result);

// Validates and stores `preferences`. When the library folder changes, the
// new folder is checked first and, with `move_music`, every listed track is
// copied into it and verified before the preferences switch to it; the old
// copies are removed only after that. A failure before the switch leaves the
// old library, the stored preferences and the new folder as they were.
Result<SavePreferencesResult> save_preferences_and_move_library(
    const std::filesystem::path& app_data, Preferences preferences, bool move_music,
    const std::optional<std::filesystem::path>& player_mount);

// The body of `save_preferences`.
Result<SavePreferencesResult> save_preferences(const AppHandle& app, Preferences preferences,
                                               bool move_music);

}  // namespace quelby
