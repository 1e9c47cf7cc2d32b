#pragma once
// A value or the one message meant for the user.

#include <expected>
#include <string>
#include <utility>

namespace quelby {

template <class T>
using Result = std::expected<T, std::string>;

// Result of an operation that yields nothing but may fail with a message.
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace quelby
