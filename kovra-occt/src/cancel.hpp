#pragma once
// Cancellation of long kernel algorithms.
//
// Each thread has one cancel slot: a pointer to a job's flag byte, null when none is installed
// (the start state of every thread). The evaluation lends its job's flag around each step:
//
//   kovra::occt::CancelFlagScope scope(&job->cancel);  // no-op for a null flag
//   ... evaluate the step ...
//
// Long algorithms (booleans, splits, fillets, sweeps ...) poll the flag through a progress object
// that captured the pointer when it was made, so the kernel may poll it from its own worker
// threads; a cancelled operation fails with "zrušeno", never with its own failure text. The
// bridge only reads the flag; the user's side sets it (any non-zero value means cancelled).

#include "kovra-core/src/cancel.hpp"

namespace kovra::occt {

// The thread's one cancel slot (kovra-core), which the mesh booleans poll too.
using core::CancelFlag;
using core::CancelFlagScope;

// Installs a flag pointer in the calling thread's slot and returns the previous one.
inline const CancelFlag* occt_cancel_flag_set(const CancelFlag* flag) noexcept {
  return core::cancel_flag_set(flag);
}
// Puts a previous pointer back.
inline void occt_cancel_flag_restore(const CancelFlag* previous) noexcept {
  core::cancel_flag_restore(previous);
}
// The calling thread's pointer (possibly null).
[[nodiscard]] inline const CancelFlag* occt_cancel_flag_get() noexcept {
  return core::cancel_flag_get();
}
// True when the pointer is not null and its flag is set.
[[nodiscard]] inline bool occt_cancel_flag_test(const CancelFlag* flag) noexcept {
  return core::cancel_flag_test(flag);
}

} // namespace kovra::occt
