// A 3MF package from bytes.

#include "fuzz/fuzz_support.hpp"
#include "kovra-mesh/src/threemf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kovra::mesh::read_3mf({data, size});
  return 0;
}
