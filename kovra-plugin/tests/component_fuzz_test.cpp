// The component reader and the instantiation behind it fed with mutations of the test components.
// Seeded, so a failure repeats; KOVRA_FUZZ_SECONDS runs it longer (under the asan preset by hand,
// e.g. 60), and KOVRA_FUZZ_SEED picks another sequence.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/tests/byte_mutator.hpp"
#include "kovra-plugin/src/component/instantiate.hpp"
#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/tests/component_host.hpp"

namespace kovra::plugin::component {
namespace {

using testing::fixture;
using testing::kFixtures;

// The values that mean something in LEB128 numbers and section ids.
constexpr std::uint8_t kTelling[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x40, 0x70, 0x72, 0x42};
constexpr test::ByteMutations kMutations{kTelling, 16, 16, 1, 32};

TEST(ComponentFuzzTest, MutatedComponentsAreRefusedOrInstantiatedNeverCrash) {
  std::vector<std::vector<std::uint8_t>> pool;
  for (const char* name : kFixtures)
    pool.push_back(fixture(name));
  const char* seconds_text = std::getenv("KOVRA_FUZZ_SECONDS");
  const char* seed_text = std::getenv("KOVRA_FUZZ_SEED");
  const double seconds = seconds_text ? std::atof(seconds_text) : 2.0;
  std::mt19937_64 rng(seed_text ? std::strtoull(seed_text, nullptr, 10) : 20261218);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

  std::size_t runs = 0, parsed = 0, instantiated = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto bytes = test::mutate_bytes(pool[runs % pool.size()], pool, rng, kMutations);
    ++runs;
    auto read = read_component(bytes);
    if (!read) {
      ASSERT_TRUE(read.error().starts_with("překlad pluginu: ")) << read.error();
      continue;
    }
    ++parsed;
    (void)component_summary(read->component);
    testing::RecordingHost host;
    wasm::RunLimits limits;
    limits.fuel = 1'000'000; // start code of a mutated module may loop
    auto instance = instantiate_plugin(*read, host.functions(), limits);
    if (instance) {
      ++instantiated;
      (void)instance->call_build({wasm::Value::i32(0), wasm::Value::i32(0)});
    }
  }
  RecordProperty("runs", static_cast<int>(runs));
  std::printf("%zu mutations, %zu read, %zu instantiated\n", runs, parsed, instantiated);
  EXPECT_GT(runs, 0u);
}

} // namespace
} // namespace kovra::plugin::component
