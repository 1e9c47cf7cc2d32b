/*
 * Builds the clients for the music services and sets two limits on what they bring back: the hosts
 * a redirect may lead to and the size of a body.
 */
#include "metadata/web_service.h"

#include <string>

namespace quelby {

const WebServiceSettings& default_web_services() {
    static const WebServiceSettings settings;
    return settings;
}

bool redirect_host_allowed(const Url& target, std::span<const Url> chain) {
    // With the limit at 4, a chain of 4 URLs may go on and a chain of 5 may not.
    if (chain.size() > max_web_service_redirects) return false;
    if (!target.host) return false;
    const std::string_view host = *target.host;
    if (host == musicbrainz_host || host == cover_art_archive_host ||
        host == internet_archive_host) {
        return true;
    }
    // A sub-domain of the archive: something, a dot, then the archive's name.
    const std::string_view archive = internet_archive_host;
    // The dot keeps out names that merely end alike: "x.archive.org" passes, "xarchive.org"
    // doesn't. The size test must come first, or the index would wrap.
    return host.size() > archive.size() && host.ends_with(archive) &&
           host[host.size() - archive.size() - 1] == '.';
}

http::ClientOptions web_service_options(const WebServiceSettings& settings) {
    http::ClientOptions options;
    options.user_agent = std::string(web_service_user_agent);
    options.https_only = true;
    options.connect_timeout = web_service_connect_timeout;
    options.response_timeout = web_service_response_timeout;
    options.body_wait_timeout = web_service_response_timeout;
    options.redirect_policy = &redirect_host_allowed;
    options.test_routing = settings.test_routing;
    return options;
}

Result<http::Client> web_service_client(const WebServiceSettings& settings) {
    return http::Client::build(web_service_options(settings));
}

Result<std::string> read_capped_body(http::Response& response, std::size_t cap) {
    // The extra byte tells a full body from an oversized one: with a cap of 100, 100 bytes pass
    // and 101 fail.
    auto body = response.read_body(cap + 1);
    if (!body) return fail(std::string(response_interrupted_text));
    if (body->size() > cap) return fail(std::string(response_too_large_text));
    return body;
}

}  // namespace quelby
