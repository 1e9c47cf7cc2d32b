/*
 * Compares and cuts paths as text, checks and repairs UTF-8, and splits file names at their last
 * dot, without ever asking the file system. The path functions share one splitter and compare
 * whole components, so spelling differences such as doubled slashes do not matter. The two UTF-8
 * functions walk the bytes one sequence at a time and differ only in what they do at a bad one:
 * stop, or replace it and go on.
 */
#include "support/paths.h"

namespace quelby {

namespace fs = std::filesystem;

// Empty parts and inner "." are dropped, while ".." stays as an ordinary component: "/a//b/./c/"
// gives "/", "a", "b", "c". An empty path gives no components.
std::vector<std::string> path_components(const fs::path& path) {
    std::vector<std::string> parts;
    const std::string& text = path.native();
    // The root is a component of its own, so "/a" and "a" stay different.
    if (!text.empty() && text.front() == '/') parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string_view part(text.data() + start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    // A leading "." of a relative path is a component of its own ("./a" is not "a").
    if (text.starts_with("./") || text == ".") parts.insert(parts.begin(), ".");
    return parts;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

// Whole components are compared, so "/ab" is not inside "/a". A path is inside itself, and an
// empty folder holds every path.
bool path_inside(const fs::path& path, const fs::path& folder) {
    const auto inner = path_components(path);
    const auto outer = path_components(folder);
    if (outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) return false;
    }
    return true;
}

// The rest is rebuilt from components: "/a//b/c/" without "/a" is "b/c", and equal paths leave an
// empty one.
Result<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
    if (!path_inside(path, base)) return fail("prefix not found");
    const auto inner = path_components(path);
    const std::size_t skip = path_components(base).size();
    fs::path rest;
    for (std::size_t i = skip; i < inner.size(); ++i) rest /= inner[i];
    return rest;
}

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A smaller second byte would be an overlong form of a character below U+0800; the 0x90
        // limit after 0xF0 does the same below U+10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // Anything higher would pass U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to `length` bytes without checking the end.
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) return 0;
    }
    return length;
}

// How many bytes of an invalid sequence one U+FFFD replaces: the longest
// prefix that could still have begun a valid sequence, at least one byte.
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t expected = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    // E2 82 41 gives 2, so the 41 is read again as a letter; E0 80 gives 1, as 80 is below the
    // narrowed limit. The lead ranges must match those in utf8_sequence_length.
    std::size_t k = 1;
    while (k < expected && i + k < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) break;
        ++k;
    }
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a first guess, since one bad byte grows to three.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_prefix_length(bytes, i);
        }
    }
    return out;
}

// Expects a bare name, not a path. "a.tar.gz" gives "gz"; ".profile" and "a." give nothing. The
// result points into `name`.
std::string_view file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    if (name == "..") return {};
    return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // Without the test for "..", its last dot at index 1 would leave "." as the stem.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return name;
    return name.substr(0, dot);
}

}  // namespace quelby
