#pragma once
// The per-user application-data folder and the one way our JSON files are written.

#include <filesystem>

#include "runtime/app_handle.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::string_view app_identifier = "com.quelby.desktop";

// The application-data folder, created with its `library` subfolder.
Result<std::filesystem::path> app_data_dir(const AppHandle& app);

// <app data>/library.
std::filesystem::path default_library_folder(const std::filesystem::path& app_data);

// Writes `record` pretty-printed to a fresh `<stem>.<uuid>.tmp` beside
// `target`, syncs it, renames it over `target` and syncs the folder. On
// failure the target is untouched and the temporary file stays behind.
Status write_json_atomic(const std::filesystem::path& target, const json::Json& record);

}  // namespace quelby
