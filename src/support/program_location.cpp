/*
 * Works out the resource folder from the text of the executable's path alone, which the kernel
 * supplies through /proc/self/exe.
 */
#include "support/program_location.h"

#include <system_error>

#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

fs::path resource_dir_for_executable(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    // /opt/x/bin/tool gives /opt/x/lib/quelby, while /opt/x/tool gives /opt/x; neither folder is
    // checked for existence.
    if (folder.filename() == "bin") return folder.parent_path() / "lib" / "quelby";
    return folder;
}

Result<fs::path> program_resource_dir() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail(system_error_text(error));
    return resource_dir_for_executable(executable);
}

}  // namespace quelby
