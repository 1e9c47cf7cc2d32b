#pragma once
// Strict JSON reading into typed records.
//
// `parse` reads exactly one JSON value (only JSON white space around it) into a
// tree that remembers where each value ends. A `Decoder` turns tree values
// into C++ values and records. Decoding text read from a file adds
// " at line L column C" to every message and refuses members given twice;
// decoding values that arrived as command arguments does neither.
//
// Messages follow one form throughout, for example
//   invalid type: string "yes", expected a boolean
//   invalid value: integer `70000`, expected u16
//   missing field `id`
//   invalid length 4, expected struct Track with 5 elements

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quelby::json {

// Line from 1; column counts bytes of that line up to and including the
// character concerned (0 before the first one).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct Value;
struct Member;

struct Value {
    enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;  // Unsigned: any non-negative integer up to 2^64-1
    std::int64_t signed_value = 0;     // Signed: negative integers
    double float_value = 0;            // Float: numbers with fraction or exponent
    std::string string;
    std::vector<Value> items;
    std::vector<Member> members;  // in document order, duplicates kept
    Position end;                 // position of the value's last character
};

struct Member {
    std::string key;
    Position key_end;
    Value value;
};

// Deepest nesting of arrays and objects that `parse` accepts.
inline constexpr int max_depth = 128;

// Syntax errors carry their position, e.g. "trailing characters at line 1 column 9".
Result<Value> parse(std::string_view text);

// A quick road for the commonest stored text, one object of scalar members:
// reads `text` exactly as `parse` would and hands each member (a string,
// number, boolean or null) to `read_member` in document order, without
// building a tree. False, with nothing said why, for any other text, a fault
// included, and as soon as `read_member` answers false; the caller then
// reads the text with `parse`, which gives the message.
using FlatMemberReader = std::function<bool(std::string_view key, Value& value)>;
bool read_flat_object(std::string_view text, const FlatMemberReader& read_member);

// How a value's kind is named in type errors: `string "yes"`, `integer `5``.
std::string describe_unexpected(const Value& value);

class Decoder {
  public:
    enum class Source { File, Arguments };
    explicit Decoder(Source source) : source_(source) {}

    bool from_file() const { return source_ == Source::File; }

    // `message` with the position appended when reading a file.
    std::string at(std::string message, const Position& where) const;
    std::string invalid_type(const Value& found, std::string_view expected) const;

  private:
    Source source_;
};

// Decoding of single values; overloads are picked by the target type.
Status decode(const Decoder& d, const Value& v, bool& out);
Status decode(const Decoder& d, const Value& v, std::string& out);
Status decode(const Decoder& d, const Value& v, std::uint16_t& out);
Status decode(const Decoder& d, const Value& v, std::uint64_t& out);
Status decode(const Decoder& d, const Value& v, double& out);
Status decode(const Decoder& d, const Value& v, std::filesystem::path& out);
Status decode(const Decoder& d, const Value& v, std::optional<double>& out);
Status decode(const Decoder& d, const Value& v, std::vector<std::string>& out);

// One field of a record: its JSON name and how to read it into the record.
template <class R>
struct Field {
    std::string_view name;
    std::function<Status(const Decoder&, const Value&, R&)> read;
    // May be left out of the object form (then keeps its default); an
    // optional field may also be null.
    bool may_be_absent = false;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class T>
Field<R> field(std::string_view name, T R::*member) {
    return Field<R>{name,
                    [member](const Decoder& d, const Value& v, R& record) {
                        return decode(d, v, record.*member);
                    },
                    is_optional<T>::value};
}

// Which members read from a file may not stand twice in one object: only the
// record's own fields, or every member, the skipped ones included.
enum class Repeats { fields_refused, all_refused };

namespace detail {
// Reads fields by name from an object, or in order from an array.
Status read_record(const Decoder& d, const Value& v, std::string_view struct_name,
                   std::size_t field_count,
                   const std::function<std::string_view(std::size_t)>& name_of,
                   const std::function<bool(std::size_t)>& may_be_absent,
                   const std::function<Status(std::size_t, const Value*)>& read_field,
                   Repeats repeats);
}  // namespace detail

// A record from an object with the record's fields (others ignored) or from an
// array of exactly its field values in order. `struct_name` names it in
// messages: "struct Preferences".
template <class R>
Result<R> read_record(const Decoder& d, const Value& v, std::string_view struct_name,
                      std::span<const Field<R>> fields, Repeats repeats = Repeats::fields_refused) {
    R record{};
    auto status = detail::read_record(
        d, v, struct_name, fields.size(), [&](std::size_t i) { return fields[i].name; },
        [&](std::size_t i) { return fields[i].may_be_absent; },
        [&](std::size_t i, const Value* value) -> Status {
            if (value == nullptr) return {};  // absent optional field keeps its default
            return fields[i].read(d, *value, record);
        },
        repeats);
    if (!status) return fail(status.error());
    return record;
}

namespace detail {
// The record from a flat object, when every field reads without a fault,
// none is given twice and none that is required is missing: then the strict
// reading below gives the same record. Nothing otherwise.
template <class R>
std::optional<R> read_flat_record(std::string_view text, std::span<const Field<R>> fields) {
    struct Reading {
        std::span<const Field<R>> fields;
        R record{};
        std::uint64_t seen = 0;  // one bit per field
        Decoder decoder{Decoder::Source::File};
    } reading{fields};
    if (fields.size() > 64) return std::nullopt;
    // One captured pointer keeps the reader inside std::function's own storage.
    const bool read =
        read_flat_object(text, [state = &reading](std::string_view key, Value& value) {
            for (std::size_t i = 0; i < state->fields.size(); ++i) {
                if (state->fields[i].name != key) continue;
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((state->seen & bit) != 0) return false;
                state->seen |= bit;
                return state->fields[i].read(state->decoder, value, state->record).has_value();
            }
            return true;  // other members are skipped, as by read_record
        });
    if (!read) return std::nullopt;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if ((reading.seen >> i & 1) == 0 && !fields[i].may_be_absent) return std::nullopt;
    }
    return std::move(reading.record);
}
}  // namespace detail

// Parses `text` as read from a file and decodes one record from it. A flat
// object takes the quick road; anything else, and every fault, the strict one.
template <class R>
Result<R> read_record_text(std::string_view text, std::string_view struct_name,
                           std::span<const Field<R>> fields) {
    if (auto record = detail::read_flat_record(text, fields)) return std::move(*record);
    auto value = parse(text);
    if (!value) return fail(value.error());
    return read_record(Decoder(Decoder::Source::File), *value, struct_name, fields);
}

}  // namespace quelby::json
