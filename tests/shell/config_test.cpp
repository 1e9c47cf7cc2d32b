/*
 * Checks the parsing of the embedded configuration and the context built from it. The generated
 * context supplies the input, so a change to the configuration file also has to be made in the
 * expected values here.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include "helpers/temp_dir.h"
#include "shell/context.h"
#include "shell/generated_context.h"

namespace quelby::shell {
namespace {

TEST(Config, TheProgramsConfiguration) {
    // Asserted first, since the fields below exist only if parsing succeeded; error() then
    // explains a failure.
    auto config = parse_config(generated::generated_context().config_json);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->product_name, "Quelby");
    EXPECT_EQ(config->identifier, "com.quelby.desktop");
    EXPECT_EQ(config->version.major, 0u);
    EXPECT_EQ(config->version.minor, 1u);
    EXPECT_EQ(config->version.patch, 0u);
    EXPECT_EQ(config->package.name, "quelby");
    EXPECT_TRUE(config->package.authors.empty());
    EXPECT_EQ(config->dev_url, "http://localhost:1420");
    const WindowConfig& w = config->window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quelby");
    EXPECT_EQ(w.width, 1100.0);
    EXPECT_EQ(w.height, 780.0);
    EXPECT_EQ(w.min_width, 760.0);
    EXPECT_EQ(w.min_height, 600.0);
    EXPECT_TRUE(w.maximized && w.visible && w.focus && w.resizable && w.decorations);
    EXPECT_FALSE(w.fullscreen || w.zoom_hotkeys);
}

TEST(Config, TheEmbeddedConfigurationIsTheSourceFile) {
    // Compares the raw text, so even a change of white space calls for generating the context
    // again.
    EXPECT_EQ(generated::generated_context().config_json, testing::read_file(QUELBY_UI_CONFIG));
}

TEST(Config, FixedTextsAreParsedStrictly) {
    EXPECT_TRUE(parse_version("0.1.0"));
    EXPECT_TRUE(parse_version("10.20.30"));
    // Too few and too many parts, a leading zero, letters, a suffix and an empty text.
    for (const char* bad : {"0.1", "0.1.0.0", "01.1.0", "a.b.c", "0.1.0-beta", ""}) {
        EXPECT_FALSE(parse_version(bad)) << bad;
    }
    EXPECT_TRUE(parse_dev_url("http://localhost:1420"));
    // Another scheme, another host, no port, port 0 and a path after the port.
    for (const char* bad : {"https://localhost:1420", "http://example.com:1420", "http://localhost",
                            "http://localhost:0", "http://localhost:1420/x"}) {
        EXPECT_FALSE(parse_dev_url(bad)) << bad;
    }
    EXPECT_FALSE(parse_config("{"));
    // Valid JSON, but with fields missing: these are not filled in with defaults.
    EXPECT_FALSE(parse_config(R"({"product_name":"Q"})"));
}

TEST(Context, BuiltFromTheGeneratedContext) {
    auto context = build_context(generated::generated_context(), false);
    ASSERT_TRUE(context) << context.error();
    // Pins lengths, not contents, of the generated texts.
    EXPECT_EQ(context->policy.size(), 113u);
    EXPECT_EQ(context->script_hash.size(), 53u);
    EXPECT_TRUE(context->inline_script_hashes.empty());
    EXPECT_EQ(context->page_files.size(), 4u);
    EXPECT_FALSE(context->use_dev_server);
    // Fatal, as the next line reads the first element.
    ASSERT_EQ(context->permissions.size(), 1u);
    EXPECT_EQ(context->permissions[0].window, "main");
}

}  // namespace
}  // namespace quelby::shell
