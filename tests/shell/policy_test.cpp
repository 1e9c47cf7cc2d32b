/*
 * Checks the content security policy that goes with the page, from the configured directives to
 * the finished markup. policy_text joins the directives as they stand, markup_policy adds the
 * script hash and the nonces, and insert_nonces writes nonces into the elements' tags. An inline
 * element runs under a nonce only if its tag and the policy carry the same one, so the two
 * functions have to be given the same pair.
 */
#include "shell/policy.h"

#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell/generated_context.h"

namespace quelby::shell {
namespace {

AppConfig program_config() {
    auto config = parse_config(generated::generated_context().config_json);
    EXPECT_TRUE(config.has_value()) << config.error();
    return *config;
}

TEST(Policy, TheProgramsPolicyIsTheFixedText) {
    const std::string policy = policy_text(program_config().policy);
    EXPECT_EQ(policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src ipc: http://ipc.localhost");
    EXPECT_EQ(policy.size(), 113u);
}

TEST(Policy, MarkupPolicyAddsTheScriptHashAndNonces) {
    const auto directives = program_config().policy;
    const std::string hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'";
    // There is no script-src to extend, so one is added at the end, starting from the 'self' of
    // default-src. T1 appears nowhere: a nonce in style-src would make browsers ignore
    // 'unsafe-inline' and so block inline styles.
    EXPECT_EQ(markup_policy(directives, hash, "S1", "T1"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src ipc: http://ipc.localhost; script-src 'self' " +
                  hash + " 'nonce-S1'");

    // An existing script-src is extended; a style-src without inline styles takes the nonce.
    const std::vector<PolicyDirective> strict = {
        {"default-src", "'none'"}, {"script-src", "'self'"}, {"style-src", "'self'"}};
    // The directives keep their order, and script-src grows in its own place.
    EXPECT_EQ(markup_policy(strict, hash, "S2", "T2"),
              "default-src 'none'; script-src 'self' " + hash +
                  " 'nonce-S2'; style-src 'self' 'nonce-T2'");
}

TEST(Policy, NoncesAreFreshBase64OfSixteenBytes) {
    const std::string a = make_nonce();
    const std::string b = make_nonce();
    // Base64 turns the first 15 bytes into 20 characters and the last one into two more and "==",
    // 24 in all.
    EXPECT_EQ(a.size(), 24u);
    EXPECT_TRUE(a.ends_with("=="));
    EXPECT_NE(a, b);
}

struct NonceCase {
    const char* markup;
    const char* expected;
};

class NonceInsertion : public ::testing::TestWithParam<NonceCase> {};

TEST_P(NonceInsertion, MarksTheMarkupsOwnScriptAndStyleElements) {
    EXPECT_EQ(insert_nonces(GetParam().markup, "SN", "TN"), GetParam().expected);
}

// Only a link to a stylesheet takes the style nonce; the icon is left alone. Tag names match in
// either case and keep their spelling. A tag inside a script's text or a comment, a longer name
// such as scripts, and an element that already has a nonce stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonceInsertion,
    ::testing::Values(
        NonceCase{R"(<script type="module" crossorigin src="/assets/a.js"></script>)",
                  R"(<script nonce="SN" type="module" crossorigin src="/assets/a.js"></script>)"},
        NonceCase{R"(<link rel="stylesheet" crossorigin href="/assets/a.css">)",
                  R"(<link nonce="TN" rel="stylesheet" crossorigin href="/assets/a.css">)"},
        NonceCase{R"(<link rel="icon" type="image/svg+xml" href="/assets/l.svg" />)",
                  R"(<link rel="icon" type="image/svg+xml" href="/assets/l.svg" />)"},
        NonceCase{
            "<STYLE>p{}</STYLE><Script>let a = '<style>';</Script>",
            "<STYLE nonce=\"TN\">p{}</STYLE><Script nonce=\"SN\">let a = '<style>';</Script>"},
        NonceCase{"<!-- <script> --><scripts></scripts><script nonce=\"x\"></script>",
                  "<!-- <script> --><scripts></scripts><script nonce=\"x\"></script>"},
        NonceCase{"<div id=\"root\"></div>", "<div id=\"root\"></div>"}));

}  // namespace
}  // namespace quelby::shell
