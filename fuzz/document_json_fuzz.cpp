// The file record "document.json" from text.

#include "fuzz/fuzz_support.hpp"
#include "kovra-doc/src/read/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kovra::doc::read_document_json(kovra::fuzz::as_text(data, size));
  return 0;
}
