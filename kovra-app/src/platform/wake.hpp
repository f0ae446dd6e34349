#pragma once

// Waking the window's frame loop from outside the UI thread. Whatever hands the UI thread a result
// (a worker's reply, a dialog program's answer, a finished recompute, a termination signal) calls
// `wake_ui`, and the loop paints a frame at once, in which the frame polls what arrived. The wake
// itself writes one byte into a pipe, so it is safe from any thread and from a signal handler; a
// thread of the frame loop's own turns the byte into the window system's empty event.

#include <atomic>
#include <functional>
#include <thread>

namespace kovra::app::platform {

// Asks the running frame loop for a frame at once. Async-signal-safe; keeps errno. Does nothing
// while no frame loop runs (the loop's first frame polls everything anyway).
void wake_ui() noexcept;
// Wakes the frame loop only to look at its repaint deadline again: the repaint signal's wake,
// whose delayed requests must not bring their frame forward.
void wake_ui_for_deadline() noexcept;

// The frame loop's end of `wake_ui`: while a listener lives, every wake runs `on_wake` on the
// listener's thread (the window layer posts the window system's empty event there) and is
// remembered until `take`. One listener at a time.
class WakeListener {
public:
  explicit WakeListener(std::function<void()> on_wake);
  ~WakeListener();
  WakeListener(const WakeListener&) = delete;
  WakeListener& operator=(const WakeListener&) = delete;

  // Whether a wake for a frame came since the last call.
  [[nodiscard]] bool take() noexcept { return woken_.exchange(false, std::memory_order_acq_rel); }

private:
  void listen();
  std::function<void()> on_wake_;
  std::atomic<bool> woken_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

} // namespace kovra::app::platform
