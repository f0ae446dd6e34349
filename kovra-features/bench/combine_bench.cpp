// Bridge overhead: cutting 100 cylinders from a plate through the shape operation, against the
// same kernel calls made directly (one cut with all tools, and one cut per tool), in one run.
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/bench/raw_combine.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

namespace kb = kovra::occt::bench;
constexpr int kPins = 100;

void BM_FeatureCombine(benchmark::State& state) {
  using namespace kovra;
  const double box[] = {0, 0, 0, kb::kPlateSize, kb::kPlateSize, kb::kPlateThickness};
  occt::ShapeHandle plate = std::move(*occt::shape_make_primitive(0, box));
  std::vector<occt::ShapeHandle> pins;
  std::vector<occt::ShapeRef> tools;
  for (int i = 0; i < kPins; ++i) {
    const double c[] = {kb::pin_x(i), kb::pin_y(i), -1, 0, 0, 1, kb::kPinRadius, kb::kPlateThickness + 2};
    pins.push_back(std::move(*occt::shape_make_primitive(1, c)));
    tools.emplace_back(pins.back());
  }
  for (auto _ : state) {
    auto r = features::feature_combine(plate, tools, occt::kBooleanCut);
    if (!r) {
      throw std::runtime_error(features::feature_error_fmt(r.error()));
    }
    state.counters["volume"] = occt::shape_volume(r->shape);
  }
}
BENCHMARK(BM_FeatureCombine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The kernel's calls for one cut with all pins as tools: what the combine does now.
void BM_RawKernelOneCut(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_cut_plate_cylinders_at_once(kPins);
  }
}
BENCHMARK(BM_RawKernelOneCut)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The kernel's calls for one cut per pin, as the combine once made them.
void BM_RawKernelCutPerPin(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_combine_plate_cylinders(kPins);
  }
}
BENCHMARK(BM_RawKernelCutPerPin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
