// A cache entry of the engine ("cache/<fingerprint>.bin") from bytes: loaded and, when it loads,
// stored again.

#include "fuzz/fuzz_support.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto out = kovra::eval::cache::load_cached_output({data, size}, 0.05);
  if (out && *out)
    (void)kovra::eval::cache::store_cached_output(**out);
  return 0;
}
