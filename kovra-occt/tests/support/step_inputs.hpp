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

} // namespace kovra::occt::test
