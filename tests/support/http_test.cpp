/*
 * Drives the HTTP client against a local HTTPS server that answers for public host names, and
 * checks both what the caller gets back and what the server received. A typical test registers
 * routes on the fixture's server, builds options carrying that server's routing, makes a client
 * from them and looks at the response. Failures show up in two places: a request that is refused,
 * late or never connected makes the get itself fail, while a stalled or truncated body comes after
 * a good response and makes read_body fail. The last two tests need no server.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/https_server.h"

namespace quelby::http {
namespace {

using namespace std::chrono_literals;
using quelby::testing::HttpsTestServer;
using quelby::testing::Route;

// Redirect policy, timeouts and the https rule keep their defaults here, so a test that sets one
// of them on the returned options shows the effect of that one alone.
ClientOptions options_for(const TestRouting& routing) {
    ClientOptions options;
    options.user_agent = "TestAgent/1.0 (tests)";
    options.test_routing = routing;
    return options;
}

Client client_for(const ClientOptions& options) {
    auto client = Client::build(options);
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

class HttpClientTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so each one starts its own server and
    // registers the routes it needs.
    HttpsTestServer server;
};

TEST_F(HttpClientTest, ReachesTheRealHostNameAndReadsStatusHeadersAndBody) {
    server.set_route(
        "musicbrainz.org", "/hello",
        Route{.status = 200, .headers = {{"X-Thing", " value "}}, .body = "hello body"});
    const Client client = client_for(options_for(server.routing()));
    auto response = client.get("https://musicbrainz.org/hello?x=1");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    // The route sends the name as X-Thing and pads the value with blanks, so this holds only if
    // lookup ignores case and the value is trimmed.
    EXPECT_EQ(response->header("x-thing"), "value");
    EXPECT_EQ(response->header("missing"), std::nullopt);
    EXPECT_EQ(response->url().href(), "https://musicbrainz.org/hello?x=1");
    auto body = response->read_body(1000);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "hello body");

    const auto requests = server.wait_for_requests(1);
    // Asserted rather than expected, because requests[0] below would read past the end of an empty
    // log.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "musicbrainz.org");
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].user_agent, "TestAgent/1.0 (tests)");
}

TEST_F(HttpClientTest, ReadsNoMoreOfTheBodyThanAsked) {
    server.set_route("musicbrainz.org", "/big", Route{.body = std::string(100'000, 'x')});
    const Client client = client_for(options_for(server.routing()));
    auto response = client.get("https://musicbrainz.org/big");
    ASSERT_TRUE(response) << response.error();
    // Ten bytes of a 100,000 byte body: reaching the limit ends the read with what was asked for
    // and is not an error.
    auto first = response->read_body(10);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, std::string(10, 'x'));
}

TEST_F(HttpClientTest, RefusesCertificatesOutsideTheTrustedRoots) {
    TestRouting routing = server.routing();
    // client_for expects the build to succeed, so a roots file that can't be found has to surface
    // in the get and not earlier.
    routing.ca_file = "/nonexistent/roots.pem";
    const Client client = client_for(options_for(routing));
    EXPECT_FALSE(client.get("https://musicbrainz.org/"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, SendsNothingToAUrlThatIsNotHttps) {
    const Client client = client_for(options_for(server.routing()));
    // https_only isn't set in this test, so the refusal comes from the client's defaults.
    EXPECT_FALSE(client.get("http://musicbrainz.org/"));
    EXPECT_FALSE(client.get("not a url"));
}

TEST_F(HttpClientTest, FollowsRedirectsThePolicyAllowsAndShowsItTheChain) {
    server.set_route("musicbrainz.org", "/a",
                     Route{.status = 301, .headers = {{"Location", "/b"}}});
    server.set_route("musicbrainz.org", "/b",
                     Route{.status = 307, .headers = {{"Location", "https://example.com/c"}}});
    server.set_route("example.com", "/c", Route{.body = "arrived"});
    std::vector<std::vector<std::string>> chains;
    ClientOptions options = options_for(server.routing());
    // Called before each hop with the URLs requested so far, the target not yet among them. For /a
    // to /b to example.com/c that means chain {a} with target b, then chain {a, b} with target c.
    // The relative Location "/b" arrives already resolved to a full URL.
    options.redirect_policy = [&](const Url& target, std::span<const Url> chain) {
        std::vector<std::string> seen;
        for (const Url& url : chain) seen.push_back(url.href());
        seen.push_back(target.href());
        chains.push_back(seen);
        return true;
    };
    const Client client = client_for(options);
    auto response = client.get("https://musicbrainz.org/a");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->url().href(), "https://example.com/c");
    EXPECT_EQ(*response->read_body(100), "arrived");
    const std::vector<std::vector<std::string>> expected{
        {"https://musicbrainz.org/a", "https://musicbrainz.org/b"},
        {"https://musicbrainz.org/a", "https://musicbrainz.org/b", "https://example.com/c"}};
    EXPECT_EQ(chains, expected);
}

TEST_F(HttpClientTest, ARefusedRedirectIsTheResponse) {
    server.set_route("musicbrainz.org", "/a",
                     Route{.status = 302, .headers = {{"Location", "https://example.com/"}}});
    ClientOptions options = options_for(server.routing());
    options.redirect_policy = [](const Url&, std::span<const Url>) { return false; };
    auto response = client_for(options).get("https://musicbrainz.org/a");
    ASSERT_TRUE(response) << response.error();
    // Saying no to a redirect is not a failure: the 302 itself is handed back as the response.
    EXPECT_EQ(response->status(), 302);
    EXPECT_EQ(server.wait_for_requests(1).size(), 1u);

    // Without a policy nothing is followed either.
    auto unfollowed = client_for(options_for(server.routing())).get("https://musicbrainz.org/a");
    ASSERT_TRUE(unfollowed);
    EXPECT_EQ(unfollowed->status(), 302);
}

TEST_F(HttpClientTest, AFollowedRedirectToPlainHttpIsASendFailure) {
    server.set_route("musicbrainz.org", "/a",
                     Route{.status = 302, .headers = {{"Location", "http://musicbrainz.org/b"}}});
    ClientOptions options = options_for(server.routing());
    options.redirect_policy = [](const Url&, std::span<const Url>) { return true; };
    // The policy allows this hop, so the https rule is what stops it. Unlike a refusal by the
    // policy, that fails the whole get instead of returning the 302.
    EXPECT_FALSE(client_for(options).get("https://musicbrainz.org/a"));
}

TEST_F(HttpClientTest, AResponseThatDoesNotBeginInTimeIsASendFailure) {
    server.set_route("musicbrainz.org", "/late", Route{.body = "late", .delay = 5});
    ClientOptions options = options_for(server.routing());
    options.response_timeout = 300ms;
    auto response = client_for(options).get("https://musicbrainz.org/late");
    ASSERT_FALSE(response);
    // The text is checked too, so that a failure for another reason, such as a bad certificate,
    // can't pass for the timeout.
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

TEST_F(HttpClientTest, AConnectionThatIsNeverAnsweredFailsAtTheConnectTimeout) {
    ClientOptions options = options_for(server.silent_routing());
    options.connect_timeout = 300ms;
    EXPECT_FALSE(client_for(options).get("https://musicbrainz.org/"));
}

TEST_F(HttpClientTest, ABodyThatStallsFailsToRead) {
    server.set_route("musicbrainz.org", "/stall",
                     Route{.body = "after the pause", .pause_after_headers = 5});
    ClientOptions options = options_for(server.routing());
    options.body_wait_timeout = 300ms;
    auto response = client_for(options).get("https://musicbrainz.org/stall");
    // The headers go out before the pause, so the get succeeds and only the read of the body meets
    // the 300 ms limit.
    ASSERT_TRUE(response) << response.error();
    EXPECT_FALSE(response->read_body(1000));
}

TEST_F(HttpClientTest, ASlowBodyWithShortPausesIsReadToTheEnd) {
    std::string body;
    for (int i = 0; i < 8; ++i) body += "piece" + std::to_string(i) + ";";
    // Each "pieceN;" has 7 characters, so the 56 byte body goes out as 8 chunks. Seven pauses of
    // 0.15 s already add up to 1.05 s, more than either limit below, so the read succeeds only if
    // each wait for data is timed afresh.
    server.set_route("musicbrainz.org", "/slow",
                     Route{.body = body, .chunk_size = 7, .chunk_pause = 0.15});
    ClientOptions options = options_for(server.routing());
    options.response_timeout = 1000ms;
    options.body_wait_timeout = 1000ms;
    auto response = client_for(options).get("https://musicbrainz.org/slow");
    ASSERT_TRUE(response) << response.error();
    auto read = response->read_body(10'000);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, body);
}

TEST_F(HttpClientTest, ABodyCutShortFailsToRead) {
    server.set_route("musicbrainz.org", "/cut", Route{.body = "partial", .truncated = true});
    auto response = client_for(options_for(server.routing())).get("https://musicbrainz.org/cut");
    ASSERT_TRUE(response) << response.error();
    // The bytes that did arrive are not returned as if they were the whole body; the early end
    // turns the read into a failure.
    EXPECT_FALSE(response->read_body(1000));
}

TEST(HttpReasonPhrase, GivesRegisteredPhrasesOnly) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(302), "Found");
    EXPECT_EQ(reason_phrase(429), "Too Many Requests");
    // Codes in a known class but without a registered phrase give nothing, rather than a generic
    // text for the class.
    EXPECT_EQ(reason_phrase(299), std::nullopt);
    EXPECT_EQ(reason_phrase(599), std::nullopt);
}

TEST(HttpFormEncoding, EncodesAsAnHtmlFormDoes) {
    const std::vector<std::pair<std::string, std::string>> pairs{{"query", "a b\"\\:&=+/?*-._~é"},
                                                                 {"fmt", "json"}};
    // A space becomes +, so a literal + has to become %2B. The characters * - . _ stay as they
    // are, ~ is escaped, and é is written as its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(form_urlencoded(pairs), "query=a+b%22%5C%3A%26%3D%2B%2F%3F*-._%7E%C3%A9&fmt=json");
}

}  // namespace
}  // namespace quelby::http
