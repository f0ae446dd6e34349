// Stored sketch data from JSON text: read, and when it reads, written and read again.

#include "fuzz/fuzz_support.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded())
    return 0;
  auto sketch = kovra::sketch::sketch_data_from_json(value);
  if (sketch) {
    auto written = kovra::sketch::serialize_sketch_data_value(*sketch);
    if (written) {
      // What was written reads back as the same sketch.
      auto again = kovra::sketch::sketch_data_from_json(*written);
      if (!again || !(*again == *sketch))
        __builtin_trap();
    }
  }
  return 0;
}
