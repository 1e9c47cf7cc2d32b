/*
 * Answers a release's cover as a data URL, from the cache file if that holds a recognised image
 * and from the web service otherwise. fetch_cover_art checks the identifier before it builds a
 * path or an address from it, and stores a download only after cover_data_url has recognised it.
 * The cache holds the raw image bytes, so the type is worked out again on each read. A release
 * without a cover leaves nothing in the cache and is asked for again next time.
 */
#include "metadata/artwork.h"

#include <cerrno>
#include <cstdio>

#include "metadata/music_details.h"
#include "storage/app_data.h"
#include "support/base64.h"
#include "support/files.h"
#include "support/system_error.h"
#include "support/temp_file.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// Goes by the leading bytes, not by a file name or response header. In a RIFF file bytes 4 to 7
// hold a size that differs from image to image, so the WebP test skips them.
std::optional<std::string_view> image_type(std::string_view image) {
    if (image.size() >= 3 && image.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (image.size() >= 8 && image.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
        return "image/png";
    }
    if (image.size() >= 12 && image.substr(0, 4) == "RIFF" && image.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return std::nullopt;
}

// Replaces the cache file whole: the image goes to a temporary file in the
// same folder, reaches the disk, and is renamed over the old one.
Status store_cover(const fs::path& folder, const fs::path& target, std::string_view image) {
    if (auto made = create_folders(folder, 0777); !made)
        return fail(system_error_text(made.error()));
    // The same folder means the same file system, which a rename needs to replace the old file in
    // one step.
    auto file = TempFile::create_in(folder);
    if (!file) return fail(file.error());
    if (auto written = file->write_all(image); !written) return fail(written.error());
    // Unsynced, a power cut could leave a cut image under the final name,
    // which still looks like a cover and would never be fetched again.
    if (auto synced = file->sync(); !synced) return fail(synced.error());
    if (auto kept = file->keep_replacing(target); !kept) {
        return fail(persist_error_text(system_error_text(kept.error())));
    }
    return {};
}

}  // namespace

std::string persist_error_text(std::string_view system_text) {
    return std::string(persist_failure_lead) + std::string(system_text);
}

Result<std::string> cover_data_url(std::string_view image) {
    const auto type = image_type(image);
    if (!type) return fail(std::string(unsupported_cover_text));
    return "data:" + std::string(*type) + ";base64," + base64_encode(image);
}

Result<std::optional<std::string>> fetch_cover_art(const fs::path& app_data,
                                                   std::string_view release_id,
                                                   const WebServiceSettings& services) {
    // The identifier becomes part of a file name and of a web address below, so it may hold only
    // hexadecimal digits and hyphens, with no path separator.
    if (!is_hyphenated_uuid(release_id)) return fail(std::string(invalid_album_id_text));
    const fs::path folder = app_data / artwork_folder_name;
    const fs::path cache = folder / (std::string(release_id) + ".cover");

    // Nothing we cached is larger than a fetched body may be.
    if (auto cached = read_file_bytes(cache, max_cover_bytes)) {
        if (auto url = cover_data_url(*cached)) return std::optional<std::string>(std::move(*url));
    }

    auto client = web_service_client(services);
    if (!client) return fail(client.error());
    auto response = client->get(services.cover_art_archive_base + "/release/" +
                                std::string(release_id) + "/front-250");
    if (!response) return fail(std::string(artwork_unavailable_text));
    const int status = response->status();
    // Tested before the general range because a 404 is a valid answer here, "no cover", and gives
    // an empty optional; other statuses outside 200 to 299 are failures.
    if (status == 404) return std::optional<std::string>();
    if (status < 200 || status > 299) return fail(std::string(artwork_unavailable_text));

    auto image = read_capped_body(*response, max_cover_bytes);
    if (!image) return fail(image.error());
    auto url = cover_data_url(*image);
    if (!url) return fail(url.error());
    // The URL is answered only once the image is stored; a failed store fails the call.
    if (auto stored = store_cover(folder, cache, *image); !stored) return fail(stored.error());
    return std::optional<std::string>(std::move(*url));
}

Result<std::optional<std::string>> cover_art_task(const AppHandle& app,
                                                  const std::string& release_id) {
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    return fetch_cover_art(*app_data, release_id);
}

Result<json::Json> cover_art_reply(const std::optional<std::string>& data_url) {
    return data_url ? json::Json(*data_url) : json::Json(nullptr);
}

}  // namespace quelby
