#pragma once

// The signals that ask the program to end: SIGTERM (a log-out, a shutdown, a window manager's
// kill), SIGHUP (the session or terminal went away) and SIGINT (Ctrl+C in a terminal). Ending at
// once would lose every edit since the last autosave, so the handler only records the signal and
// writes one byte into a pipe, both safe in a signal handler; a watcher thread blocked on the pipe
// then calls the wake function (which may do what a handler may not, such as waking the window
// loop), and the frame sees the request and ends the program in order. Each handler goes back to
// the default after its first signal, so a second one still ends a program that is stuck.

#include <functional>
#include <memory>

namespace kovra::app::platform {

class QuitSignals {
public:
  // Installs the handlers and starts the watcher; none when the pipe, the thread or a handler
  // cannot be had (the signals then end the program as before). One at a time in a process.
  [[nodiscard]] static std::unique_ptr<QuitSignals> install(std::function<void()> wake);

  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  // The previous handlers back, the watcher stopped and the pipe closed.
  ~QuitSignals();

  // The first signal received since install, or 0.
  [[nodiscard]] int requested() const noexcept;

  struct State;

private:
  explicit QuitSignals(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace kovra::app::platform
