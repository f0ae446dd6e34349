// The calling thread's cancel slot.

#include "kovra-core/src/cancel.hpp"

namespace kovra::core {

namespace {
thread_local const CancelFlag* cancel_slot = nullptr;
} // namespace

const CancelFlag* cancel_flag_set(const CancelFlag* flag) noexcept {
  const CancelFlag* previous = cancel_slot;
  cancel_slot = flag;
  return previous;
}

void cancel_flag_restore(const CancelFlag* previous) noexcept {
  cancel_slot = previous;
}

const CancelFlag* cancel_flag_get() noexcept {
  return cancel_slot;
}

bool cancel_flag_test(const CancelFlag* flag) noexcept {
  // The flag is written by the thread that asks for cancellation; a stale read only delays the
  // stop until the next poll.
  return flag != nullptr && flag->load(std::memory_order_relaxed) != 0;
}

} // namespace kovra::core
