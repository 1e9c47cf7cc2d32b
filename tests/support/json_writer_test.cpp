// Compact JSON written straight into text matches the writer's own output,
// failures included.
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quelby::json {
namespace {

// What append_string and write_compact give: the text, or the failure.
std::string outcome(const Status& status, const std::string& text) {
    // Folds both endings into one string, so a single comparison covers the text on success and
    // the message on failure.
    return status ? text : "failed: " + status.error();
}

TEST(AppendString, WritesWhatTheWriterWrites) {
    // The length 12 keeps the part behind the null byte, which a plain literal would lose. The
    // last four texts are not valid UTF-8, each in a different way.
    const std::vector<std::string> texts{
        "",
        "Plain title (Official Audio)",
        "quote \" and backslash \\",
        "tab\tnew line\nreturn\rbell\x07 form\f back\b",
        std::string("nul \0 inside", 12),
        "delete \x7f",
        "Café · Ünïcödé · 日本語 · 🎵",
        "invalid \xff byte",
        "cut \xe6\x97 short",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
    };
    for (const std::string& text : texts) {
        // Starting from a bracket shows that the text is added behind what is already there and
        // doesn't replace it.
        std::string appended = "[";
        const Status status = append_string(appended, text);
        auto written = write_compact(Json(text));
        const std::string expected = written ? "[" + *written : "failed: " + written.error();
        EXPECT_EQ(outcome(status, appended), expected) << text;
    }
}

TEST(AppendOptionalNumber, WritesWhatTheWriterWrites) {
    const std::vector<std::optional<double>> values{
        std::nullopt,
        212.0,
        0.0,
        -0.0,
        187.5,
        0.1,
        1.0 / 3.0,
        1e21,
        1e-7,
        123456789012345678.0,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(),
        std::nan(""),
    };
    for (const auto& value : values) {
        std::string appended;
        // Infinity and NaN have no JSON number form, yet appending them must succeed as well; the
        // writer's own output says what they become.
        ASSERT_TRUE(append_optional_number(appended, value));
        EXPECT_EQ(appended, write_compact(optional_number(value)).value());
    }
}

TEST(AppendUnsigned, WritesEveryDigit) {
    // The largest value has 20 digits, 18446744073709551615, the longest text this type can need.
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{4'000'000},
                                      std::numeric_limits<std::uint64_t>::max()}) {
        std::string appended = "x";
        append_unsigned(appended, value);
        EXPECT_EQ(appended, "x" + write_compact(Json(value)).value());
    }
}

}  // namespace
}  // namespace quelby::json
