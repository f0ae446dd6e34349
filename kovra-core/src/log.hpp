#pragma once

// The logging facade. Log targets are module paths ("kovra_app::commands"); which targets and
// levels are written is chosen by a filter read from KOVRA_LOG, by default "kovra_app=info,warn".
// A filter is a comma-separated list of directives: "target=level" (the target and everything
// below it, "kovra_app" covers "kovra_app::app::doc"), a bare "level" for all other targets, or a
// bare target for all its levels. The longest matching target wins.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kovra::core {

enum class LogLevel : int { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

inline constexpr std::string_view kDefaultLogFilter = "kovra_app=info,warn";

[[nodiscard]] std::optional<LogLevel> parse_log_level(std::string_view word) noexcept;

class LogFilter {
public:
  // Unknown level words make their directive invalid; invalid directives are collected and skipped.
  static LogFilter parse(std::string_view text);

  [[nodiscard]] bool enabled(std::string_view target, LogLevel level) const noexcept;
  [[nodiscard]] LogLevel level_for(std::string_view target) const noexcept;
  [[nodiscard]] const std::vector<std::string>& invalid() const noexcept { return invalid_; }

private:
  std::vector<std::pair<std::string, LogLevel>> targets_;
  LogLevel fallback_ = LogLevel::off;
  std::vector<std::string> invalid_;
};

// Sets up the stderr sink and the filter from KOVRA_LOG (or the default). Safe to call again.
void log_init();
// Replaces the filter (tests, and the program when the variable changes nothing).
void log_set_filter(LogFilter filter);
[[nodiscard]] bool log_enabled(std::string_view target, LogLevel level) noexcept;
void log_write(LogLevel level, std::string_view target, std::string_view text);

template <typename... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(target, level)) {
    log_write(level, target, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(LogLevel::error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(LogLevel::warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(LogLevel::info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(LogLevel::debug, target, f, std::forward<Args>(a)...);
}

} // namespace kovra::core
