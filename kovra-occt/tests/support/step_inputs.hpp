#pragma once
// STEP data that the kernel's reader cannot cope with, for the tests of every component that
// reads STEP.

#include <string_view>

namespace kovra::occt::test {

// 61 bytes that make the kernel's reader use memory it never wrote while it adds the header's
// records to its model (found by fuzz_step): with the heap filled by a pattern, the process that
// reads them ends with a segmentation fault.
inline constexpr std::string_view kStepReaderSegvInput =
    "ISO;HEADER;''}')ENDSEC;DATA;\n#1=T((,(.)),a,())ENDSEC;END-ISO;";

// Whether the heap can be filled by that pattern. The thread sanitizer's allocator replaces the C
// library's and takes no fill pattern from it, so the memory the reader never wrote holds what the
// heap held before, and the reader may refuse the file instead of crashing: the tests of the
// crash have nothing to show there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kHeapFillPatternTakes = false;
#else
inline constexpr bool kHeapFillPatternTakes = true;
#endif

} // namespace kovra::occt::test
