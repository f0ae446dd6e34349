// The slowest shape operation of threads: a modelled M8 × 30 thread cut into a shaft.

#include "kovra-features/src/modify/thread.hpp"
#include "kovra-occt/src/primitives.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace kovra;

void BM_ModeledThreadM8x30(benchmark::State& state) {
  // Base point, axis direction, radius 4 and height 40, so 10 mm of shaft stay uncut beyond the 30
  // mm thread.
  const double numbers[] = {0, 0, 0, 0, 0, 1, 4, 40};
  const occt::ShapeHandle shaft = *occt::shape_make_primitive(1, numbers);
  std::int32_t wall = 0;
  for (std::int32_t id = 1; id <= occt::shape_face_count(shaft); ++id) {
    if (occt::shape_cylinder_face_params(shaft, id)) {
      wall = id;
    }
  }
  // The checks run once, outside the loop, so the timing covers the modelled cut alone.
  const auto geometry = features::feature_thread_checks(shaft, wall, 8, 1.25, 0, true, 30, false, false);
  for (auto _ : state) {
    auto threaded = features::eval_thread_step_part(shaft, *geometry);
    if (!threaded) {
      state.SkipWithError(threaded.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(threaded->result.shape.get());
  }
}
// A fixed count replaces the library's own choice of how often to repeat so slow a step.
BENCHMARK(BM_ModeledThreadM8x30)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
