// Kernel shape text, read through the bridge and, when it reads, written again.

#include "fuzz/fuzz_support.hpp"
#include "kovra-occt/src/exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto shape = kovra::occt::shape_brep_read(kovra::fuzz::as_text(data, size));
  if (shape && *shape)
    (void)kovra::occt::shape_brep_write(*shape);
  return 0;
}
