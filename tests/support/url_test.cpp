#include "support/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace quelby {
namespace {

using nlohmann::json;

const std::string kDataDir = QUELBY_TESTDATA_DIR "/url";

std::optional<json> load(const std::string& name) {
    std::ifstream in(kDataDir + "/" + name);
    if (!in) return std::nullopt;
    return json::parse(in);
}

// Cases of the shared data that the parser deliberately doesn't meet, by input,
// with the reason. Every special-scheme case must pass, so only non-special
// schemes may appear here.
const std::map<std::string, std::string> kKnownExceptions = {};

bool is_special_input(const std::string& href) {
    for (const char* scheme : {"http:", "https:", "ws:", "wss:", "ftp:", "file:"}) {
        if (href.starts_with(scheme)) return true;
    }
    return false;
}

// Compares one URL test case; returns a description of every difference.
std::string check_case(const json& test) {
    const std::string input = test.at("input").get<std::string>();
    Url base_url;
    const Url* base = nullptr;
    if (test.contains("base") && test.at("base").is_string()) {
        auto parsed = parse_url(test.at("base").get<std::string>());
        if (!parsed) return "base does not parse: " + parsed.error();
        base_url = *parsed;
        base = &base_url;
    }
    const auto url = parse_url(input, base);
    if (test.value("failure", false)) {
        return url ? "expected failure, got " + url->href() : "";
    }
    if (!url) return "unexpected failure: " + url.error();

    std::ostringstream diff;
    const std::vector<std::pair<const char*, std::string>> actual = {
        {"href", url->href()},       {"protocol", url->protocol()},  {"username", url->username},
        {"password", url->password}, {"host", url->host_and_port()}, {"hostname", url->hostname()},
        {"port", url->port_text()},  {"pathname", url->pathname()},  {"search", url->search()},
        {"hash", url->hash()},       {"origin", url->origin()},
    };
    for (const auto& [key, value] : actual) {
        if (!test.contains(key)) continue;
        const std::string expected = test.at(key).get<std::string>();
        if (value != expected) diff << key << " \"" << value << "\" != \"" << expected << "\"; ";
    }
    return diff.str();
}

TEST(UrlParser, MeetsTheSharedTestData) {
    const auto data = load("urltestdata.json");
    if (!data) GTEST_SKIP() << "no URL test data in " << kDataDir;

    std::size_t checked = 0;
    for (const json& test : *data) {
        if (!test.is_object()) continue;  // comments
        ++checked;
        const std::string input = test.at("input").get<std::string>();
        const std::string base = test.value("base", json()).is_string()
                                     ? test.at("base").get<std::string>()
                                     : std::string("(none)");
        const std::string problem = check_case(test);
        const auto known = kKnownExceptions.find(input);
        if (known != kKnownExceptions.end()) {
            EXPECT_FALSE(is_special_input(test.value("href", input)))
                << "special-scheme case listed as an exception: " << input;
            EXPECT_FALSE(problem.empty()) << "listed exception now passes: " << input;
            continue;
        }
        EXPECT_TRUE(problem.empty())
            << "input \"" << input << "\" base \"" << base << "\": " << problem;
    }
    EXPECT_GT(checked, 500u);
}

TEST(UrlParser, MeetsTheSharedDomainToAsciiData) {
    const auto data = load("toascii.json");
    if (!data) GTEST_SKIP() << "no URL test data in " << kDataDir;

    std::size_t checked = 0;
    for (const json& test : *data) {
        if (!test.is_object()) continue;
        ++checked;
        const std::string input = test.at("input").get<std::string>();
        const auto url = parse_url("https://" + input + "/x");
        if (test.at("output").is_null()) {
            EXPECT_FALSE(url) << "input \"" << input << "\": expected failure, got host \""
                              << url->hostname() << "\"";
            continue;
        }
        const std::string expected = test.at("output").get<std::string>();
        if (!url) {
            ADD_FAILURE() << "input \"" << input << "\": unexpected failure: " << url.error();
            continue;
        }
        EXPECT_EQ(url->host_and_port(), expected) << "input \"" << input << "\"";
        EXPECT_EQ(url->hostname(), expected) << "input \"" << input << "\"";
        EXPECT_EQ(url->pathname(), "/x") << "input \"" << input << "\"";
    }
    EXPECT_GT(checked, 50u);
}

TEST(UrlParser, KeepsTheRecordInParts) {
    const auto url =
        parse_url("  HTTPS://user:pa%20ss@WWW.Example.COM:443/a/./b/../c?v=x y&list=L#f\n");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "user");
    EXPECT_EQ(url->password, "pa%20ss");
    EXPECT_EQ(url->host, "www.example.com");
    EXPECT_EQ(url->port, std::nullopt);  // the default port is dropped
    EXPECT_EQ(url->path, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(url->query, "v=x%20y&list=L");
    EXPECT_EQ(url->fragment, "f");
    EXPECT_EQ(url->href(), "https://user:pa%20ss@www.example.com/a/c?v=x%20y&list=L#f");

    const auto opaque = parse_url("mailto:someone@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->has_opaque_path);
    EXPECT_EQ(opaque->host, std::nullopt);
    EXPECT_EQ(opaque->pathname(), "someone@example.com");

    const auto empty_userinfo = parse_url("https://:@example.com:8443");
    ASSERT_TRUE(empty_userinfo);
    EXPECT_EQ(empty_userinfo->username, "");
    EXPECT_EQ(empty_userinfo->password, "");
    EXPECT_EQ(empty_userinfo->port, 8443);
    EXPECT_EQ(empty_userinfo->href(), "https://example.com:8443/");
}

TEST(UrlParser, TakesInvalidUtf8AsReplacementCharacters) {
    const auto url = parse_url(
        "https://example.com/a\xFF"
        "b?q=\xC3");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BDb");
    EXPECT_EQ(url->search(), "?q=%EF%BF%BD");
}

// Characters whose domain mapping changed after Unicode 15.0 map alike
// whatever the ICU underneath.
TEST(UrlParser, MapsDomainsByTheCurrentIdnaTable) {
    const std::vector<std::pair<std::string, std::string>> same_host = {
        {"\xE1\x82\xA0.example", "\xE2\xB4\x80.example"},  // Georgian capital An
        {"\xE2\x84\xB2.example", "\xE2\x85\x8E.example"},  // turned capital F
        {"a\xE3\x85\xA4"
         "b.example",
         "ab.example"},  // Hangul filler is ignored
    };
    for (const auto& [input, reference] : same_host) {
        const auto url = parse_url("https://" + input + "/");
        const auto expected = parse_url("https://" + reference + "/");
        ASSERT_TRUE(url) << input << ": " << url.error();
        ASSERT_TRUE(expected) << reference << ": " << expected.error();
        EXPECT_EQ(url->host, expected->host) << input;
    }
}

TEST(UrlParser, NamesTheFault) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"example.com/watch", "relative URL without a base"},
        {"https://exa mple.com/", "invalid domain character"},
        {"https://example.com:99999/", "invalid port"},
        {"https://example.com:4x/", "invalid port"},
        {"https://user@/", "missing host"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
    };
    for (const auto& [input, message] : cases) {
        const auto url = parse_url(input);
        ASSERT_FALSE(url) << input;
        EXPECT_EQ(url.error(), message) << input;
    }
}

TEST(UrlQuery, ParsesFormEncodedPairsInOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"", {}},
        {"v=abc&list=PL1", {{"v", "abc"}, {"list", "PL1"}}},
        {"a=1&&a=2&", {{"a", "1"}, {"a", "2"}}},
        {"flag&x=", {{"flag", ""}, {"x", ""}}},
        {"q=a+b%2Bc&%C3%A9=%E2%82%AC", {{"q", "a b+c"}, {"\xC3\xA9", "\xE2\x82\xAC"}}},
        {"k=a=b", {{"k", "a=b"}}},
        {"bad=%FF%zz", {{"bad", "\xEF\xBF\xBD%zz"}}},
        {"?v=1", {{"?v", "1"}}},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(parse_query(query), expected) << "query \"" << query << "\"";
    }
}

}  // namespace
}  // namespace quelby
