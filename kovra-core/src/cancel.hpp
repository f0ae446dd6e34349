#pragma once
// Cancellation of long work on a thread: the exact kernel's algorithms and the mesh booleans.
//
// Each thread has one cancel slot: a pointer to a job's flag byte, null when none is installed
// (the start state of every thread). The evaluation lends its job's flag around each step:
//
//   kovra::core::CancelFlagScope scope(&job->cancel);  // no-op for a null flag
//   ... evaluate the step ...
//
// Long operations read the pointer once when they start and poll the flag through it, so that
// work they hand to other threads polls the same flag. The slot's owner only reads the flag; the
// user's side sets it (any non-zero value means cancelled).

#include <atomic>
#include <cstdint>

namespace kovra::core {

using CancelFlag = std::atomic<std::uint8_t>;

// Installs a flag pointer in the calling thread's slot and returns the previous one.
const CancelFlag* cancel_flag_set(const CancelFlag* flag) noexcept;
// Puts a previous pointer back.
void cancel_flag_restore(const CancelFlag* previous) noexcept;
// The calling thread's pointer (possibly null).
[[nodiscard]] const CancelFlag* cancel_flag_get() noexcept;
// True when the pointer is not null and its flag is set.
[[nodiscard]] bool cancel_flag_test(const CancelFlag* flag) noexcept;

// Installs a flag for the lifetime of the scope and restores the outer one, also on unwinding.
// A null flag leaves the slot untouched, so an outer installation stays in force.
class CancelFlagScope {
public:
  explicit CancelFlagScope(const CancelFlag* flag) noexcept
      : active_(flag != nullptr), previous_(active_ ? cancel_flag_set(flag) : nullptr) {}
  ~CancelFlagScope() {
    if (active_)
      cancel_flag_restore(previous_);
  }
  CancelFlagScope(const CancelFlagScope&) = delete;
  CancelFlagScope& operator=(const CancelFlagScope&) = delete;

private:
  bool active_;
  const CancelFlag* previous_;
};

} // namespace kovra::core
