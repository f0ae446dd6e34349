#pragma once

// A fresh folder of the test's own under the system temporary folder, removed with what is in it
// at the end. Its name is made unique by mkdtemp, so tests of one program and of programs run side
// by side (ctest -j, other checkouts on the same machine) never write each other's files.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kovra::app::test {

struct TempDir {
  explicit TempDir(std::string_view prefix = "kovra_test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
      path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken its own rights away to see a write fail.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

} // namespace kovra::app::test
