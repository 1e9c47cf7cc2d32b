#pragma once
// Where the running program keeps its resources.

#include <filesystem>

#include "support/result.h"

namespace quelby {

// The folder that holds the executable; for a program installed as
// <prefix>/bin/<name>, <prefix>/lib/<name> instead.
Result<std::filesystem::path> program_resource_dir();

}  // namespace quelby
