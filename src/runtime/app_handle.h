#pragma once
// What every command body receives besides its arguments: the shared state
// and where the per-user data and the program's resources live. Tests give
// their own folders here instead of touching the real home.

#include <filesystem>
#include <optional>

#include "runtime/state_store.h"
#include "support/result.h"

namespace quelby {

struct AppHandle {
    StateStore* state = nullptr;
    // Stand-ins for the per-user data folder (normally from XDG_DATA_HOME or
    // the home folder) and for the resource folder (normally beside the program).
    std::optional<std::filesystem::path> data_home;
    std::optional<std::filesystem::path> resource_dir;

    // The per-user data folder, "unknown path" when there is no home folder.
    Result<std::filesystem::path> user_data_dir() const;
    // The folder holding the program's resources.
    Result<std::filesystem::path> resource_folder() const;

    template <class T>
    T& get() const {
        return *state->try_get<T>();
    }
};

}  // namespace quelby
