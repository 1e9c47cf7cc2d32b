#pragma once
// Whether a file already at a destination holds exactly the bytes of its source.

#include <filesystem>

#include "support/result.h"

namespace quelby {

inline constexpr std::string_view not_regular_destination_text =
    "A destination path is not a regular file.";

// True when `destination` (not followed if it is a link) is a regular file
// with the length and bytes of `source` (followed). Files of different
// length are judged without being opened.
Result<bool> files_identical(const std::filesystem::path& source,
                             const std::filesystem::path& destination);

}  // namespace quelby
