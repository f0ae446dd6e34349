// A STEP file from bytes, read through the bridge.

#include "fuzz/fuzz_support.hpp"
#include "kovra-occt/src/exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kovra::occt::shape_step_read_bytes({reinterpret_cast<const char*>(data), size});
  return 0;
}
