#include "support/json_writer.h"

#include <cmath>

#include "support/paths.h"

namespace quelby::json {

namespace {

Result<std::string> dump(const Json& value, int indent) {
    try {
        return value.dump(indent);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

}  // namespace

Result<std::string> write_compact(const Json& value) {
    return dump(value, -1);
}

Result<std::string> write_pretty(const Json& value) {
    return dump(value, 2);
}

Result<Json> path_value(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
    return Json(path.native());
}

Json optional_number(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace quelby::json
