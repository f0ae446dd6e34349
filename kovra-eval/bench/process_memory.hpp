#pragma once

// What the benchmarks read of the process's own memory from /proc/self/status, so the figures
// include every library's share.

#include <fstream>
#include <string>
#include <string_view>

namespace kovra::eval::bench {

// A field of /proc/self/status in bytes: "VmRSS" (resident now) or "VmHWM" (the peak).
inline double status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
  return 0.0;
}

// Starts the peak ("VmHWM") afresh at what is resident now.
inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace kovra::eval::bench
