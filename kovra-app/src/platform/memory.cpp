// The allocator's hand-back limit (memory.hpp): on the GNU C library a fixed mapping threshold;
// elsewhere the system's allocator keeps its own habits.

#include "kovra-app/src/platform/memory.hpp"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace kovra::app::platform {

void return_large_blocks_promptly() noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  // Setting it also stops the library from moving it.
  constexpr int kLargeBlock = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

} // namespace kovra::app::platform
