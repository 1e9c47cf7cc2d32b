// Feeds arbitrary bytes to the strict JSON reader and the record decoder:
// neither may crash, hang or read out of bounds on any input, and a record
// read from text (which takes a quick road over flat objects) must be
// exactly the strict reading of the text's tree.
// fuzz-source: src/support/json_reader.cpp
// fuzz-source: src/support/paths.cpp
// fuzz-source: src/support/quote.cpp

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_reader.h"

namespace {

struct Record {
    std::string id;
    std::optional<double> duration;
    std::uint64_t bytes = 0;
    std::uint16_t quality = 0;
    bool flag = false;
    std::vector<std::string> names;
};

const std::array<quelby::json::Field<Record>, 6> fields = {
    quelby::json::field("id", &Record::id),
    quelby::json::field("duration", &Record::duration),
    quelby::json::field("bytes", &Record::bytes),
    quelby::json::field("quality", &Record::quality),
    quelby::json::field("flag", &Record::flag),
    quelby::json::field("names", &Record::names),
};

bool same(const Record& a, const Record& b) {
    const bool same_duration =
        a.duration.has_value() == b.duration.has_value() &&
        (!a.duration ||
         (*a.duration == *b.duration && std::signbit(*a.duration) == std::signbit(*b.duration)));
    return a.id == b.id && same_duration && a.bytes == b.bytes && a.quality == b.quality &&
           a.flag == b.flag && a.names == b.names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto record = quelby::json::read_record_text<Record>(text, "struct Record", fields);
    if (!record && record.error().find(" at line ") == std::string::npos) __builtin_trap();
    auto value = quelby::json::parse(text);
    auto strict = value ? quelby::json::read_record<Record>(
                              quelby::json::Decoder(quelby::json::Decoder::Source::File), *value,
                              "struct Record", fields)
                        : quelby::Result<Record>(quelby::fail(value.error()));
    if (record.has_value() != strict.has_value()) __builtin_trap();
    if (record ? !same(*record, *strict) : record.error() != strict.error()) __builtin_trap();
    if (value) {
        quelby::json::read_record<Record>(
            quelby::json::Decoder(quelby::json::Decoder::Source::Arguments), *value,
            "struct Record", fields);
        (void)quelby::json::describe_unexpected(*value);
    }
    return 0;
}
