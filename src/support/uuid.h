#pragma once
// Random version-4 UUIDs in their hyphenated lower-case form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelby {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Lower-case hyphenated text, 8-4-4-4-12 hexadecimal digits.
    std::string text() const;
    bool operator==(const Uuid&) const = default;
};

Uuid random_uuid_v4();

// Accepts exactly 36 characters of hyphenated text, hexadecimal digits in
// either case; anything else gives nothing.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace quelby
