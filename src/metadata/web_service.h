#pragma once
// The one HTTP client configuration for the MusicBrainz web service and the
// Cover Art Archive: our user agent, HTTPS only, 8 s to connect, 20 s for the
// response to begin and for each further wait for the body, and at most four
// redirects, only to the services' own hosts. A client is built for one
// request and dropped after it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/result.h"
#include "support/url.h"

namespace quelby {

inline constexpr std::string_view musicbrainz_host = "musicbrainz.org";
inline constexpr std::string_view cover_art_archive_host = "coverartarchive.org";
// Where the Cover Art Archive keeps its image files, under subdomains too.
inline constexpr std::string_view internet_archive_host = "archive.org";

inline constexpr std::string_view web_service_user_agent = "Quelby/0.1.0 (https://quelby.app)";
inline constexpr std::chrono::seconds web_service_connect_timeout{8};
inline constexpr std::chrono::seconds web_service_response_timeout{20};
inline constexpr std::size_t max_web_service_redirects = 4;

inline constexpr std::string_view response_too_large_text =
    "The music service response was too large.";
inline constexpr std::string_view response_interrupted_text =
    "The music service response was interrupted. Try again.";

// Where the two services live. Tests keep the real addresses and route the
// connections to a local server.
struct WebServiceSettings {
    std::string musicbrainz_base = "https://musicbrainz.org";
    std::string cover_art_archive_base = "https://coverartarchive.org";
    std::optional<http::TestRouting> test_routing;
};

const WebServiceSettings& default_web_services();

// Follow while fewer than five URLs have been requested and the target's host
// is one of the services' own.
bool redirect_host_allowed(const Url& target, std::span<const Url> chain);

http::ClientOptions web_service_options(const WebServiceSettings& settings);

Result<http::Client> web_service_client(
    const WebServiceSettings& settings = default_web_services());

// The body when it has at most `cap` bytes; reads no more than one byte past it.
Result<std::string> read_capped_body(http::Response& response, std::size_t cap);

}  // namespace quelby
