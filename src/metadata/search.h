#pragma once
// Looking a song up on the MusicBrainz web service by title and optional
// artist. Requests start at least 1.1 s apart, as the service asks of its
// clients, and searches run one at a time.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/music_details.h"
#include "metadata/web_service.h"
#include "runtime/app_handle.h"
#include "runtime/locks.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct MetadataMatch {
    Details details;
    std::optional<double> duration;  // seconds
    std::optional<std::string> version;
};

inline constexpr std::string_view search_input_text =
    "Enter a song title and an optional artist (up to 200 characters each).";
inline constexpr std::chrono::milliseconds search_request_spacing{1100};
inline constexpr std::size_t max_search_body_bytes = 2'000'000;
inline constexpr std::size_t max_search_matches = 12;
inline constexpr std::size_t max_releases_per_recording = 4;

// The start time of the last search request, guarded by the lock that is
// held through each whole search.
struct SearchPacing {
    WaitingLock lock;
    std::optional<std::chrono::steady_clock::time_point> last_request;
};

// The one pacing state of the process.
SearchPacing& search_pacing();

// Every backslash doubled, then every double quote preceded by a backslash.
std::string escape_query_text(std::string_view text);

// `recording:"<title>"`, followed by ` AND artist:"<artist>"` when an artist is given.
std::string recording_query(std::string_view title, std::string_view artist);

// The search address for an already built query text.
std::string recording_search_url(std::string_view base, std::string_view query);

std::string join_artist_credit(const json::Value& credit);

Result<std::vector<MetadataMatch>> parse_recording_search(const json::Value& answer);

Result<std::vector<MetadataMatch>> search_recordings(
    std::string_view title, std::string_view artist,
    const WebServiceSettings& services = default_web_services(),
    SearchPacing& pacing = search_pacing());

json::Json metadata_match_json(const MetadataMatch& match);
Result<json::Json> metadata_matches_reply(const std::vector<MetadataMatch>& matches);

// The body of `search_metadata`; it uses no stored data.
Result<std::vector<MetadataMatch>> search_metadata_task(const AppHandle& app,
                                                        const std::string& title,
                                                        const std::string& artist);

}  // namespace quelby
