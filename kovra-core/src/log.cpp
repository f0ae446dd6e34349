/*
 * Decides which log lines are written and sends them to stderr through spdlog. A filter text is
 * parsed into per-target levels and a fallback, kept in one process-wide state that a shared mutex
 * guards. Callers ask log_enabled first and then call log_write, which does not consult the filter
 * itself. Logging works before log_init too, because the state starts with the default filter and
 * the logger is made by the first write.
 */
#include "kovra-core/src/log.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace kovra::core {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// The text after the prefix must be empty or start with "::", so "kovra_app" covers
// "kovra_app::commands" but not "kovra_apps".
bool target_covers(std::string_view directive, std::string_view target) {
  if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
    return false;
  }
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

struct LogState {
  std::shared_mutex mutex;
  LogFilter filter = LogFilter::parse(kDefaultLogFilter);
  // Null until the first log_write; read and set only under the mutex.
  std::shared_ptr<spdlog::logger> logger;
};

// Never destroyed: detached worker threads (a web request, the start-up account check) may still
// log while the process exits, after the destructors of ordinary statics have run.
LogState& state() {
  static LogState* const s = new LogState;
  return *s;
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
  case LogLevel::error:
    return spdlog::level::err;
  case LogLevel::warn:
    return spdlog::level::warn;
  case LogLevel::info:
    return spdlog::level::info;
  case LogLevel::debug:
    return spdlog::level::debug;
  case LogLevel::trace:
    return spdlog::level::trace;
  case LogLevel::off:
    break;
  }
  return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> make_logger() {
  auto logger = std::make_shared<spdlog::logger>("kovra", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(spdlog::level::trace); // the facade filters by target before spdlog sees a line
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e %^%l%$] %v");
  return logger;
}

} // namespace

std::optional<LogLevel> parse_log_level(std::string_view word) noexcept {
  if (word == "off") {
    return LogLevel::off;
  }
  if (word == "error") {
    return LogLevel::error;
  }
  if (word == "warn" || word == "warning") {
    return LogLevel::warn;
  }
  if (word == "info") {
    return LogLevel::info;
  }
  if (word == "debug") {
    return LogLevel::debug;
  }
  if (word == "trace") {
    return LogLevel::trace;
  }
  return std::nullopt;
}

// Reads directives from left to right, so the last bare level wins. "kovra_app=info,warn" gives
// one target at info and the fallback warn; without a bare level the fallback stays off and
// unmatched targets are silent.
LogFilter LogFilter::parse(std::string_view text) {
  LogFilter f;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) {
      continue;
    }
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_log_level(part)) {
        f.fallback_ = *level;
      } else {
        // A word that is no level name is taken as a target, so a misspelt bare level lands here
        // and not among the invalid directives.
        f.targets_.emplace_back(std::string(part), LogLevel::trace);
      }
      continue;
    }
    const std::string_view target = trim(part.substr(0, eq));
    const auto level = parse_log_level(trim(part.substr(eq + 1)));
    if (target.empty() || !level) {
      f.invalid_.emplace_back(part);
      continue;
    }
    f.targets_.emplace_back(std::string(target), *level);
  }
  return f;
}

// Looks at all directives, since the longest match may stand anywhere in the list; with no match
// the fallback applies.
LogLevel LogFilter::level_for(std::string_view target) const noexcept {
  std::size_t best = 0;
  LogLevel level = fallback_;
  for (const auto& [name, lvl] : targets_) {
    // Later directives for the same target override earlier ones.
    if (target_covers(name, target) && name.size() >= best) {
      best = name.size();
      level = lvl;
    }
  }
  return level;
}

// A larger number means more detail: a target at info (3) passes warn (2) and refuses debug (4).
bool LogFilter::enabled(std::string_view target, LogLevel level) const noexcept {
  return level != LogLevel::off && static_cast<int>(level) <= static_cast<int>(level_for(target));
}

void log_init() {
  const char* env = std::getenv("KOVRA_LOG");
  LogFilter filter = LogFilter::parse(env && *env ? std::string_view(env) : kDefaultLogFilter);
  // Copied before the filter is moved away; the warnings come after the new filter is set and are
  // written whatever it says.
  const auto invalid = filter.invalid();
  log_set_filter(std::move(filter));
  for (const auto& d : invalid) {
    log_write(LogLevel::warn, "kovra_app", fmt::format("neplatna direktiva logu '{}'", d));
  }
}

void log_set_filter(LogFilter filter) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
}

bool log_enabled(std::string_view target, LogLevel level) noexcept {
  auto& s = state();
  std::shared_lock lock(s.mutex);
  return s.filter.enabled(target, level);
}

void log_write(LogLevel level, std::string_view target, std::string_view text) {
  auto& s = state();
  std::shared_ptr<spdlog::logger> logger;
  {
    // Exclusive, unlike the shared lock in log_enabled, because this may create the logger.
    std::unique_lock lock(s.mutex);
    if (!s.logger) {
      s.logger = make_logger();
    }
    logger = s.logger;
  }
  // Runs outside the lock on a held reference, so slow output does not block filter checks. The
  // text is passed as an argument, so braces in it are not read as placeholders.
  logger->log(to_spdlog(level), "{}: {}", target, text);
}

} // namespace kovra::core
