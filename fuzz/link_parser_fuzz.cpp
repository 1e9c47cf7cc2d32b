// Feeds arbitrary bytes to link inspection as a pasted link: it may never
// crash, read out of bounds or hang, a refused link gets one of the two
// link messages, and a link that passes is the normalised https form of one
// of the video site's hosts, which parses again to itself and passes again.
// No media tool is installed, so an accepted link stops at the missing tool.
// fuzz-source: src/downloads/links.cpp
// fuzz-source: src/downloads/media_tools.cpp
// fuzz-source: src/support/url.cpp
// fuzz-source: src/support/unicode.cpp
// fuzz-source: src/support/paths.cpp
// fuzz-source: src/support/json_reader.cpp
// fuzz-source: src/support/json_writer.cpp
// fuzz-source: src/support/quote.cpp
// fuzz-source: src/support/process.cpp
// fuzz-source: src/support/system_error.cpp
// fuzz-source: src/runtime/app_handle.cpp
// fuzz-source: src/support/program_location.cpp
// fuzz-libs: -licuuc

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloads/links.h"
#include "support/unicode.h"
#include "support/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    auto inspected = quelby::inspect_link("/nonexistent/quelby-fuzz/bin", link);
    if (inspected) __builtin_trap();  // no tool can have run
    const std::string& message = inspected.error();
    if (message == "Paste a complete YouTube URL." || message == quelby::rejected_link_text()) {
        return 0;
    }
    if (message != "Missing yt-dlp. See README.md for tool setup.") __builtin_trap();

    // Accepted: what would reach the tool is the parser's own form.
    auto url = quelby::parse_url(quelby::trim_white_space(link));
    if (!url || !quelby::is_accepted_link(*url)) __builtin_trap();
    const std::string href = url->href();
    if (!href.starts_with("https://")) __builtin_trap();
    constexpr std::array<std::string_view, 5> hosts = {
        "youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be"};
    bool known = false;
    for (std::string_view host : hosts) known = known || url->host == host;
    if (!known) __builtin_trap();
    auto again = quelby::parse_url(href);
    if (!again || again->href() != href || !quelby::is_accepted_link(*again)) __builtin_trap();
    return 0;
}
