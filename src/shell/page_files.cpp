/*
 * Finds, unpacks and labels the page files, which are stored brotli-compressed. A lookup hands
 * back a pointer into the caller's own table, and decoding expands that entry into a new string.
 * The content type depends on the path alone, so it can be asked without decoding anything. No
 * state is kept between calls.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quelby::shell {

const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path) {
    // The comparison is exact and case-sensitive, and the first of two equal paths wins. The
    // returned pointer lives only as long as the span's storage.
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const EmbeddedFile& file) { return file.path == path; });
    return it == files.end() ? nullptr : &*it;
}

Result<std::string> decode_page_file(const EmbeddedFile& file) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return fail("out of memory");
    std::string out;
    const uint8_t* next_in = file.brotli.data();
    size_t available_in = file.brotli.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::array<uint8_t, 16384> buffer;
    // Each round reuses the buffer and appends just the part written, so 40000 bytes of content
    // take at least three rounds.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = buffer.data();
        size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    // The decoder stops at the end of its stream, so success with input left over means that other
    // bytes follow it.
    const bool whole = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    // The error code is read from the decoder's state, so this must come before the state is
    // destroyed.
    const std::string error =
        result == BROTLI_DECODER_RESULT_ERROR
            ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state))
            : (result == BROTLI_DECODER_RESULT_SUCCESS ? "trailing bytes" : "truncated stream");
    BrotliDecoderDestroyInstance(state);
    if (!whole) return fail("cannot decode page file " + std::string(file.path) + ": " + error);
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},          {".svg", "image/svg+xml"},  {".png", "image/png"},
        {".json", "application/json"}, {".woff2", "font/woff2"},   {".ico", "image/x-icon"},
    };
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace quelby::shell
