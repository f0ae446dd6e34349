// The cache index "cache/index.json" from text.

#include "fuzz/fuzz_support.hpp"
#include "kovra-doc/src/read/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kovra::doc::cache_index_from_bytes(kovra::fuzz::as_text(data, size));
  return 0;
}
