/*
 * Lets long kernel builds be stopped through the calling thread's cancel flag.
 */
#include "kovra-occt/src/kernel.hpp"

namespace kovra::occt {

// Call on the job's own thread: the slot read here is per-thread.
opencascade::handle<CancelProgress> occt_make_cancel_progress() {
  return new CancelProgress(occt_cancel_flag_get());
}

void occt_check_cancelled(BRepBuilderAPI_MakeShape& algorithm) {
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.Build(range); });
}

} // namespace kovra::occt
