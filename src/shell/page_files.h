#pragma once
// The embedded page files: lookup by request path, decoding, content types.

#include <span>
#include <string>
#include <string_view>

#include "shell/generated_context.h"
#include "support/result.h"

namespace quelby::shell {

// The file stored under exactly `path`, or nullptr.
const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path);

// The file's bytes; fails when the stored stream is not one whole brotli stream.
Result<std::string> decode_page_file(const EmbeddedFile& file);

// The content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace quelby::shell
