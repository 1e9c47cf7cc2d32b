// The client's refusals against a local server that would answer them all:
// a certificate made out for other names, and plain http, first or after a
// redirect. The server notes every request that reaches it, so a refusal is
// seen as nothing arriving there.
#include <gtest/gtest.h>

#include <string>

#include "helpers/https_server.h"
#include "support/http.h"

namespace quelby::http {
namespace {

using quelby::testing::HttpsTestServer;
using quelby::testing::Route;

Result<Response> get(const ClientOptions& options, const std::string& url) {
    auto client = Client::build(options);
    EXPECT_TRUE(client) << client.error();
    return client->get(url);
}

TEST(HttpSecurity, ACertificateForOtherNamesIsRefused) {
    HttpsTestServer server;
    // The test authority is trusted; its certificate names musicbrainz.org,
    // *.archive.org and a few more, but none of the refused hosts below.
    const struct {
        std::string host;
        bool certified;
    } cases[] = {
        {"musicbrainz.org", true},         {"ia800.archive.org", true},
        {"www.musicbrainz.org", false},    {"musicbrainz.org.example.net", false},
        {"deep.ia800.archive.org", false}, {"quelby.test", false},
    };
    ClientOptions options;
    options.test_routing = server.routing();
    std::size_t reached = 0;
    for (const auto& c : cases) {
        server.set_route(c.host, "/", Route{.body = "answered"});
        auto response = get(options, "https://" + c.host + "/");
        if (c.certified) {
            ASSERT_TRUE(response) << c.host << ": " << response.error();
            EXPECT_EQ(response->status(), 200) << c.host;
            EXPECT_EQ(*response->read_body(100), "answered") << c.host;
            ++reached;
        } else {
            EXPECT_FALSE(response) << c.host << " was accepted";
        }
        // Nothing is sent over a connection whose certificate doesn't fit.
        EXPECT_EQ(server.wait_for_requests(reached).size(), reached) << c.host;
    }
}

TEST(HttpSecurity, PlainHttpIsNeverSentToWhenHttpsOnly) {
    HttpsTestServer server;
    server.set_route("musicbrainz.org", "/plain", Route{.body = "plain answer"});
    server.set_route(
        "musicbrainz.org", "/redirect",
        Route{.status = 302, .headers = {{"Location", "http://musicbrainz.org/plain"}}});
    const struct {
        const char* url;
        bool https_only;
    } cases[] = {
        {"http://musicbrainz.org/plain", true},
        {"https://musicbrainz.org/redirect", true},
        // Without the rule the same requests do reach the plain listener, so
        // the refusals above are the client's own.
        {"http://musicbrainz.org/plain", false},
        {"https://musicbrainz.org/redirect", false},
    };
    for (const auto& c : cases) {
        ClientOptions options;
        options.https_only = c.https_only;
        options.redirect_policy = [](const Url&, std::span<const Url>) { return true; };
        options.test_routing = server.routing();
        auto response = get(options, c.url);
        if (c.https_only) {
            EXPECT_FALSE(response) << c.url << " answered " << response->status();
        } else {
            ASSERT_TRUE(response) << c.url << ": " << response.error();
            EXPECT_EQ(response->status(), 200) << c.url;
            EXPECT_EQ(response->url().href(), "http://musicbrainz.org/plain") << c.url;
        }
    }
    // Two redirects over https and the two plain requests made without the
    // rule; a refused request that had gone out anyway would be logged too.
    std::size_t plain = 0;
    for (const auto& request : server.wait_for_requests(4)) plain += request.scheme == "http";
    EXPECT_EQ(plain, 2u);
}

}  // namespace
}  // namespace quelby::http
