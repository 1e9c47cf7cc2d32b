/*
 * Changes an environment variable for the life of an object and puts the earlier state back,
 * keeping unset apart from empty.
 */
#include "helpers/scoped_env.h"

#include <cstdlib>
#include <utility>

namespace quelby::testing {

namespace {

std::optional<std::string> env_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return value;
}

void put_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace

// `saved_` is read from `name_`, not the moved-from parameter, and before `put_env` overwrites the
// value.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(env_value(name_)) {
    put_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    put_env(name_, saved_);
}

// With folder /t, a PATH of /usr/bin gives /t:/usr/bin.
std::string path_with_first(const std::filesystem::path& folder,
                            const std::optional<std::string>& when_unset) {
    const std::optional<std::string> rest = env_value("PATH").or_else([&] { return when_unset; });
    return rest ? folder.string() + ":" + *rest : folder.string();
}

}  // namespace quelby::testing
