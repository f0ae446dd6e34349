#include "kovra-occt/src/kernel.hpp"

namespace kovra::occt {

namespace {
thread_local const CancelFlag* cancel_slot = nullptr;
} // namespace

const CancelFlag* occt_cancel_flag_set(const CancelFlag* flag) noexcept {
  const CancelFlag* previous = cancel_slot;
  cancel_slot = flag;
  return previous;
}

void occt_cancel_flag_restore(const CancelFlag* previous) noexcept {
  cancel_slot = previous;
}

const CancelFlag* occt_cancel_flag_get() noexcept {
  return cancel_slot;
}

bool occt_cancel_flag_test(const CancelFlag* flag) noexcept {
  // The flag is written by the thread that asks for cancellation; a stale read only delays the
  // stop until the next poll.
  return flag != nullptr && flag->load(std::memory_order_relaxed) != 0;
}

opencascade::handle<CancelProgress> occt_make_cancel_progress() {
  return new CancelProgress(occt_cancel_flag_get());
}

void occt_check_cancelled(BRepBuilderAPI_MakeShape& algorithm) {
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.Build(range); });
}

} // namespace kovra::occt
