// Speed of the JSON emitter, which writes the fingerprint text of every step on every recompute.
#include "kovra-core/src/json_text.hpp"

#include <random>

#include <benchmark/benchmark.h>

namespace {

using kovra::core::JsonLayout;

void BM_FormatF64(benchmark::State& state) {
  // The fixed seed gives the same 4096 values on every run, so timings can be compared between
  // runs.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> dist(-1e4, 1e4);
  std::vector<double> values(4096);
  for (auto& v : values) {
    v = dist(rng);
  }
  std::string out;
  out.reserve(1 << 16);
  std::size_t i = 0;
  for (auto _ : state) {
    // clear() keeps the reserved capacity, so the loop times formatting and not allocation.
    out.clear();
    // The mask wraps the index without a division: i = 4096 reads values[0] again. It works only
    // while the vector's size is a power of two and the mask is that size minus one.
    kovra::core::append_f64(out, values[i++ & 4095]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("ns per number");
}
BENCHMARK(BM_FormatF64);

// A document-like value tree of about 10 MB of text.
nlohmann::json big_document() {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> dist(-500.0, 500.0);
  nlohmann::json steps = nlohmann::json::array();
  for (int s = 0; s < 20000; ++s) {
    nlohmann::json pts = nlohmann::json::array();
    for (int k = 0; k < 12; ++k) {
      pts.push_back(dist(rng));
    }
    steps.push_back({{"id", s},
                     {"name", "Vysunutí " + std::to_string(s)},
                     {"suppressed", false},
                     {"kind", {{"type", "extrude"}, {"distance", "10 mm + delka"}, {"points", pts}}}});
  }
  return {{"format", "kovra"}, {"version", 8}, {"recipe", {{"steps", steps}}}};
}

void BM_WriteDocument(benchmark::State& state) {
  const auto doc = big_document();
  const auto layout = static_cast<JsonLayout>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh string each pass puts the buffer's growth from 128 bytes into the measured time.
    std::string out;
    out.reserve(128);
    kovra::core::JsonTextWriter w(out, layout);
    w.value(doc);
    // The document and layout stay fixed, so the last size times the iterations gives the total
    // bytes.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
// Each Arg is cast to JsonLayout, so both must remain valid values of it.
BENCHMARK(BM_WriteDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
