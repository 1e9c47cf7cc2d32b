#pragma once
// An environment variable set or unset for one scope, then put back as it
// was, for tests that steer a body through HOME, PATH and the like.

#include <filesystem>
#include <optional>
#include <string>

namespace quelby::testing {

class ScopedEnv {
  public:
    // Sets `name` to `value`; nothing unsets it.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// PATH with `folder` first and then what PATH holds now, or `when_unset`
// when it is unset; `folder` alone when there is neither.
std::string path_with_first(const std::filesystem::path& folder,
                            const std::optional<std::string>& when_unset = std::nullopt);

}  // namespace quelby::testing
