#pragma once

// What the window tests share to look at a captured picture and to act on a real window.

#include <spawn.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "kovra-app/src/platform/image.hpp"

extern char** environ;

namespace kovra::app::test {

// The colour of one pixel of an RGBA picture.
inline std::array<int, 3> rgb_at(const platform::Image& im, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
}

// How many pixels of the box [x0, x1) × [y0, y1), clipped to the picture, have exactly that colour.
inline int count_rgb(const platform::Image& im, int x0, int y0, int x1, int y1, std::array<int, 3> rgb) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min<int>(y1, im.height); ++y)
    for (int x = std::max(0, x0); x < std::min<int>(x1, im.width); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
      n += im.rgba[i] == rgb[0] && im.rgba[i + 1] == rgb[1] && im.rgba[i + 2] == rgb[2];
    }
  return n;
}

// How many pixels of the square of `radius` around `c` (GUI points of a 1:1 picture) pass the test;
// pixels outside the picture count as failing.
template <class Test>
int count_near(const platform::Image& im, std::array<float, 2> c, int radius, Test&& test) {
  int n = 0;
  for (int y = static_cast<int>(c[1]) - radius; y <= static_cast<int>(c[1]) + radius; ++y)
    for (int x = static_cast<int>(c[0]) - radius; x <= static_cast<int>(c[0]) + radius; ++x)
      if (x >= 0 && y >= 0 && x < static_cast<int>(im.width) && y < static_cast<int>(im.height))
        n += test(rgb_at(im, x, y));
  return n;
}

// Colour tests for count_near: exactly one colour, or each channel within `tol` of it.
inline auto exactly(std::array<int, 3> want) {
  return [want](const std::array<int, 3>& c) { return c == want; };
}
inline bool near_rgb(const std::array<int, 3>& a, const std::array<int, 3>& b, int tol) {
  return std::abs(a[0] - b[0]) <= tol && std::abs(a[1] - b[1]) <= tol && std::abs(a[2] - b[2]) <= tol;
}
inline auto near_colour(std::array<int, 3> want, int tol) {
  return [want, tol](const std::array<int, 3>& c) { return near_rgb(c, want, tol); };
}

// A section cap's hatching: a light orange fill crossed by brown lines.
inline bool hatch_fill(const std::array<int, 3>& c) {
  return c[0] > 200 && c[0] - c[2] > 70 && c[1] > c[2] && c[0] > c[1];
}
inline bool hatch_line(const std::array<int, 3>& c) {
  return c[0] > 110 && c[0] < 170 && c[0] - c[2] > 60 && c[1] > c[2] && c[0] > c[1];
}

// Starts xdotool with the arguments (no shell); the process id, or -1.
inline pid_t xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  return pid;
}

// The red the inspection tools paint overlaps with.
inline bool overlap_red(const std::array<int, 3>& c) {
  return c[0] > 170 && c[1] < 100 && c[2] < 100;
}

// A folder of the test's own for a program run: its assets folder and user data folder, removed
// at the end unless KOVRA_KEEP_INSPECTION_SHOTS is set.
struct ShotFolder {
  std::filesystem::path dir;
  explicit ShotFolder(std::string_view name)
      : dir(std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "assets");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  ~ShotFolder() {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_INSPECTION_SHOTS"))
      std::filesystem::remove_all(dir);
  }
};

} // namespace kovra::app::test
