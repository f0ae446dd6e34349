#pragma once

// What the window tests share to look at a captured picture and to act on a real window.

#include <spawn.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "kovra-app/src/platform/image.hpp"

extern char** environ;

namespace kovra::app::test {

// The colour of one pixel of an RGBA picture.
inline std::array<int, 3> rgb_at(const platform::Image& im, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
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

} // namespace kovra::app::test
