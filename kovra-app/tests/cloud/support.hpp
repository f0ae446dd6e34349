#pragma once

// A private home for the cloud tests: HOME and APPDATA point into a fresh temporary folder for
// the test's lifetime, so the mirror ("Documents/Kovra/Cloud") and the account folder with
// "cloud-files.json" are the test's own. The previous values come back afterwards.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "kovra-app/tests/support/scoped_env.hpp"

namespace kovra::app::testing {

struct CloudHome {
  std::filesystem::path root;
  std::optional<ScopedEnv> home, profile, appdata;

  CloudHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra-cloud-home-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    home.emplace("HOME", (root / "home").string());
    profile.emplace("USERPROFILE", std::nullopt);
    appdata.emplace("APPDATA", (root / "appdata").string());
    std::filesystem::create_directories(root / "home");
  }
  ~CloudHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  [[nodiscard]] std::filesystem::path mirror() const {
    return root / "home" / "Documents" / "Kovra" / "Cloud";
  }
  [[nodiscard]] std::filesystem::path account() const { return root / "appdata" / "Kovra" / "account"; }

  // Every file and folder under the root, relative to it, sorted.
  [[nodiscard]] std::vector<std::string> listing() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  std::fclose(f);
  return out;
}

} // namespace kovra::app::testing
