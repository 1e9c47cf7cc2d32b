#pragma once
// Writing JSON: records are built as ordered objects so that members keep the
// order in which the record declares them.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quelby::json {

using Json = nlohmann::ordered_json;

// Compact form, no white space at all: command replies.
Result<std::string> write_compact(const Json& value);
// Two-space indentation, no newline at the end: stored files.
Result<std::string> write_pretty(const Json& value);

// A path as a JSON string; fails with "path contains invalid UTF-8 characters".
Result<Json> path_value(const std::filesystem::path& path);

// A number, or null when absent or not finite.
Json optional_number(const std::optional<double>& value);

// Writing compact JSON text straight into `out`, for replies too large to
// build as a tree first. Each gives exactly what write_compact gives for the
// same value, failures included.
Status append_compact(std::string& out, const Json& value);
Status append_string(std::string& out, std::string_view text);
Status append_optional_number(std::string& out, const std::optional<double>& value);
void append_unsigned(std::string& out, std::uint64_t value);

}  // namespace quelby::json
