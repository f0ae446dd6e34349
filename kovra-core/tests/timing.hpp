#pragma once

// Time in tests on a shared machine. A test asserts what happened, not how fast: it waits for the
// state it needs (bounded by tens of seconds, so a fault fails instead of hanging) and, where a
// bound on time is itself the behaviour (a cancel that stops work promptly, a budget that ends an
// endless loop), measures the processor time of the thread doing the work, which a loaded machine
// does not stretch the way it stretches the wall clock, widened by the slowdown of the build.

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>

#include <pthread.h>

namespace kovra::test {

// The bounds on processor time hold for an optimised build; under the sanitizers and unoptimised
// the kernel and the plugin interpreter run ten to twenty times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
inline constexpr double kBuildSlowdown = 25;
#else
inline constexpr double kBuildSlowdown = 1;
#endif

// How long a test waits for a state before it gives up: far beyond what any state here takes on
// a machine at a load of several times its cores, far below a test's own timeout.
inline constexpr std::chrono::seconds kStateWait{60};

// The processor time a clock has counted (a thread's, from pthread_getcpuclockid), in seconds;
// none once the thread of the clock has ended.
inline std::optional<double> cpu_seconds(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0)
    return std::nullopt;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The calling thread's processor time in seconds.
inline double thread_cpu_seconds() {
  return cpu_seconds(CLOCK_THREAD_CPUTIME_ID).value_or(0);
}

// The clock of another thread's processor time (of a std::thread's native handle), or none.
inline std::optional<clockid_t> thread_cpu_clock(pthread_t thread) {
  clockid_t clock{};
  if (pthread_getcpuclockid(thread, &clock) != 0)
    return std::nullopt;
  return clock;
}

// Asks `done` until it answers true or `bound` of wall time has passed; while it answers false,
// pauses `poll` and runs `step`, which may do a step of the work the state needs (draw a frame).
// True when `done` answered true, so a test writes ASSERT_TRUE(step_until(...)).
template <class Done, class Step>
bool step_until(Done&& done, Step&& step, std::chrono::milliseconds bound = kStateWait,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(poll);
    step();
  }
  return true;
}

// The same for a state that comes on its own (another thread's work).
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds bound = kStateWait,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  return step_until(
      std::forward<Done>(done), [] {}, bound, poll);
}

} // namespace kovra::test
