/*
 * Checks the HTTP client used for the music services: which redirects it follows, its fixed
 * settings and the cap on how much of a body is read. The redirect rule is tested directly on a
 * chain of URLs and then through a client that hops between hosts on the test server, and both
 * must agree on the limit of four.
 */
#include "metadata/web_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/https_server.h"

namespace quelby {
namespace {

using testing::HttpsTestServer;
using testing::Route;

// Takes only valid URLs: EXPECT_TRUE records a failure but doesn't leave the function, and the
// result is used right after it.
Url url(std::string_view text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

TEST(RedirectPolicy, FollowsOnlyTheServicesHostsAndAtMostFourTimes) {
    // The chain holds the URLs already requested, starting with the first one, so a chain of one
    // means that no redirect has been followed yet.
    const std::vector<Url> one{url("https://coverartarchive.org/release/x/front-250")};
    const std::pair<std::string, bool> targets[] = {
        {"https://musicbrainz.org/ws/2/", true},
        {"https://coverartarchive.org/x", true},
        {"https://archive.org/download/x", true},
        {"https://ia800.us.archive.org/x", true},
        {"https://IA800.Archive.ORG/x", true},
        {"https://evilarchive.org/x", false},
        {"https://archive.org.example.com/x", false},
        {"https://musicbrainz.org.evil.com/x", false},
        {"https://www.musicbrainz.org/x", false},
        {"https://example.com/x", false},
        {"mailto:someone@archive.org", false},
        {"http://archive.org/x", true},  // the client refuses the scheme itself
    };
    for (const auto& [target, follow] : targets) {
        EXPECT_EQ(redirect_host_allowed(url(target), one), follow) << target;
    }
    std::vector<Url> chain = one;
    // With four URLs in the chain three redirects have been followed and a fourth is allowed. With
    // five, the limit is used up.
    for (std::size_t length = 1; length <= 5; ++length) {
        EXPECT_EQ(redirect_host_allowed(url("https://archive.org/y"), chain), length <= 4)
            << length;
        chain.push_back(url("https://archive.org/y"));
    }
}

TEST(WebServiceClient, HasTheFixedSettings) {
    const http::ClientOptions options = web_service_options(default_web_services());
    EXPECT_EQ(options.user_agent, "Quelby/0.1.0 (https://quelby.app)");
    EXPECT_TRUE(options.https_only);
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(8));
    EXPECT_EQ(options.response_timeout, std::chrono::seconds(20));
    EXPECT_EQ(options.body_wait_timeout, std::chrono::seconds(20));
    EXPECT_TRUE(options.redirect_policy);
    // Production uses the system's roots and real name resolution.
    EXPECT_FALSE(options.test_routing.has_value());
    EXPECT_TRUE(web_service_client());
}

TEST(WebServiceClient, FollowsFourRedirectsAndAnswersTheFifth) {
    HttpsTestServer server;
    WebServiceSettings services;
    services.test_routing = server.routing();
    // Host i answers path /i with a redirect to host i + 1, so the five redirects lead through six
    // URLs, each on an allowed host. Only their number can stop the chain.
    const std::vector<std::string> hosts{"coverartarchive.org", "archive.org",
                                         "ia1.archive.org",     "musicbrainz.org",
                                         "ia2.us.archive.org",  "archive.org"};
    for (std::size_t i = 0; i + 1 < hosts.size(); ++i) {
        server.set_route(hosts[i], "/" + std::to_string(i),
                         Route{.status = 302,
                               .headers = {{"Location", "https://" + hosts[i + 1] + "/" +
                                                            std::to_string(i + 1)}}});
    }
    server.set_route(hosts[5], "/5", Route{.body = "never reached"});
    auto client = web_service_client(services);
    ASSERT_TRUE(client);
    auto response = client->get("https://coverartarchive.org/0");
    ASSERT_TRUE(response) << response.error();
    // The fifth redirect isn't an error: its 302 is handed back as the response, with the URL that
    // sent it.
    EXPECT_EQ(response->status(), 302);
    EXPECT_EQ(response->url().href(), "https://ia2.us.archive.org/4");
    // Paths /0 to /4 were requested and /5 never was.
    EXPECT_EQ(server.wait_for_requests(5).size(), 5u);

    // One hop less and the chain ends at its fifth URL.
    server.set_route(hosts[4], "/4", Route{.body = "fifth"});
    // The route for /4 now answers with a body, so the same start takes four redirects and
    // succeeds.
    response = client->get("https://coverartarchive.org/0");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(*read_capped_body(*response, 100), "fifth");
}

TEST(WebServiceClient, CapsTheBody) {
    HttpsTestServer server;
    WebServiceSettings services;
    services.test_routing = server.routing();
    server.set_route("musicbrainz.org", "/ten", Route{.body = "0123456789"});
    // The cap is inclusive: ten bytes fit a cap of 10 but not one of 9.
    const std::pair<std::size_t, bool> caps[] = {{10, true}, {9, false}, {100, true}};
    for (const auto& [cap, fits] : caps) {
        // Each case makes a new request, since a body is read from its response once. The client
        // is a temporary that is gone after this statement, so the response has to stay readable
        // without it.
        auto response = web_service_client(services)->get("https://musicbrainz.org/ten");
        ASSERT_TRUE(response);
        auto body = read_capped_body(*response, cap);
        if (fits) {
            EXPECT_EQ(*body, "0123456789");
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error(), "The music service response was too large.");
        }
    }
}

}  // namespace
}  // namespace quelby
