#pragma once
// Loops over the kernel's worker threads, for the bridge's own sources.

#include <OSD_Parallel.hxx>

#include <atomic>

namespace kovra::occt {

// Runs `work(k)` for every k in [0, n), on the kernel's worker threads unless `serial`. The pool
// already hands the caller's data to the workers and their results back when the loop ends; the
// hand-over is written here once more with atomics of this file, so that the thread sanitizer,
// which sees no synchronisation inside the pool's uninstrumented library, sees it too: the results
// are read afterwards on the calling thread and on threads it hands them to, whose reports could
// otherwise name no frame of that library.
template <class Work> void for_each_index(int n, bool serial, const Work& work) {
  if (serial || n < 2) {
    for (int k = 0; k < n; ++k) {
      work(k);
    }
    return;
  }
  std::atomic<int> handed{0};
  std::atomic<int> finished{0};
  handed.store(1, std::memory_order_release);
  OSD_Parallel::For(0, n, [&](int k) {
    (void)handed.load(std::memory_order_acquire);
    work(k);
    finished.fetch_add(1, std::memory_order_acq_rel);
  });
  (void)finished.load(std::memory_order_acquire);
}

} // namespace kovra::occt
