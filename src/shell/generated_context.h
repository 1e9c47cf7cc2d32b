#pragma once
// What the build generates from the page build and the application's
// configuration: compiled into the program, read once at start-up.

#include <cstdint>
#include <span>
#include <string_view>

namespace quelby::shell {

struct EmbeddedFile {
    // The exact request path, with its leading "/".
    std::string_view path;
    // The file's bytes as one brotli stream.
    std::span<const unsigned char> brotli;
};

struct GeneratedContext {
    // The application's configuration as JSON text (identity, window, policy, permissions).
    std::string_view config_json;
    std::span<const EmbeddedFile> page_files;
    // SHA-256 of the page script as a policy hash source: 'sha256-<base64>'.
    std::string_view script_hash;
    // Straight 8-bit RGBA rows from the top.
    std::span<const unsigned char> icon_rgba;
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
};

}  // namespace quelby::shell

namespace quelby::generated {

const shell::GeneratedContext& generated_context();

}  // namespace quelby::generated
