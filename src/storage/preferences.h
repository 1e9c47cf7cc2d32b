#pragma once
// The user's three settings, stored in `preferences.json` in the
// application-data folder; the defaults apply until the first save.

#include <cstdint>
#include <filesystem>

#include "runtime/app_handle.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct Preferences {
    std::uint16_t audio_quality = 192;
    std::filesystem::path library_folder;
    bool auto_dismiss = true;
};

// The preferences as the page receives them.
struct PreferencesView {
    Preferences preferences;
    std::filesystem::path default_library_folder;
};

inline constexpr std::string_view preferences_file_name = "preferences.json";

Preferences default_preferences(const std::filesystem::path& app_data);

// Reads an object with the three fields or an array of their values in order.
Result<Preferences> read_preferences(const json::Decoder& decoder, const json::Value& value);
// The same, for command arguments.
Status decode(const json::Decoder& decoder, const json::Value& value, Preferences& out);

Result<json::Json> preferences_json(const Preferences& preferences);
Result<json::Json> preferences_view_json(const PreferencesView& view);

Status validate_preferences(const Preferences& preferences);
Result<Preferences> load_preferences(const std::filesystem::path& app_data);

// The body of `get_preferences`.
Result<PreferencesView> get_preferences(const AppHandle& app);

}  // namespace quelby
