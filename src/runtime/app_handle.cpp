/*
 * Finds the per-user data folder and the resource folder, with the handle's own overrides taking
 * precedence over the environment and the defaults.
 */
#include "runtime/app_handle.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "support/program_location.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// The home folder: $HOME, else the password database.
std::optional<fs::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return fs::path(home);
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

Result<fs::path> AppHandle::user_data_dir() const {
    if (data_home) return *data_home;
    // A relative value is ignored, as the XDG base directory specification asks, and the home
    // folder decides instead: a home of /home/user gives /home/user/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return fs::path(xdg);
    }
    auto home = home_folder();
    if (!home) return fail("unknown path");
    return *home / ".local" / "share";
}

Result<fs::path> AppHandle::resource_folder() const {
    if (resource_dir) return *resource_dir;
    return program_resource_dir();
}

}  // namespace quelby
