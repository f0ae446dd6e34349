// A cache entry of the engine ("cache/<fingerprint>.bin") from bytes: loaded, every body's display
// asked for (shown from the triangulation the entry carries, or tessellated when that was not
// usable) and, when it loads, stored again.

#include "fuzz/fuzz_support.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto out = kovra::eval::cache::load_cached_output({data, size}, 0.05);
  if (!out || !*out)
    return 0;
  for (const kovra::doc::CBody& body : (*out)->bodies)
    if (const kovra::eval::GeomHolder* holder = kovra::eval::body_geom_holder(body))
      (void)holder->display.get();
  (void)kovra::eval::cache::store_cached_output(**out);
  return 0;
}
