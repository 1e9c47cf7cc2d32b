/*
 * Pins down the JSON reader from raw text to typed record, with error messages compared to the
 * letter, line and column included. Some tests give text to parse and inspect the value tree or
 * the fault; others go through read_sample, which maps an object or an array onto Sample by way of
 * the sample_fields table. The flat-object reader is held against the tree reader, so the two
 * can't drift apart unnoticed. The last tests decode already parsed values as arguments, where
 * positions vanish and repeated keys are treated differently, and check how values are worded in
 * messages.
 */
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quelby::json {
namespace {

// One member for each kind of field to tell apart: required text, a number that may be absent or
// null, unsigned integers of two widths, and a boolean.
struct Sample {
    std::string id;
    std::optional<double> duration;
    // The initial values here and below don't make a member optional: a text without `bytes` is
    // still refused with a missing field error.
    std::uint64_t bytes = 0;
    std::uint16_t quality = 0;
    bool flag = false;
};

// The order matters. An array is read by position in this order, and when several members are
// missing the first one in the table is named: {"bytes": 1} lacks id, quality and flag, and the
// error speaks of `id`. A missing `duration` is passed over because its type is optional.
const std::array<Field<Sample>, 5> sample_fields = {
    field("id", &Sample::id),       field("duration", &Sample::duration),
    field("bytes", &Sample::bytes), field("quality", &Sample::quality),
    field("flag", &Sample::flag),
};

Result<Sample> read_sample(std::string_view text) {
    // The name passed here is what messages print after "expected" when the whole value has the
    // wrong kind or length.
    return read_record_text<Sample>(text, "struct Sample", sample_fields);
}

struct ErrorCase {
    std::string text;
    std::string message;
    // googletest finds this by argument-dependent lookup and uses it to print the parameter, so a
    // failing case is shown by its input text.
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }
};

class SyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxErrors, ReportPlaceAndFault) {
    auto parsed = parse(GetParam().text);
    // Stops the test if there is a value, since error() may only be asked for when there is none.
    ASSERT_FALSE(parsed.has_value()) << GetParam().text;
    EXPECT_EQ(parsed.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Json, SyntaxErrors,
    ::testing::Values(ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
                      ErrorCase{"   \n  ", "EOF while parsing a value at line 2 column 2"},
                      ErrorCase{"{\"a\":1}x", "trailing characters at line 1 column 8"},
                      ErrorCase{"1 2", "trailing characters at line 1 column 3"},
                      ErrorCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
                      ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
                      ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                      ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
                      ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      ErrorCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                      ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
                      ErrorCase{"\"a\\qb\"", "invalid escape at line 1 column 4"},
                      ErrorCase{"\"a\x01\"",
                                "control character (\\u0000-\\u001F) found while parsing a "
                                "string at line 1 column 3"},
                      ErrorCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
                      ErrorCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
                      ErrorCase{"tru", "EOF while parsing a value at line 1 column 3"},
                      ErrorCase{"trux", "expected ident at line 1 column 4"},
                      ErrorCase{"x", "expected value at line 1 column 1"},
                      ErrorCase{"01", "invalid number at line 1 column 2"},
                      ErrorCase{"-x", "invalid number at line 1 column 2"},
                      ErrorCase{"1.x", "invalid number at line 1 column 3"},
                      ErrorCase{"1e400", "number out of range at line 1 column 5"},
                      ErrorCase{"{\n  \"a\": [\n    1,\n  }", "expected value at line 4 column 3"},
                      ErrorCase{"[\n", "EOF while parsing a list at line 2 column 0"},
                      ErrorCase{"{\r\n\"a\":\r\n x}", "expected value at line 3 column 2"},
                      ErrorCase{"[1,\n\n\"a\nb\"]",
                                "control character (\\u0000-\\u001F) found while parsing a "
                                "string at line 3 column 3"},
                      ErrorCase{"[\n\"\\u12\n\"]", "invalid escape at line 2 column 6"},
                      ErrorCase{"{}\n\nx", "trailing characters at line 3 column 1"},
                      ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"}));

TEST(Json, ReadsValuesOfEveryKind) {
    auto value = parse(
        " {\"a\": [null, true, false, 0, -7, 18446744073709551615, 2.5e1, "
        "\"\\u00e9\\ud83d\\ude00\\n\"]}\r\n\t");
    ASSERT_TRUE(value.has_value()) << value.error();
    ASSERT_EQ(value->members.size(), 1u);
    const auto& items = value->members[0].value.items;
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].kind, Value::Kind::Null);
    EXPECT_TRUE(items[1].boolean);
    EXPECT_EQ(items[3].kind, Value::Kind::Unsigned);
    EXPECT_EQ(items[4].signed_value, -7);
    // This is 2^64 - 1, the largest value that fits. A detour through a double would round it up
    // to 2^64, so the exact match shows the integer is kept as one.
    EXPECT_EQ(items[5].unsigned_value, 18446744073709551615u);
    // A fraction or exponent makes a number floating point even when its value is whole, as with
    // 2.5e1.
    EXPECT_EQ(items[6].float_value, 25.0);
    // The escapes d83d and de00 are two halves of one code point, U+1F600, and must come out
    // joined as the four bytes F0 9F 98 80. The é before them takes two bytes.
    EXPECT_EQ(items[7].string, "\xC3\xA9\xF0\x9F\x98\x80\n");
}

TEST(Json, NestingStopsAtTheLimit) {
    const std::string deepest = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse(deepest).has_value());
    const std::string too_deep = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    auto parsed = parse(too_deep);
    ASSERT_FALSE(parsed.has_value());
    // Column 129 is the first bracket beyond the limit, so 128 levels are accepted and the fault
    // is raised on opening the next one, before any closing bracket is read.
    EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 129");
    // Far deeper input must fail the same way instead of exhausting the stack.
    EXPECT_FALSE(parse(std::string(1'000'000, '[')).has_value());
}

TEST(JsonRecords, ReadsObjectInAnyOrderIgnoringUnknownMembers) {
    // The unknown member holds an object with an array inside, so skipping it means skipping a
    // whole nested value and not just one token.
    auto sample = read_sample(
        R"({"flag": true, "other": {"x": [1]}, "quality": 320, "bytes": 12, "id": "abc"})");
    ASSERT_TRUE(sample.has_value()) << sample.error();
    EXPECT_EQ(sample->id, "abc");
    EXPECT_FALSE(sample->duration.has_value());
    EXPECT_EQ(sample->bytes, 12u);
    EXPECT_EQ(sample->quality, 320);
    EXPECT_TRUE(sample->flag);
}

TEST(JsonRecords, ReadsArrayOfFieldsInOrder) {
    auto sample = read_sample(R"(["abc", 212, 5, 128, false])");
    ASSERT_TRUE(sample.has_value()) << sample.error();
    // The text says 212, an integer, and a floating point field takes it. The reverse is refused:
    // 1.5 for `bytes` is one of the RecordErrors cases.
    EXPECT_EQ(sample->duration, 212.0);
    EXPECT_EQ(sample->quality, 128);
}

class RecordErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RecordErrors, ReportTheFirstFault) {
    auto sample = read_sample(GetParam().text);
    ASSERT_FALSE(sample.has_value()) << GetParam().text;
    EXPECT_EQ(sample.error(), GetParam().message);
}

// A wrong value is reported where it ends: null in {"id": null} fills columns 8 to 11, and the
// error says 11. A repeated key is reported at its closing quote, before its value is looked at,
// and a missing field at the closing brace. A value of the wrong kind is an "invalid type", while
// an integer outside the field's range, such as 70000 for a u16 or -1 for a u64, is an "invalid
// value".
INSTANTIATE_TEST_SUITE_P(
    Json, RecordErrors,
    ::testing::Values(
        ErrorCase{R"({"bytes": 1})", "missing field `id` at line 1 column 12"},
        ErrorCase{R"({"id": "a", "quality": 1, "flag": true})",
                  "missing field `bytes` at line 1 column 39"},
        ErrorCase{R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16"},
        // The first fault in document order wins, whether a repeat or a bad value.
        ErrorCase{R"({"id": 5, "id": "b"})",
                  "invalid type: integer `5`, expected a string at line 1 column 8"},
        ErrorCase{R"({"id": "a", "id": 5, "bytes": "x"})",
                  "duplicate field `id` at line 1 column 16"},
        ErrorCase{R"({"id": 5})",
                  "invalid type: integer `5`, expected a string at line 1 column 8"},
        ErrorCase{R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
        ErrorCase{R"({"id": "a", "bytes": 1, "quality": 70000, "flag": true})",
                  "invalid value: integer `70000`, expected u16 at line 1 column 40"},
        ErrorCase{R"({"id": "a", "bytes": -1})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 23"},
        ErrorCase{R"({"id": "a", "bytes": 1.5})",
                  "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
        ErrorCase{R"({"id": "a", "duration": "x"})",
                  "invalid type: string \"x\", expected f64 at line 1 column 27"},
        ErrorCase{R"({"id": "a", "bytes": 1, "quality": 1, "flag": "yes"})",
                  "invalid type: string \"yes\", expected a boolean at line 1 column 51"},
        ErrorCase{R"(["a", null, 1, 2])",
                  "invalid length 4, expected struct Sample with 5 elements at line 1 column 17"},
        ErrorCase{R"(["a", null, 1, 2, true, 7])",
                  "invalid length 6, expected struct Sample with 5 elements at line 1 column 26"},
        ErrorCase{R"(["a", null, 1, 2, 5])",
                  "invalid type: integer `5`, expected a boolean at line 1 column 19"},
        ErrorCase{R"("text")",
                  "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        ErrorCase{"{\n  \"id\": [\n  ]\n}",
                  "invalid type: sequence, expected a string at line 3 column 3"}));

// The quick road over flat objects sees exactly the members the tree holds,
// for every text the tree reader reads as such an object, and refuses every
// other text, faults included.
TEST(JsonFlatObjects, SeeTheMembersOfTheTreeOrNothing) {
    const std::vector<std::string> texts = {
        "{}",
        " {\r\n\t} \n",
        R"({"a": 1, "b": -2, "c": 2.5e-3, "d": "x\ty\u00e9", "e": true, "f": false, "g": null})",
        R"({"a": 1, "a": "again", "\u0061": 3})",
        "{\"\xC3\xA9\": \"\xE6\x97\xA5\"}",
        R"({"a": []})",
        R"({"a": {}})",
        R"({"a": 1, "b": [1, 2]})",
        R"([1, 2])",
        R"("text")",
        "7",
        "",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"({"a": 1} {})",
        R"({"a": 01})",
        R"({"a": 1e400})",
        R"({"a": "\x"})",
        "{\"a\": \"\xFF\"}",
        R"({"a": 1)",
        R"({1: 2})",
    };
    const auto scalar = [](const Value& v) {
        return v.kind != Value::Kind::Array && v.kind != Value::Kind::Object;
    };
    for (const std::string& text : texts) {
        std::vector<std::string> expected;
        auto tree = parse(text);
        bool flat = tree && tree->kind == Value::Kind::Object;
        if (flat) {
            for (const Member& member : tree->members) {
                // One nested member makes the whole object count as not flat, however many plain
                // ones come before it.
                flat = flat && scalar(member.value);
                // The description carries both kind and value, so an integer 1 and a floating
                // point 1.0 would not compare equal.
                expected.push_back(member.key + " = " + describe_unexpected(member.value));
            }
        }
        std::vector<std::string> seen;
        const bool read = read_flat_object(text, [&](std::string_view key, Value& value) {
            seen.push_back(std::string(key) + " = " + describe_unexpected(value));
            return true;
        });
        EXPECT_EQ(read, flat) << text;
        // When the read fails, the callback may already have been given the members before the
        // fault, such as `a` in {"a": 1, "b": [1, 2]}. What was seen is therefore compared only
        // after a full read.
        if (read && flat) {
            EXPECT_EQ(seen, expected) << text;
        }
    }
    // A reader that answers false ends the road there.
    int members = 0;
    EXPECT_FALSE(read_flat_object(R"({"a": 1, "b": 2})", [&](std::string_view, Value&) {
        ++members;
        return false;
    }));
    // The count stays at one because `b` is never handed over once the callback has answered false
    // for `a`.
    EXPECT_EQ(members, 1);
}

TEST(JsonRecords, ArgumentsCarryNoPositionAndTakeTheLastDuplicate) {
    auto value =
        parse(R"({"id": "first", "id": "second", "bytes": 1, "quality": 2, "flag": true})");
    ASSERT_TRUE(value.has_value());
    // The same repeated `id` is refused when a record is read from text; decoded as arguments, the
    // later value replaces the earlier one.
    auto sample = read_record<Sample>(Decoder(Decoder::Source::Arguments), *value, "struct Sample",
                                      sample_fields);
    ASSERT_TRUE(sample.has_value()) << sample.error();
    EXPECT_EQ(sample->id, "second");

    auto flag = parse(R"("yes")");
    bool out = false;
    auto status = decode(Decoder(Decoder::Source::Arguments), *flag, out);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "invalid type: string \"yes\", expected a boolean");
}

TEST(JsonRecords, DescribesUnexpectedValues) {
    // Minus zero has no integer form, so it is described as floating point, while plain 0 stays an
    // integer. The lowest signed 64-bit value still counts as an integer, but a number of 24
    // digits fits neither integer type and becomes a double, written with its 17 significant
    // digits and filled up with zeros.
    const std::pair<const char*, const char*> cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"-3", "integer `-3`"},
        {"2.0", "floating point `2.0`"},
        // Numbers are written out in full with their shortest digits, never with an exponent.
        {"1e5", "floating point `100000.0`"},
        {"1.5e-7", "floating point `0.00000015`"},
        {"-2.5E+1", "floating point `-25.0`"},
        {"123456789012345678901234", "floating point `123456789012345690000000.0`"},
        {"-0", "floating point `-0.0`"},
        {"0", "integer `0`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"\"a\\\"b\\n\"", "string \"a\\\"b\\n\""},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, description] : cases) {
        auto value = parse(text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_EQ(describe_unexpected(*value), description) << text;
    }
}

}  // namespace
}  // namespace quelby::json
