#pragma once
// Real files and folders for tests, removed again when the test ends.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quelby::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// Names of the entries directly inside a folder, sorted.
std::vector<std::string> list_names(const std::filesystem::path& folder);

}  // namespace quelby::testing
