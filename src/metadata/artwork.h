#pragma once
// Front covers of MusicBrainz releases from the Cover Art Archive, in their
// 250-pixel size, answered as data URLs and cached in the `artwork` folder of
// the application-data folder, one `<release id>.cover` file per release.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/web_service.h"
#include "runtime/app_handle.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::string_view artwork_folder_name = "artwork";
inline constexpr std::size_t max_cover_bytes = 1'000'000;
inline constexpr std::string_view invalid_album_id_text = "Invalid album identifier.";
inline constexpr std::string_view unsupported_cover_text =
    "No supported cover image was available.";
inline constexpr std::string_view artwork_unavailable_text =
    "Album artwork is temporarily unavailable.";

// "data:image/jpeg;base64,..." for JPEG, PNG and WebP images.
Result<std::string> cover_data_url(std::string_view image);

// How a failed move of a cover's temporary file into the cache is told.
std::string persist_error_text(std::string_view system_text);

// The cover's data URL, or nothing when the release has none.
Result<std::optional<std::string>> fetch_cover_art(
    const std::filesystem::path& app_data, std::string_view release_id,
    const WebServiceSettings& services = default_web_services());

// The body of `cover_art`.
Result<std::optional<std::string>> cover_art_task(const AppHandle& app,
                                                  const std::string& release_id);

Result<json::Json> cover_art_reply(const std::optional<std::string>& data_url);

}  // namespace quelby
