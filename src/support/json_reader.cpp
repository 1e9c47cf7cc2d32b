/*
 * Reads JSON text into a tree of Value nodes and converts those nodes into typed fields. Parser is
 * a recursive descent reader that makes one pass over the text, keeping its place and the current
 * line as it goes, so that each value and key carries the position where it ended. A second path
 * reads a flat object member by member without building a tree. The decode functions and
 * read_record then take the tree, check kinds and ranges, and use the stored positions for
 * messages when the Decoder says that the input came from a file.
 */
#include "support/json_reader.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "support/paths.h"
#include "support/quote.h"

namespace quelby::json {

namespace {

// The bytes that end a run of string content standing for itself: the
// closing quote, a backslash and the control characters.
constexpr std::array<bool, 256> string_run_ends = [] {
    std::array<bool, 256> ends{};
    // Bytes from 0x80 up are not marked, so multi-byte UTF-8 passes through in runs and is checked
    // once at the end of the string.
    for (std::size_t byte = 0; byte < 0x20; ++byte) ends[byte] = true;
    ends['"'] = true;
    ends['\\'] = true;
    return ends;
}();

// Serves for one reading: the place and line count are not reset. Each parse method expects index_
// at the first character of its construct and, on success, leaves it just behind the last one.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Accepts any kind of value at the top level, with white space around it and nothing else
    // after it.
    Result<Value> parse_document() {
        skip_whitespace();
        Value value;
        if (auto status = parse_value(value, 0); !status) return fail(status.error());
        skip_whitespace();
        if (index_ < text_.size()) return peek_error("trailing characters");
        return value;
    }

    // The document read as parse_document and parse_object read it, by the
    // same steps, but only as far as it is one object of scalar members;
    // anything else, faults included, ends it with false.
    bool read_flat_object(const FlatMemberReader& read_member) {
        // Members are handed over as they are read, so the callback may have seen several before a
        // later fault makes the result false. The caller must then disregard what it collected.
        skip_whitespace();
        if (at_end() || peek() != '{') return false;
        ++index_;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++index_;
        } else {
            std::string key;
            Position key_end;
            // One value serves every member: each scalar's reading sets its
            // kind, its payload and its end, and only a string adds to it.
            Value value;
            while (true) {
                // This also turns away a trailing comma, since the closing brace after it is no
                // quote.
                if (at_end() || peek() != '"') return false;
                key.clear();
                if (!parse_string(key, key_end)) return false;
                skip_whitespace();
                if (at_end() || peek() != ':') return false;
                ++index_;
                skip_whitespace();
                // Nested values are refused before parse_value could descend into them.
                if (at_end() || peek() == '[' || peek() == '{') return false;
                // parse_string appends, so without this the text of an earlier member would stay
                // in front of the new one.
                value.string.clear();
                // The callback gets references to the reused key and value; it has to copy
                // whatever should outlast the call. Its own false ends the reading too.
                if (!parse_value(value, 1) || !read_member(key, value)) return false;
                skip_whitespace();
                if (at_end()) return false;
                if (peek() == '}') {
                    ++index_;
                    break;
                }
                if (peek() != ',') return false;
                ++index_;
                skip_whitespace();
            }
        }
        skip_whitespace();
        return at_end();
    }

  private:
    // Position of the character at `index` (1-based column), or of the last
    // one when `index` is past the end. Only characters of the line being
    // read are ever asked about: a line feed is only passed over as white
    // space (a raw one inside a string is an error), and every position is
    // taken as soon as its character has been read.
    Position position_of(std::size_t index) const {
        // Columns count bytes, not characters. With a line starting at index 10, index 12 is
        // column 3; at the end of a text of 14 bytes the column is 4, its last byte. A text that
        // ends in a line feed gives column 0 of the new line.
        Position p;
        p.line = line_;
        p.column = index < text_.size() ? index - line_start_ + 1 : text_.size() - line_start_;
        return p;
    }

    std::unexpected<std::string> error_at(std::string_view message, std::size_t index) const {
        const Position p = position_of(index);
        return fail(std::string(message) + " at line " + std::to_string(p.line) + " column " +
                    std::to_string(p.column));
    }
    // An error about the character about to be read (or the end of input).
    std::unexpected<std::string> peek_error(std::string_view message) const {
        return error_at(message, index_);
    }
    // For input that stops too early: the size is past the last index, so position_of names the
    // last character.
    std::unexpected<std::string> eof_error(std::string_view message) const {
        return error_at(message, text_.size());
    }

    // peek does no bounds check of its own, so at_end has to be ruled out before it is called.
    bool at_end() const { return index_ >= text_.size(); }
    char peek() const { return text_[index_]; }

    // The scanning loops below keep their place in a local: a store through
    // `this` would have to be repeated before every character read.
    void skip_whitespace() {
        std::size_t i = index_;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == ' ' || c == '\t' || c == '\r') continue;
            if (c != '\n') break;
            // Lines are counted here and nowhere else, so any code that steps over a line feed has
            // to go through this method.
            ++line_;
            line_start_ = i + 1;
        }
        index_ = i;
    }

    void skip_digits() {
        std::size_t i = index_;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
        index_ = i;
    }

    // The first character alone decides the kind. `depth` counts the containers around this value;
    // arrays and objects pass it on increased by one, while scalars have no use for it.
    Status parse_value(Value& out, int depth) {
        if (at_end()) return eof_error("EOF while parsing a value");
        switch (peek()) {
            case 'n':
                return parse_literal("null", out, Value::Kind::Null, false);
            case 't':
                return parse_literal("true", out, Value::Kind::Boolean, true);
            case 'f':
                return parse_literal("false", out, Value::Kind::Boolean, false);
            case '"':
                out.kind = Value::Kind::String;
                // Needs out.string to be empty on entry, as it is in a new Value or after the
                // clear in read_flat_object.
                return parse_string(out.string, out.end);
            case '[':
                return parse_array(out, depth + 1);
            case '{':
                return parse_object(out, depth + 1);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
                return peek_error("expected value");
        }
    }

    // Compares one character at a time to place the fault exactly: "tru" is an early end, "trux"
    // fails at the x. What follows the word is left to the caller, so "nullx" fails there.
    Status parse_literal(std::string_view word, Value& out, Value::Kind kind, bool truth) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() != word[i]) return peek_error("expected ident");
            ++index_;
        }
        out.kind = kind;
        out.boolean = truth;
        out.end = position_of(index_ - 1);
        return {};
    }

    // Checks the JSON grammar by hand first and converts afterwards, because the conversion
    // functions accept forms that JSON forbids, such as "1." or "01". So "7" is read as Unsigned,
    // "-7" as Signed, and "7.0" and "1e2" as Float.
    Status parse_number(Value& out) {
        const std::size_t start = index_;
        const bool negative = peek() == '-';
        if (negative) ++index_;
        if (at_end()) return eof_error("EOF while parsing a value");
        if (peek() == '0') {
            ++index_;
            // A leading zero must stand alone before the fraction or exponent: "0.5" passes, "05"
            // does not.
            if (!at_end() && peek() >= '0' && peek() <= '9') return peek_error("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            skip_digits();
        } else {
            return peek_error("invalid number");
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++index_;
            if (at_end()) return eof_error("EOF while parsing a value");
            // At least one digit has to follow the point; the exponent below has the same rule
            // after its optional sign.
            if (peek() < '0' || peek() > '9') return peek_error("invalid number");
            skip_digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++index_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
            if (at_end()) return eof_error("EOF while parsing a value");
            if (peek() < '0' || peek() > '9') return peek_error("invalid number");
            skip_digits();
        }
        const std::string_view digits = text_.substr(start, index_ - start);
        // Taken before the conversion, because index_ already stands behind the number and all the
        // successful returns below need it.
        out.end = position_of(index_ - 1);
        if (!is_float) {
            if (negative) {
                std::int64_t value = 0;
                auto [ptr, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // "-0" is no integer: it reads as the floating point number -0.0.
                if (ec == std::errc() && ptr == digits.data() + digits.size() && value != 0) {
                    out.kind = Value::Kind::Signed;
                    out.signed_value = value;
                    out.unsigned_value = 0;
                    return {};
                }
            } else {
                std::uint64_t value = 0;
                auto [ptr, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // Fails only when the number doesn't fit: 18446744073709551615 is still Unsigned,
                // while one more falls through to the floating point reading.
                if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                    out.kind = Value::Kind::Unsigned;
                    out.unsigned_value = value;
                    return {};
                }
            }
            // Integers beyond 64 bits are read as floating point numbers.
        }
        // from_chars rounds correctly, as strtod does, and knows no locale (the
        // windowing toolkit may change the process's). It refuses what would
        // round to infinity or to zero; those take strtod_l in the C locale,
        // whose infinity is our fault and whose zero is the number.
        double value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            // Created on the first use and kept for the rest of the run; the initialization of a
            // local static is thread-safe.
            static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
            // strtod_l needs a terminating zero, which a view into the middle of the text doesn't
            // have, hence the copy.
            value = strtod_l(std::string(digits).c_str(), nullptr, c_locale);
        }
        // "1e400" ends here as an error, while "1e-400" has become zero and is accepted.
        if (std::isinf(value)) return error_at("number out of range", index_ - 1);
        out.kind = Value::Kind::Float;
        out.float_value = value;
        return {};
    }

    // Gives 0 to 15, or -1 for a character that is no hexadecimal digit; parse_hex4 relies on the
    // negative value.
    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Result<std::uint32_t> parse_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return eof_error("EOF while parsing a string");
            const int digit = hex_digit(peek());
            if (digit < 0) return peek_error("invalid escape");
            // Each digit moves the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
            value = value << 4 | static_cast<std::uint32_t>(digit);
            ++index_;
        }
        return value;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate; parse_escape makes sure of both,
    // and nothing is checked here.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two bytes with 5 and 6 bits of payload: U+00E9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes with 4, 6 and 6 bits of payload: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Four bytes, reached only through a surrogate pair: U+1F600 becomes F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Starts at the character behind the backslash, which parse_string has already passed, and
    // appends the decoded text to `out`.
    Status parse_escape(std::string& out) {
        if (at_end()) return eof_error("EOF while parsing a string");
        const char c = peek();
        ++index_;
        switch (c) {
            case '"':
                out.push_back('"');
                return {};
            case '\\':
                out.push_back('\\');
                return {};
            case '/':
                out.push_back('/');
                return {};
            case 'b':
                out.push_back('\b');
                return {};
            case 'f':
                out.push_back('\f');
                return {};
            case 'n':
                out.push_back('\n');
                return {};
            case 'r':
                out.push_back('\r');
                return {};
            case 't':
                out.push_back('\t');
                return {};
            case 'u':
                break;
            default:
                // The character has been stepped over already, so its own index is one back.
                return error_at("invalid escape", index_ - 1);
        }
        auto first = parse_hex4();
        if (!first) return fail(first.error());
        std::uint32_t cp = *first;
        // The second half of a surrogate pair means nothing without a first half before it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at("invalid unicode code point", index_ - 1);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) return eof_error("EOF while parsing a string");
            if (peek() != '\\') return error_at("lone leading surrogate in hex escape", index_ - 1);
            ++index_;
            if (at_end()) return eof_error("EOF while parsing a string");
            if (peek() != 'u') return error_at("unexpected end of hex escape", index_);
            ++index_;
            auto second = parse_hex4();
            if (!second) return fail(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF) {
                return error_at("lone leading surrogate in hex escape", index_ - 1);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        return {};
    }

    // Serves for keys and values alike. Appends to `out` without clearing it and sets `end` to the
    // closing quote; on failure `out` keeps what was read so far.
    Status parse_string(std::string& out, Position& end) {
        ++index_;                    // opening quote
        unsigned char raw_bits = 0;  // every raw byte or-ed in: ASCII while below 0x80
        while (true) {
            // Bytes that stand for themselves are taken a run at a time.
            std::size_t i = index_;
            // The run stops at a byte marked in string_run_ends or at the end of the text, and is
            // then copied in one go.
            for (; i < text_.size(); ++i) {
                const auto byte = static_cast<unsigned char>(text_[i]);
                if (string_run_ends[byte]) break;
                raw_bits |= byte;
            }
            out.append(text_.data() + index_, i - index_);
            index_ = i;
            if (at_end()) return eof_error("EOF while parsing a string");
            const char c = peek();
            if (c == '"') {
                ++index_;
                break;
            }
            if (c == '\\') {
                ++index_;
                if (auto status = parse_escape(out); !status) return status;
                continue;
            }
            return peek_error("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // Only raw bytes can be invalid; escapes always produce valid text, so
        // a string of raw ASCII needs no look.
        if (raw_bits >= 0x80 && !is_valid_utf8(out)) {
            // The check covers the whole string at once, so the fault is placed at the closing
            // quote and not at the bad byte.
            return error_at("invalid unicode code point", index_ - 1);
        }
        end = position_of(index_ - 1);
        return {};
    }

    // Steps over the opening bracket or brace. The outermost container has depth 1, so max_depth
    // levels are accepted and the next one fails at its bracket. This bounds the recursion and
    // with it the stack used for deeply nested input.
    Status enter(int depth) {
        if (depth > max_depth) return peek_error("recursion limit exceeded");
        ++index_;
        return {};
    }

    Status parse_array(Value& out, int depth) {
        if (auto status = enter(depth); !status) return status;
        out.kind = Value::Kind::Array;
        skip_whitespace();
        if (at_end()) return eof_error("EOF while parsing a list");
        if (peek() == ']') {
            // Takes the position of the bracket itself, then steps behind it.
            out.end = position_of(index_++);
            return {};
        }
        while (true) {
            Value item;
            // The first faulty item ends the whole reading; parse_document then returns the error
            // and drops the partial tree.
            if (auto status = parse_value(item, depth); !status) return status;
            out.items.push_back(std::move(item));
            skip_whitespace();
            if (at_end()) return eof_error("EOF while parsing a list");
            if (peek() == ']') {
                out.end = position_of(index_++);
                return {};
            }
            if (peek() != ',') return peek_error("expected `,` or `]`");
            ++index_;
            skip_whitespace();
            // Without this, parse_value would meet the bracket and report "expected value"
            // instead. If the text ends after the comma, parse_value reports that in the next
            // round.
            if (!at_end() && peek() == ']') return peek_error("trailing comma");
        }
    }

    // Members keep their document order, and repeated keys are all stored. Whether a repetition is
    // a fault is decided later, in read_record.
    Status parse_object(Value& out, int depth) {
        if (auto status = enter(depth); !status) return status;
        out.kind = Value::Kind::Object;
        skip_whitespace();
        if (at_end()) return eof_error("EOF while parsing an object");
        if (peek() == '}') {
            out.end = position_of(index_++);
            return {};
        }
        while (true) {
            // Reached at the end of the text after a comma as well, which gives the object's own
            // message.
            if (at_end()) return eof_error("EOF while parsing an object");
            if (peek() != '"') return peek_error("key must be a string");
            // A new Member for each round, so key and value start empty as parse_string needs
            // them.
            Member member;
            if (auto status = parse_string(member.key, member.key_end); !status) return status;
            skip_whitespace();
            if (at_end()) return eof_error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            ++index_;
            skip_whitespace();
            if (auto status = parse_value(member.value, depth); !status) return status;
            out.members.push_back(std::move(member));
            skip_whitespace();
            if (at_end()) return eof_error("EOF while parsing an object");
            if (peek() == '}') {
                out.end = position_of(index_++);
                return {};
            }
            if (peek() != ',') return peek_error("expected `,` or `}`");
            ++index_;
            skip_whitespace();
            if (!at_end() && peek() == '}') return peek_error("trailing comma");
        }
    }

    // Not owned: the text has to outlive the parser. The strings in the values are copies.
    std::string_view text_;
    std::size_t index_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;  // index of the first character of line_
};

// The shortest digits that read back as `value`, written out in full without
// an exponent (100000, 0.00000015), as the reader's messages show numbers.
std::string positional_text(double value) {
    // Negative zero compares equal to zero, so signbit is what keeps its sign.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    // The shortest scientific form of a double takes about 24 characters at most, so the buffer is
    // large enough. Its shape is known, a mantissa, 'e' and a signed exponent, and the steps below
    // take it apart. The value must be finite, which float_text has checked.
    auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return {};
    const std::string_view text(buffer, static_cast<std::size_t>(ptr - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    std::string out;
    if (mantissa.starts_with('-')) {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    // from_chars accepts a minus sign but no plus sign, so a plus has to be skipped first.
    std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // Digits before the decimal point.
    const long point = exponent + 1L;
    const auto count = static_cast<long>(digits.size());
    if (point <= 0) {
        // For 1.5e-07 the digits are "15" and point is -6, so six zeros go in between: 0.00000015.
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        // For 1e+05 the digit is "1" and point is 6, so five zeros follow: 100000. With point
        // equal to the count nothing is added.
        out += digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else {
        // For 1.2345e+02 point is 3, which splits "12345" into 123.45.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string float_text(double value) {
    // Handled apart because positional_text relies on finding an exponent, which these values
    // don't have.
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
    std::string text = positional_text(value);
    // Marks a whole number as floating point, so that 5.0 is not shown like the integer 5; "-0"
    // becomes "-0.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// The text is needed only during the call, since the returned tree owns its strings.
Result<Value> parse(std::string_view text) {
    return Parser(text).parse_document();
}

bool read_flat_object(std::string_view text, const FlatMemberReader& read_member) {
    return Parser(text).read_flat_object(read_member);
}

// Names the kind and, for scalars other than null, the value itself, to fill the "invalid type"
// and "invalid value" messages. Containers are named without their content.
std::string describe_unexpected(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Boolean:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Unsigned:
            return "integer `" + std::to_string(value.unsigned_value) + "`";
        case Value::Kind::Signed:
            return "integer `" + std::to_string(value.signed_value) + "`";
        case Value::Kind::Float:
            return "floating point `" + float_text(value.float_value) + "`";
        case Value::Kind::String:
            return "string " + quoted_literal(value.string);
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    // Reached only for a kind outside the enumeration; it gives every path a return value.
    return "value";
}

// Positions are added only for input from a file; otherwise the message goes out unchanged.
std::string Decoder::at(std::string message, const Position& where) const {
    if (!from_file()) return message;
    return message + " at line " + std::to_string(where.line) + " column " +
           std::to_string(where.column);
}

// The position is where the offending value ends, not where it begins.
std::string Decoder::invalid_type(const Value& found, std::string_view expected) const {
    return at("invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected),
              found.end);
}

namespace {

// Shared by the unsigned overloads, with `name` as the type shown in messages. `out` is written
// only on success.
template <class Int>
Status decode_unsigned(const Decoder& d, const Value& v, Int& out, std::string_view name) {
    if (v.kind == Value::Kind::Unsigned) {
        // Compared before narrowing: 70000 for a 16-bit field is refused here, where the cast
        // alone would make it 4464. For 64 bits the test can't be true.
        if (v.unsigned_value > std::numeric_limits<Int>::max()) {
            return fail(
                d.at("invalid value: " + describe_unexpected(v) + ", expected " + std::string(name),
                     v.end));
        }
        out = static_cast<Int>(v.unsigned_value);
        return {};
    }
    // The kind is an integer, so the message speaks of an invalid value. A Float is an invalid
    // type even when it is whole, such as 80.0.
    if (v.kind == Value::Kind::Signed) {
        return fail(d.at(
            "invalid value: " + describe_unexpected(v) + ", expected " + std::string(name), v.end));
    }
    return fail(d.invalid_type(v, name));
}

}  // namespace

Status decode(const Decoder& d, const Value& v, bool& out) {
    if (v.kind != Value::Kind::Boolean) return fail(d.invalid_type(v, "a boolean"));
    out = v.boolean;
    return {};
}

Status decode(const Decoder& d, const Value& v, std::string& out) {
    if (v.kind != Value::Kind::String) return fail(d.invalid_type(v, "a string"));
    out = v.string;
    return {};
}

Status decode(const Decoder& d, const Value& v, std::uint16_t& out) {
    return decode_unsigned(d, v, out, "u16");
}

Status decode(const Decoder& d, const Value& v, std::uint64_t& out) {
    return decode_unsigned(d, v, out, "u64");
}

// Any number is accepted, so a field may be written as 2 or 2.0. Integers beyond 2^53 may be
// rounded by the conversion.
Status decode(const Decoder& d, const Value& v, double& out) {
    switch (v.kind) {
        case Value::Kind::Unsigned:
            out = static_cast<double>(v.unsigned_value);
            return {};
        case Value::Kind::Signed:
            out = static_cast<double>(v.signed_value);
            return {};
        case Value::Kind::Float:
            out = v.float_value;
            return {};
        default:
            return fail(d.invalid_type(v, "f64"));
    }
}

Status decode(const Decoder& d, const Value& v, std::filesystem::path& out) {
    if (v.kind != Value::Kind::String) return fail(d.invalid_type(v, "path string"));
    out = v.string;
    return {};
}

// Null empties the optional, which makes it different from an absent member: for that one, decode
// isn't called at all. Any other value must be a number.
Status decode(const Decoder& d, const Value& v, std::optional<double>& out) {
    if (v.kind == Value::Kind::Null) {
        out.reset();
        return {};
    }
    // Decoded into a local first, so that `out` keeps its old content when the value is faulty.
    double value = 0;
    if (auto status = decode(d, v, value); !status) return status;
    out = value;
    return {};
}

Status decode(const Decoder& d, const Value& v, std::vector<std::string>& out) {
    if (v.kind != Value::Kind::Array) return fail(d.invalid_type(v, "a sequence"));
    // The old content goes before the items are checked. If one of them is no string, `out` is
    // left with those before it.
    out.clear();
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
        std::string text;
        if (auto status = decode(d, item, text); !status) return status;
        out.push_back(std::move(text));
    }
    return {};
}

namespace detail {

// Fills a record through callbacks that know its fields by index, so this one body can serve
// different record types. An array gives the fields by position, an object by name. read_field
// runs only for fields that are present, and the first error from it ends the reading.
Status read_record(const Decoder& d, const Value& v, std::string_view struct_name,
                   std::size_t field_count,
                   const std::function<std::string_view(std::size_t)>& name_of,
                   const std::function<bool(std::size_t)>& may_be_absent,
                   const std::function<Status(std::size_t, const Value*)>& read_field,
                   Repeats repeats) {
    const std::string name(struct_name);
    if (v.kind == Value::Kind::Array) {
        // By position every field has to be there: may_be_absent isn't asked, and extra items are
        // refused as well.
        if (v.items.size() != field_count) {
            return fail(d.at("invalid length " + std::to_string(v.items.size()) + ", expected " +
                                 name + " with " + std::to_string(field_count) +
                                 (field_count == 1 ? " element" : " elements"),
                             v.end));
        }
        for (std::size_t i = 0; i < field_count; ++i) {
            if (auto status = read_field(i, &v.items[i]); !status) return status;
        }
        return {};
    }
    if (v.kind != Value::Kind::Object) return fail(d.invalid_type(v, name));

    // Points at the member chosen for each field, or null while there is none. The pointers lead
    // into `v`, which must stay unchanged during the call.
    std::vector<const Value*> found(field_count, nullptr);
    if (d.from_file()) {
        // Members are taken in document order, as a reader of the text meets
        // them: the first fault met, a repeated member included, is reported.
        std::set<std::string_view> skipped;
        for (const Member& member : v.members) {
            bool known = false;
            for (std::size_t i = 0; i < field_count; ++i) {
                if (member.key != name_of(i)) continue;
                known = true;
                // A field's second appearance is refused under either setting of `repeats`; that
                // setting concerns only unknown keys.
                if (found[i] != nullptr) {
                    return fail(d.at("duplicate field `" + member.key + "`", member.key_end));
                }
                found[i] = &member.value;
                // Read at once and not after the loop, so that a bad value is reported ahead of a
                // repetition further down the document.
                if (auto status = read_field(i, found[i]); !status) return status;
                break;
            }
            // Unknown members are otherwise ignored. insert reports false in `second` when the key
            // was already there, and the order of the tests keeps known keys out of the set.
            if (!known && repeats == Repeats::all_refused && !skipped.insert(member.key).second) {
                return fail(d.at("duplicate field `" + member.key + "`", member.key_end));
            }
        }
    } else {
        // Arguments behave like a map: a later member with the same key wins.
        for (const Member& member : v.members) {
            for (std::size_t i = 0; i < field_count; ++i) {
                if (member.key == name_of(i)) {
                    // Overwrites the pointer to an earlier member of the same name.
                    found[i] = &member.value;
                    break;
                }
            }
        }
        // Fields are read in document order, so the first faulty member is reported.
        for (const Member& member : v.members) {
            for (std::size_t i = 0; i < field_count; ++i) {
                // Comparing addresses picks just the winning members: with keys a, b, a the first
                // a matches nothing, b is read next, and then the last a. A bad value in an
                // overridden member is therefore not reported.
                if (found[i] == &member.value) {
                    if (auto status = read_field(i, found[i]); !status) return status;
                }
            }
        }
    }
    for (std::size_t i = 0; i < field_count; ++i) {
        // Comes after all present members were read, so a faulty value takes precedence over a
        // missing field. Of several missing fields the first in field order is named, at the end
        // of the object.
        if (found[i] == nullptr && !may_be_absent(i)) {
            return fail(d.at("missing field `" + std::string(name_of(i)) + "`", v.end));
        }
    }
    return {};
}

}  // namespace detail

}  // namespace quelby::json
