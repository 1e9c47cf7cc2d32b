/*
 * Parses URL text into Url records with the state machine of the URL Standard and writes them back
 * as text. parse_url cleans the input with preprocess and gives it to a Parser, whose run feeds
 * one code point at a time to step; step gathers text in a shared buffer, moves the state and the
 * pointer, and fills the Url. Host text goes to parse_host, which chooses between IPv6, opaque,
 * IPv4 and domain forms. Credentials, path, query and fragment are stored percent-encoded, so href
 * and the getters only join them with delimiters. parse_query stands apart and decodes name and
 * value pairs.
 */
#include "support/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <memory>

#include "support/paths.h"

namespace quelby {

namespace {

// Marks the end of input. It lies above U+10FFFF, so no code point from valid text equals it. The
// is_ascii_ tests answer false for it but in_encode_set answers true, so the states test for it
// before they call percent_encode.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The argument must be a hex digit; callers check is_ascii_hex first. 'F' is lowered to 'f' and
// gives 5 + 10 = 15.
int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a') + 10;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive and the locale plays no part.
std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return text;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(std::string(a)) == ascii_lower(std::string(b));
}

// --- UTF-8 ------------------------------------------------------------------

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 takes this branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `text` must be valid UTF-8.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone sets the length and the bytes after it are read unchecked, which is
        // why the text has to be valid. For E2 82 AC the length is 3 and the value grows from 0x02
        // over 0x82 to 0x20AC.
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1   ? lead
                     : n == 2 ? (lead & 0x1F)
                     : n == 3 ? (lead & 0x0F)
                              : (lead & 0x07);
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += n;
    }
    return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which is one for each code point of
// valid UTF-8. The authority state needs this because its buffer holds bytes while the parser's
// pointer counts code points.
std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// --- Percent-encoding ---------------------------------------------------------

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// The sets build on each other: each test adds characters to those before it and each early return
// closes a set. Fragment leaves first because it has the backquote but not '#', and special_query
// is a side branch that only adds the apostrophe to query. '%' is in none of them, so escapes
// already present in the input are not encoded a second time.
bool in_encode_set(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::c0_control) return false;
    auto one_of = [c](std::u32string_view chars) {
        return chars.find(c) != std::u32string_view::npos;
    };
    if (set == EncodeSet::fragment) return one_of(U" \"<>`");
    if (one_of(U" \"#<>")) return true;
    if (set == EncodeSet::query) return false;
    if (set == EncodeSet::special_query) return c == '\'';
    if (one_of(U"?^`{}")) return true;
    if (set == EncodeSet::path) return false;
    return one_of(U"/:;=@[\\]|");  // userinfo
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        // The cast loses nothing, since in_encode_set answers true for everything outside U+0020
        // to U+007E.
        out += static_cast<char>(c);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, c);
    // The escapes are made from the UTF-8 bytes, not from the code point: U+00E9 becomes "%C3%A9".
    for (unsigned char b : bytes) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        // A '%' without two hex digits behind it is copied as it is, so "%4" and "%zz" stay, while
        // "%41" gives 4 * 16 + 1 = 65, an 'A'. The result can hold arbitrary bytes, so callers
        // here pass it through lossy_utf8 before treating it as text.
        if (c == '%' && i + 2 < input.size() &&
            is_ascii_hex(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex(static_cast<unsigned char>(input[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(input[i + 2])));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// --- Schemes ------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    // The comparison is case-sensitive; the parser has lower-cased the scheme by the time it asks.
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    // "file" is special but has no default port, so it needs its own test.
    return scheme == "file" || default_port(scheme).has_value();
}

// --- Hosts --------------------------------------------------------------------

bool is_forbidden_host_code_point(char32_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
           std::u32string_view(U" #/:<>?@[\\]^|").find(c) != std::u32string_view::npos;
}

// A '%' can still be here after percent_decode, either from a broken escape such as "%zz" or from
// "%25", and is refused.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        // Without a further dot the length is larger than what is left and substr cuts it at the
        // end. The result has at least one part, so callers may use back(): "a.b." gives "a", "b"
        // and "", and empty text gives one empty part.
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// The IPv4 number parser; values above 2^32 are clamped since they fail anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // A prefix counts only when something follows the '0', so "0" is decimal zero. "0x1F" is 31,
    // "017" is 15, "08" fails because 8 is no octal digit, and "0x" with nothing after it gives 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        int digit;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // The cap keeps long digit strings from wrapping around: 2^33 * 16 + 15 fits easily in 64
        // bits. A capped value still exceeds 2^32, the highest limit parse_ipv4 compares with, so
        // it is refused there.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
    }
    return value;
}

// Decides whether a domain has to be read as an IPv4 address. One trailing dot is ignored, and
// only the last label counts.
bool ends_in_a_number(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
            return is_ascii_digit(static_cast<unsigned char>(c));
        })) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return fail("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    // The last number fills all the bytes that the numbers before it leave over: with four numbers
    // it must be below 2^8, with three below 2^16, with one below 2^32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail("invalid IPv4 address");
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

// Takes the text between the brackets, fills eight 16-bit pieces from the left, moves those read
// after "::" to the right end and writes the short form with brackets. `piece` is the next index
// to fill, and `compress` is the index just after the "::".
Result<std::string> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
    const auto invalid = [] { return fail("invalid IPv6 address"); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid();
        p += 2;
        // The "::" uses up one piece, which stays zero, so it stands for at least one zero piece.
        // This also lets the limit of eight pieces work without a special case.
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return invalid();
        if (at(p) == ':') {
            // A second "::" would leave it open how many zeros each one stands for.
            if (compress) return invalid();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four digits are taken; a fifth is then neither ':' nor the end and makes the
        // address fail below.
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return invalid();
            // The digits read as hex were really the first decimal number, so the position goes
            // back to read them again as decimal.
            p -= length;
            if (piece > 6) return invalid();
            std::size_t numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return invalid();
                    }
                }
                if (!is_ascii_digit(at(p))) return invalid();
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        // A digit after a leading zero is refused, so "01" fails and is not taken
                        // for octal or decimal.
                        return invalid();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return invalid();
                    ++p;
                }
                // Two decimal numbers share one piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102.
                // The index moves on after the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' must have something after it, so "1:" fails. In "1::" the second colon
            // is still there and is handled by the next round.
            if (at(p) == kEof) return invalid();
        } else if (at(p) != kEof) {
            return invalid();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. "1::2" fills pieces 0 and 2 with
        // `piece` at 3 and `compress` at 2, so one swap exchanges piece 2 with piece 7 and the gap
        // is left zero.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight pieces have to be written out.
        return invalid();
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        // A length of 1 to beat keeps a lone zero as "0", and the strict comparison keeps the
        // first of equally long runs. For 1:0:0:2:0:0:0:3 the start becomes 1, then 4, and the
        // text is "[1:0:0:2::3]". Without such a run the start stays 8, which no index below
        // matches.
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (i == best_start) {
            // The piece before the run has already written its own ':', so a second one completes
            // the "::"; only a run at the very start has to write both.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::array<char, 4> hex{};
        // Four characters hold any 16-bit value in hex, and to_chars writes lower-case digits
        // without leading zeros.
        const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), address[i], 16).ptr;
        out.append(hex.data(), end);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Used for schemes that are not special. Case and existing escapes are kept, since '%' is allowed
// here, and nothing is decoded. Empty input gives an empty host.
Result<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return fail("invalid host character");
        percent_encode(out, c, EncodeSet::c0_control);
    }
    return out;
}

// Status changes in the IDNA Mapping Table after Unicode 15.0, the table of
// the ICU we build with: these existing characters became mapped or ignored.
// Mapping them first is harmless under a newer ICU, whose table agrees.
struct IdnaChange {
    char32_t first, last;
    char32_t target;  // 0 when ignored; else the mapping of `first`, offset alike for the range
};
constexpr IdnaChange kIdnaChanges[] = {
    {0x04C0, 0x04C0, 0x04CF},    {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},         {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},         {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},    {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},       {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

std::string apply_idna_changes(std::string_view domain) {
    std::string out;
    for (char32_t c : decode_utf8(domain)) {
        const auto change =
            std::find_if(std::begin(kIdnaChanges), std::end(kIdnaChanges),
                         [c](const IdnaChange& e) { return c >= e.first && c <= e.last; });
        // Code points outside the table are copied. Those with target 0 match neither branch and
        // so drop out of the domain.
        if (change == std::end(kIdnaChanges)) {
            append_utf8(out, c);
        } else if (change->target != 0) {
            // The offset within the range carries over: U+10A3 is 3 past U+10A0 and becomes
            // U+2D03.
            append_utf8(out, change->target + (c - change->first));
        }
    }
    return out;
}

// UTS #46 ToASCII with the URL Standard's options: CheckHyphens and
// VerifyDnsLength off (ICU can't switch those off, so their errors are
// ignored), CheckBidi and CheckJoiners on, nontransitional processing and
// no STD3 rules.
Result<std::string> uts46_to_ascii(std::string_view input) {
    const std::string domain = apply_idna_changes(input);
    struct Close {
        void operator()(UIDNA* idna) const { uidna_close(idna); }
    };
    // Opened on the first call and shared by later ones; the language makes this initialisation
    // safe between threads. If opening fails the null pointer stays, so later calls fail as well.
    static const std::unique_ptr<UIDNA, Close> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UIDNA, Close>(
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status));
    }();
    if (!idna) return fail("international domain names unavailable");

    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the room needed. When it is too small ICU reports the full length, and the
    // second attempt runs with exactly that.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // ICU reports faults of the name itself in info.errors while status still shows success,
        // so both have to be looked at.
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) {
            return fail("invalid international domain name");
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return fail("invalid international domain name");
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    std::string ascii;
    if (std::all_of(domain.begin(), domain.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // An ASCII domain is only lower-cased; its labels, "xn--" ones too, are not checked.
        ascii = ascii_lower(domain);
    } else {
        auto converted = uts46_to_ascii(domain);
        if (!converted) return converted;
        ascii = std::move(*converted);
    }
    // Can only be judged after the conversion, because mapping may remove characters: a domain
    // made only of U+3164 ends up empty.
    if (ascii.empty()) return fail("empty host");
    // Looks at the converted text because decoding and mapping can bring in delimiters: "a%2Fb"
    // arrives here as "a/b" and fails.
    for (unsigned char c : ascii) {
        if (is_forbidden_domain_code_point(c)) return fail("invalid domain character");
    }
    return ascii;
}

// Needs valid UTF-8. A leading '[' means IPv6 whether or not the scheme is special.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    const std::u32string code_points = decode_utf8(input);
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
        // Both ends are known to be brackets, so there are at least two code points and the
        // subtraction can't wrap.
        return parse_ipv6(std::u32string_view(code_points).substr(1, code_points.size() - 2));
    }
    if (is_opaque) return parse_opaque_host(code_points);
    auto ascii = domain_to_ascii(lossy_utf8(percent_decode(input)));
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// --- Paths --------------------------------------------------------------------

bool is_windows_drive_letter(std::u32string_view s, bool normalized = false) {
    // Accepts "C:" and, unless `normalized` is set, "C|" as well. Drive letters in a parsed file
    // path have the colon, because the path state rewrites the bar.
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool is_windows_drive_letter(std::string_view s, bool normalized = false) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || (!normalized && s[1] == '|'));
}

// After the two characters only the end or a delimiter may follow: "C|/x" qualifies but "C:x" does
// not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || std::u32string_view(U"/\\?#").find(s[2]) != std::u32string_view::npos);
}

// Escaped dots count as dots in either case, so "%2E" is resolved like "." instead of being stored
// as a name.
bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_windows_drive_letter(url.path[0], true)) {
        return;
    }
    if (!url.path.empty()) url.path.pop_back();
}

// --- The basic URL parser -----------------------------------------------------

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

std::u32string preprocess(std::string_view raw) {
    const std::u32string all = decode_utf8(lossy_utf8(raw));
    std::size_t begin = 0, end = all.size();
    while (begin < end && all[begin] <= 0x20) ++begin;
    while (end > begin && all[end - 1] <= 0x20) --end;
    std::u32string input;
    input.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        // Tabs and line breaks vanish from the middle too, so a URL wrapped over two lines is
        // joined; inner spaces are kept for the states to encode.
        if (all[i] != '\t' && all[i] != '\n' && all[i] != '\r') input += all[i];
    }
    return input;
}

// Serves a single parse: the buffer and flags carry over from step to step, and run moves the
// finished Url out. The base is borrowed and must outlive run; null means there is none.
class Parser {
  public:
    Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

    Result<Url> run() {
        // The pointer may step back one before the start, hence the signed index.
        const auto size = static_cast<std::ptrdiff_t>(input_.size());
        // The increment comes on top of what step did to the pointer. A state that decrements it
        // has the same code point read again in the next state, one that increments it skips a
        // code point, and one that sets it to -1 starts over.
        for (pointer_ = 0;; ++pointer_) {
            // The position after the last code point is read as kEof, so even empty input gets a
            // step and states can flush their buffer at the end.
            const char32_t c = pointer_ < size ? input_[static_cast<std::size_t>(pointer_)] : kEof;
            auto step = this->step(c);
            if (!step) return std::unexpected(std::move(step.error()));
            // A state may step back from the end to have the last code point read again.
            if (pointer_ >= size) break;
        }
        return std::move(url_);
    }

  private:
    bool special() const { return is_special_scheme(url_.scheme); }

    // The code points after the current one.
    std::u32string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::u32string_view(input_).substr(next)
                                    : std::u32string_view();
    }
    // Includes the current code point, unlike remaining, because the drive letter test has to see
    // the letter itself.
    std::u32string_view from_pointer() const {
        const auto at = static_cast<std::size_t>(pointer_);
        return at < input_.size() ? std::u32string_view(input_).substr(at) : std::u32string_view();
    }

    void start_query() {
        // An empty query differs from an absent one: href writes the '?' for it. The query state
        // also needs the string to exist before it appends.
        url_.query = "";
        state_ = State::query;
    }
    void start_fragment() {
        url_.fragment = "";
        state_ = State::fragment;
    }
    // Needs a base. The states that call it are reached only after no_scheme or the scheme state
    // has found one.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    Status step(char32_t c) {
        // A backslash ends the authority only in special URLs. The answer depends on url_.scheme,
        // so the scheme must be set before the authority, host and port states run.
        const bool end_of_authority =
            c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
        switch (state_) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    append_utf8(buffer_, ascii_lower(c));
                    state_ = State::scheme;
                } else {
                    state_ = State::no_scheme;
                    --pointer_;
                }
                return {};

            case State::scheme:
                if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                    append_utf8(buffer_, ascii_lower(c));
                } else if (c == ':') {
                    // The exchange also empties the buffer, which later states expect to start
                    // blank.
                    url_.scheme = std::exchange(buffer_, {});
                    if (url_.scheme == "file") {
                        state_ = State::file;
                    } else if (special() && base_ && base_->scheme == url_.scheme) {
                        state_ = State::special_relative_or_authority;
                    } else if (special()) {
                        state_ = State::special_authority_slashes;
                    } else if (remaining().starts_with(U'/')) {
                        state_ = State::path_or_authority;
                        // Skips the slash that was only looked at, so the next state judges the
                        // code point after it.
                        ++pointer_;
                    } else {
                        url_.has_opaque_path = true;
                        // An opaque path is one string in path[0]. The element has to exist here
                        // because the opaque_path state appends to it.
                        url_.path = {""};
                        state_ = State::opaque_path;
                    }
                } else {
                    buffer_.clear();
                    state_ = State::no_scheme;
                    // No ':' ended the supposed scheme, as in "a/b", so the text is read again
                    // from the start as a relative reference. The loop's increment turns -1 into
                    // 0.
                    pointer_ = -1;
                }
                return {};

            case State::no_scheme:
                // A base with an opaque path, such as "mailto:x", has no segments to resolve
                // against, so only a reference that starts with '#' works with it.
                if (!base_ || (base_->has_opaque_path && c != '#')) {
                    return fail("relative URL without a base");
                }
                if (base_->has_opaque_path) {
                    url_.scheme = base_->scheme;
                    url_.has_opaque_path = true;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    start_fragment();
                } else {
                    state_ = base_->scheme == "file" ? State::file : State::relative;
                    --pointer_;
                }
                return {};

            case State::special_relative_or_authority:
                // Two slashes begin a new authority. Anything else, "http:/x" included, is
                // resolved against the base.
                if (c == '/' && remaining().starts_with(U'/')) {
                    state_ = State::special_authority_ignore_slashes;
                    ++pointer_;
                } else {
                    state_ = State::relative;
                    --pointer_;
                }
                return {};

            case State::path_or_authority:
                if (c == '/') {
                    state_ = State::authority;
                } else {
                    state_ = State::path;
                    --pointer_;
                }
                return {};

            case State::relative:
                // Set first, because the special() test below reads it.
                url_.scheme = base_->scheme;
                if (c == '/' || (special() && c == '\\')) {
                    state_ = State::relative_slash;
                } else {
                    copy_authority_from_base();
                    url_.path = base_->path;
                    url_.query = base_->query;
                    // '?' keeps the base's path and replaces the query, '#' keeps both, and an
                    // empty reference keeps both without taking over the base's fragment.
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url_.query.reset();
                        // The last segment of the base makes way for the new text: "c" against
                        // "/a/b" shortens the path to "/a" and ends as "/a/c".
                        shorten_path(url_);
                        state_ = State::path;
                        --pointer_;
                    }
                }
                return {};

            case State::relative_slash:
                // "//h" takes only the scheme from the base, while "/x" below takes the authority
                // too and starts a new path.
                if (special() && (c == '/' || c == '\\')) {
                    state_ = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state_ = State::authority;
                } else {
                    copy_authority_from_base();
                    state_ = State::path;
                    --pointer_;
                }
                return {};

            case State::special_authority_slashes:
                state_ = State::special_authority_ignore_slashes;
                if (c == '/' && remaining().starts_with(U'/')) {
                    ++pointer_;
                } else {
                    --pointer_;
                }
                return {};

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state_ = State::authority;
                    --pointer_;
                }
                return {};

            case State::authority:
                if (c == '@') {
                    // Another '@' shows that the one before it belonged to the credentials, so it
                    // is put back in escaped form. In "a@b@h" the user name is first "a" and then
                    // "a%40b".
                    if (at_sign_seen_) buffer_.insert(0, "%40");
                    at_sign_seen_ = true;
                    for (char32_t b : decode_utf8(buffer_)) {
                        // Only the first ':' separates name and password, even across several '@'.
                        // Later ones are encoded: "u:p:q@h" gives the password "p%3Aq".
                        if (b == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        percent_encode(password_token_seen_ ? url_.password : url_.username, b,
                                       EncodeSet::userinfo);
                    }
                    buffer_.clear();
                } else if (end_of_authority) {
                    if (at_sign_seen_ && buffer_.empty()) return fail("missing host");
                    pointer_ -= static_cast<std::ptrdiff_t>(code_point_count(buffer_)) + 1;
                    buffer_.clear();
                    state_ = State::host;
                } else {
                    append_utf8(buffer_, c);
                }
                return {};

            case State::host:
                // Colons within brackets belong to an IPv6 address and don't start a port.
                if (c == ':' && !inside_brackets_) {
                    if (buffer_.empty()) return fail("missing host");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(std::move(host.error()));
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::port;
                } else if (end_of_authority) {
                    --pointer_;
                    if (special() && buffer_.empty()) return fail("missing host");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(std::move(host.error()));
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::path_start;
                } else {
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    append_utf8(buffer_, c);
                }
                return {};

            case State::port:
                if (is_ascii_digit(c)) {
                    append_utf8(buffer_, c);
                } else if (end_of_authority) {
                    if (!buffer_.empty()) {
                        // Leading zeros are dropped before the length is checked, so "00080"
                        // counts as "80" and "000" as "0". Five digits then reach at most 99999,
                        // which fits the type and makes the range check below reliable.
                        const std::size_t digits = buffer_.find_first_not_of('0');
                        const std::string_view significant =
                            digits == std::string::npos ? "0"
                                                        : std::string_view(buffer_).substr(digits);
                        unsigned port = 0;
                        if (significant.size() > 5) return fail("invalid port");
                        std::from_chars(significant.data(), significant.data() + significant.size(),
                                        port);
                        if (port > 65535) return fail("invalid port");
                        if (default_port(url_.scheme) == port) {
                            url_.port.reset();
                        } else {
                            url_.port = static_cast<std::uint16_t>(port);
                        }
                        buffer_.clear();
                    }
                    state_ = State::path_start;
                    --pointer_;
                } else {
                    return fail("invalid port");
                }
                return {};

            case State::file:
                url_.scheme = "file";
                url_.host = "";
                if (c == '/' || c == '\\') {
                    state_ = State::file_slash;
                } else if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url_.query.reset();
                        if (!starts_with_windows_drive_letter(from_pointer())) {
                            shorten_path(url_);
                        } else {
                            url_.path.clear();
                        }
                        state_ = State::path;
                        --pointer_;
                    }
                } else {
                    state_ = State::path;
                    --pointer_;
                }
                return {};

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state_ = State::file_host;
                } else {
                    if (base_ && base_->scheme == "file") {
                        url_.host = base_->host;
                        if (!starts_with_windows_drive_letter(from_pointer()) &&
                            !base_->path.empty() && is_windows_drive_letter(base_->path[0], true)) {
                            url_.path.push_back(base_->path[0]);
                        }
                    }
                    state_ = State::path;
                    --pointer_;
                }
                return {};

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer_;
                    if (is_windows_drive_letter(std::string_view(buffer_))) {
                        // The buffer stays and becomes the first path segment.
                        state_ = State::path;
                    } else if (buffer_.empty()) {
                        url_.host = "";
                        state_ = State::path_start;
                    } else {
                        auto host = parse_host(buffer_, false);
                        if (!host) return std::unexpected(std::move(host.error()));
                        url_.host = *host == "localhost" ? "" : std::move(*host);
                        buffer_.clear();
                        state_ = State::path_start;
                    }
                } else {
                    append_utf8(buffer_, c);
                }
                return {};

            case State::path_start:
                if (special()) {
                    state_ = State::path;
                    if (c != '/' && c != '\\') --pointer_;
                } else if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    state_ = State::path;
                    if (c != '/') --pointer_;
                }
                return {};

            case State::path: {
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    if (is_double_dot(buffer_)) {
                        shorten_path(url_);
                        // A ".." at the end names a folder, and the empty segment keeps its
                        // trailing slash: "/a/b/.." becomes "/a/". With a slash behind it the next
                        // segment follows anyway. The single dot below works the same way.
                        if (!slash) url_.path.emplace_back();
                    } else if (is_single_dot(buffer_) && !slash) {
                        url_.path.emplace_back();
                    } else if (!is_single_dot(buffer_)) {
                        if (url_.scheme == "file" && url_.path.empty() &&
                            is_windows_drive_letter(std::string_view(buffer_))) {
                            // Stored with a colon so that shorten_path and later references
                            // against this URL recognise the drive.
                            buffer_[1] = ':';
                        }
                        url_.path.push_back(buffer_);
                    }
                    buffer_.clear();
                    if (c == '?') start_query();
                    if (c == '#') start_fragment();
                } else {
                    percent_encode(buffer_, c, EncodeSet::path);
                }
                return {};
            }

            case State::opaque_path:
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c == ' ') {
                    // Only the last space of a run can stand right before the delimiter, so
                    // earlier ones stay literal: "foo:a  #x" stores "a %20".
                    const auto rest = remaining();
                    // A space just before the query or fragment would be lost on re-parsing.
                    url_.path[0] += rest.starts_with(U'?') || rest.starts_with(U'#') ? "%20" : " ";
                } else if (c != kEof) {
                    percent_encode(url_.path[0], c, EncodeSet::c0_control);
                }
                return {};

            case State::query:
                if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    percent_encode(*url_.query, c,
                                   special() ? EncodeSet::special_query : EncodeSet::query);
                }
                return {};

            case State::fragment:
                if (c != kEof) percent_encode(*url_.fragment, c, EncodeSet::fragment);
                return {};
        }
        return {};
    }

    std::u32string input_;
    // Not owned; null when there is no base.
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    // Counts code points of input_, not bytes. It is -1 only between a step back from the start
    // and the loop's increment.
    std::ptrdiff_t pointer_ = 0;
    // UTF-8 text of the part being read. States empty it when they hand it on, except that
    // file_host leaves a drive letter in it for the path state.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Stays set once the first ':' of the credentials was seen, so later text goes to the
    // password.
    bool password_token_seen_ = false;
};

}  // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += host_and_port();
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        const auto inner = parse_url(pathname());
        // The inner URL has to be http or https, so the recursion ends after one level.
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "file" || !is_special()) return "null";
    return protocol() + "//" + host_and_port();
}

std::string Url::protocol() const {
    return scheme + ":";
}

std::string Url::host_and_port() const {
    if (!host) return "";
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::hostname() const {
    // An IPv6 host keeps its brackets.
    return host.value_or("");
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : "";
}

std::string Url::pathname() const {
    if (has_opaque_path) return path.empty() ? "" : path[0];
    std::string out;
    // Each segment brings its own slash: "a" and "" give "/a/", while a path without segments
    // gives empty text.
    for (const auto& segment : path) out += "/" + segment;
    return out;
}

std::string Url::search() const {
    // A present but empty query gives empty text here, while href still shows its '?'. hash treats
    // an empty fragment alike.
    return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : "";
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    return Parser(preprocess(input), base).run();
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto decode = [](std::string_view text) {
        std::string spaced(text);
        // Must come before percent-decoding, so that "%2B" still yields a real '+'.
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return lossy_utf8(percent_decode(spaced));
    };
    std::size_t start = 0;
    // A start equal to the size is let through for one more round, which finds an empty sequence
    // and skips it, as it does for the gap in "a&&b". The next start lies past the end and stops
    // the loop.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view sequence = query.substr(start, end - start);
        if (!sequence.empty()) {
            // Only the first '=' separates: "a=b=c" gives "a" and "b=c", "a" gives an empty value,
            // and "=x" an empty name. Repeated names stay as separate pairs in their order.
            const std::size_t equals = sequence.find('=');
            if (equals == std::string_view::npos) {
                pairs.emplace_back(decode(sequence), "");
            } else {
                pairs.emplace_back(decode(sequence.substr(0, equals)),
                                   decode(sequence.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

}  // namespace quelby
