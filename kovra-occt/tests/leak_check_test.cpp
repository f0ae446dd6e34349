// The leak checker of the address-sanitizer build still sees kernel objects that our code loses:
// the kernel's own one-time allocations are ignored by the calls that make them, not by the
// kernel's allocator as a whole.
#include <Geom_CartesianPoint.hxx>

#include <gtest/gtest.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The lost object's address is kept scrambled, where the leak checker finds no reference to it.
constexpr std::uintptr_t kLeakCheckScramble = 0x5a5a5a5a5a5a5a5aU;

[[gnu::noinline]] std::uintptr_t lose_a_kernel_point() {
  // As a bridge call that forgot to wrap what it made in a handle.
  auto* point = new Geom_CartesianPoint(1.0, 2.0, 3.0);
  return reinterpret_cast<std::uintptr_t>(point) ^ kLeakCheckScramble;
}
#endif

TEST(LeakCheck, AKernelObjectOurCodeLosesIsReported) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only the address-sanitizer build checks for leaks";
#else
  const std::uintptr_t lost = lose_a_kernel_point();
  // Prints the report of the lost point on the standard error; the point is freed below, so the
  // check at the program's end finds nothing.
  EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
  delete reinterpret_cast<Geom_CartesianPoint*>(lost ^ kLeakCheckScramble);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace
