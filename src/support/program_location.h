#pragma once
// Where the running program keeps its resources.

#include <filesystem>

#include "support/result.h"

namespace quelby {

// The resource folder for a program at `executable`: the folder that holds it;
// for a program installed as <prefix>/bin/<name>, <prefix>/lib/quelby instead.
std::filesystem::path resource_dir_for_executable(const std::filesystem::path& executable);

// The resource folder of the running program.
Result<std::filesystem::path> program_resource_dir();

}  // namespace quelby
