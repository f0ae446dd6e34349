#pragma once

// A test program's folders in the temporary folder carry its process number. A run that ends
// without its clean-up (a death test's child, a program killed by a time-out) leaves its folder
// behind; the next run removes the folders of every process that no longer exists.

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace kovra::app::test {

// The number the name carries right after `prefix`, or 0.
inline pid_t run_of_folder(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix))
    return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc{} || (end != name.data() + name.size() && *end != '_'))
    return 0;
  return pid;
}

// Removes the folders named `prefix` + a process number (+ "_" and anything) whose process ended.
inline void remove_folders_of_ended_runs(std::string_view prefix) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec)
    return;
  for (std::filesystem::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t pid = run_of_folder(name, prefix);
    if (pid <= 0 || pid == ::getpid())
      continue;
    if (::kill(pid, 0) == -1 && errno == ESRCH) {
      std::error_code gone;
      std::filesystem::remove_all(it->path(), gone);
    }
  }
}

} // namespace kovra::app::test
