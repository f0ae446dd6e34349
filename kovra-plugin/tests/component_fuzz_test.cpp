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

#include "kovra-plugin/src/component/instantiate.hpp"
#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/tests/component_host.hpp"

namespace kovra::plugin::component {
namespace {

using testing::fixture;
using testing::kFixtures;

// Small changes of the kinds that break a binary format: flipped bits, bytes set to the values
// that mean something in LEB128 numbers, runs cut out or repeated, and a few bytes spliced in
// from another component.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes,
                                 const std::vector<std::vector<std::uint8_t>>& pool, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = pick(bytes.size());
    switch (pick(6)) {
    case 0:
      bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8));
      break;
    case 1: {
      constexpr std::uint8_t telling[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x40, 0x70, 0x72, 0x42};
      bytes[at] = telling[pick(std::size(telling))];
      break;
    }
    case 2:
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + pick(16))));
      break;
    case 3: {
      const std::size_t n = std::min(bytes.size() - at, 1 + pick(16));
      std::vector<std::uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
      break;
    }
    case 4: {
      const auto& other = pool[pick(pool.size())];
      const std::size_t from = pick(other.size());
      const std::size_t n = std::min(other.size() - from, 1 + pick(32));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.begin() + static_cast<std::ptrdiff_t>(from + n));
      break;
    }
    default:
      bytes.resize(at);
    }
  }
  return bytes;
}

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
    const auto bytes = mutate(pool[runs % pool.size()], pool, rng);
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
