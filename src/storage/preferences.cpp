/*
 * Loads, checks and converts the user's settings. `load_preferences` reads the stored file or
 * falls back to the defaults and validates either result; `get_preferences` finds the
 * application-data folder, calls it and adds the default library folder for the page. The field
 * table serves both the stored file and command arguments, and its names must match the members
 * `preferences_json` writes, or saved settings would not read back.
 */
#include "storage/preferences.h"

#include <array>
#include <cerrno>

#include "storage/app_data.h"
#include "support/files.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// The order matters as well as the names: the array form is read by position.
const std::array<json::Field<Preferences>, 3> preferences_fields = {
    json::field("audio_quality", &Preferences::audio_quality),
    json::field("library_folder", &Preferences::library_folder),
    json::field("auto_dismiss", &Preferences::auto_dismiss),
};

}  // namespace

Preferences default_preferences(const fs::path& app_data) {
    return Preferences{192, default_library_folder(app_data), true};
}

Result<Preferences> read_preferences(const json::Decoder& decoder, const json::Value& value) {
    return json::read_record<Preferences>(decoder, value, "struct Preferences", preferences_fields);
}

Status decode(const json::Decoder& decoder, const json::Value& value, Preferences& out) {
    auto read = read_preferences(decoder, value);
    if (!read) return fail(read.error());
    // Assigned only after a complete read, so a failure leaves `out` as it was.
    out = std::move(*read);
    return {};
}

Result<json::Json> preferences_json(const Preferences& preferences) {
    // Converting the path can fail, so it comes before the object is built.
    auto folder = json::path_value(preferences.library_folder);
    if (!folder) return fail(folder.error());
    json::Json out = json::Json::object();
    out["audio_quality"] = preferences.audio_quality;
    out["library_folder"] = std::move(*folder);
    out["auto_dismiss"] = preferences.auto_dismiss;
    return out;
}

Result<json::Json> preferences_view_json(const PreferencesView& view) {
    auto out = preferences_json(view.preferences);
    if (!out) return out;
    auto folder = json::path_value(view.default_library_folder);
    if (!folder) return fail(folder.error());
    (*out)["default_library_folder"] = std::move(*folder);
    return out;
}

// Reading checks only the form; this checks the values. An empty or relative folder such as
// `Music` is refused, since its meaning would depend on the working directory.
Status validate_preferences(const Preferences& preferences) {
    const auto quality = preferences.audio_quality;
    if (quality != 128 && quality != 192 && quality != 320) {
        return fail("Choose 128, 192, or 320 kbps for download quality.");
    }
    if (!preferences.library_folder.native().starts_with('/')) {
        return fail("Choose a complete library folder path.");
    }
    return {};
}

Result<Preferences> load_preferences(const fs::path& app_data) {
    Preferences preferences;
    auto content = read_file_bytes(app_data / preferences_file_name);
    if (!content) {
        // Only a missing file means defaults. Any other failure is reported, so an unreadable file
        // is not mistaken for a first start.
        if (!content.error().missing()) {
            return fail("Couldn't read preferences: " + content.error().text);
        }
        preferences = default_preferences(app_data);
    } else {
        auto parsed =
            json::read_record_text<Preferences>(*content, "struct Preferences", preferences_fields);
        if (!parsed) return fail("Couldn't read preferences: " + parsed.error());
        preferences = std::move(*parsed);
    }
    // The defaults pass through here too, so they need an absolute `app_data`.
    if (auto valid = validate_preferences(preferences); !valid) return fail(valid.error());
    return preferences;
}

Result<PreferencesView> get_preferences(const AppHandle& app) {
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto preferences = load_preferences(*app_data);
    if (!preferences) return fail(preferences.error());
    return PreferencesView{std::move(*preferences), default_library_folder(*app_data)};
}

}  // namespace quelby
