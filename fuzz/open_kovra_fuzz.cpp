// A document file from bytes, opened and, when it opens, saved again.

#include "fuzz/fuzz_support.hpp"
#include "kovra-doc/src/doc_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = kovra::doc::open_document({data, size}, std::make_unique<kovra::fuzz::EmptyEvaluator>());
  if (doc) {
    auto saved = kovra::doc::save_document(**doc, 1);
    if (saved) {
      // What was saved opens again.
      auto again = kovra::doc::open_document(*saved, std::make_unique<kovra::fuzz::EmptyEvaluator>());
      if (!again)
        __builtin_trap();
    }
  }
  return 0;
}
