/*
 * Checks the files and the icon that are compiled into the program through `generated_context()`.
 * The page tests take its `page_files`, look entries up by path with `find_page_file`, and unpack
 * them with `decode_page_file`, which yields either the bytes or an error. The decoded markup then
 * serves as the reference: the other files' paths must appear in it, and the decoded script must
 * match the stored `script_hash`. The icon test reads raw pixels from the same context, and the
 * content type test needs no generated data.
 */
#include "shell/page_files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>

#include "shell/generated_context.h"

namespace quelby::shell {
namespace {

// Builds a hash source in the quoted form a Content-Security-Policy uses. GLib hands over
// ownership of both the checksum and the base64 text, so each is freed here, the text only after
// it has been copied into `source`.
std::string sha256_source(const std::string& bytes) {
    guint8 digest[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    gsize length = sizeof digest;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return source;
}

TEST(PageFiles, ExactlyTheMarkupAndThreeHashedAssets) {
    const auto files = generated::generated_context().page_files;
    ASSERT_EQ(files.size(), 4u);
    const std::regex asset(R"(/assets/(index|logo-mark)-[A-Za-z0-9_-]{8}\.(js|css|svg))");
    int scripts = 0, styles = 0, logos = 0;
    for (const auto& file : files) {
        // The markup has a fixed name without a hash, so the pattern would reject it.
        if (file.path == "/index.html") continue;
        EXPECT_TRUE(std::regex_match(std::string(file.path), asset)) << file.path;
        scripts += file.path.ends_with(".js");
        styles += file.path.ends_with(".css");
        // The pattern alone would also accept an `index-` file ending in `.svg`; the prefix keeps
        // that from counting as the logo.
        logos += file.path.starts_with("/assets/logo-mark-") && file.path.ends_with(".svg");
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(styles, 1);
    EXPECT_EQ(logos, 1);
}

TEST(PageFiles, EachIsOneBrotliStreamAndTheMarkupRefersToTheOthers) {
    const auto& generated = generated::generated_context();
    const EmbeddedFile* index = find_page_file(generated.page_files, "/index.html");
    ASSERT_NE(index, nullptr);
    auto markup = decode_page_file(*index);
    ASSERT_TRUE(markup) << markup.error();
    EXPECT_NE(markup->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(markup->find("<title>Quelby · A little music to go</title>"), std::string::npos);
    EXPECT_NE(markup->find("content=\"width=device-width,initial-scale=1\""), std::string::npos);
    EXPECT_NE(markup->find("<div id=\"root\"></div>"), std::string::npos);
    for (const auto& file : generated.page_files) {
        auto bytes = decode_page_file(file);
        ASSERT_TRUE(bytes) << file.path << ": " << bytes.error();
        // Brotli can make small or incompressible input slightly larger, so up to 15 extra bytes
        // pass.
        EXPECT_LT(file.brotli.size(), bytes->size() + 16) << file.path;
        if (file.path != "/index.html") {
            // The quotes make the path match as a whole attribute value, not as part of a longer
            // one.
            EXPECT_NE(markup->find("\"" + std::string(file.path) + "\""), std::string::npos)
                << file.path;
        }
        if (file.path.ends_with(".js")) {
            // The hash covers the decoded script, since a browser hashes the text it runs, not the
            // compressed stream.
            EXPECT_EQ(sha256_source(*bytes), generated.script_hash);
        }
    }
    // 8 characters of `'sha256-`, 44 of base64 for 32 bytes, and the closing quote make 53.
    EXPECT_EQ(generated.script_hash.size(), 53u);
}

TEST(PageFiles, LookupIsByTheExactPath) {
    const auto files = generated::generated_context().page_files;
    EXPECT_NE(find_page_file(files, "/index.html"), nullptr);
    for (const char* miss : {"index.html", "/INDEX.html", "/index.html/", "/assets/", ""}) {
        EXPECT_EQ(find_page_file(files, miss), nullptr) << miss;
    }
}

TEST(PageFiles, ABrokenStreamIsAnError) {
    const auto& file = generated::generated_context().page_files[0];
    const EmbeddedFile truncated{file.path, file.brotli.first(file.brotli.size() / 2)};
    EXPECT_FALSE(decode_page_file(truncated));
    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(decode_page_file({"/x", garbage}));
}

TEST(PageFiles, ContentTypes) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-a.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-a.css"), "text/css");
    EXPECT_EQ(content_type_for("/assets/logo-mark-a.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/x.bin"), "application/octet-stream");
}

TEST(WindowIcon, ThirtyTwoSquareRgbaOnAGreenRoundedSquare) {
    const auto& generated = generated::generated_context();
    ASSERT_EQ(generated.icon_width, 32u);
    ASSERT_EQ(generated.icon_height, 32u);
    const auto icon = generated.icon_rgba;
    // 32 × 32 pixels of 4 bytes each. This has to stop the test on failure, because `subspan` past
    // the end is undefined.
    ASSERT_EQ(icon.size(), 4096u);
    // Rows are stored one after another: `pixel(16, 1)` starts at byte (1 × 32 + 16) × 4 = 192.
    auto pixel = [&](int x, int y) { return icon.subspan((y * 32 + x) * 4, 4); };
    // Rounded corners are clear; the edge's middle is the square's own green.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    const auto edge = pixel(16, 1);
    EXPECT_EQ(edge[3], 255);
    EXPECT_EQ(edge[0], 0x22);
    EXPECT_EQ(edge[1], 0x61);
    EXPECT_EQ(edge[2], 0x4d);
    // Somewhere lies the near-white ring.
    bool pale = false;
    for (int i = 0; i < 32 * 32; ++i) {
        const auto p = icon.subspan(i * 4, 4);
        // One opaque pixel must have all three channels above 224; bright values spread over
        // several pixels don't count.
        pale = pale || (p[0] > 0xe0 && p[1] > 0xe0 && p[2] > 0xe0 && p[3] == 255);
    }
    EXPECT_TRUE(pale);
}

}  // namespace
}  // namespace quelby::shell
