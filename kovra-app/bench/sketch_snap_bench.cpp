// The snap and the entity pick of the sketch tools run on every pointer move, so on a sketch of
// 1000 entities (lines, circles, arcs and splines with their points) one call should stay well
// under a millisecond. The cursor lies away from everything: every search runs to its end,
// every spline is sampled.

#include <benchmark/benchmark.h>

#include <array>

#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;

SketchSession mixed_sketch(std::size_t entities) {
  SketchSession s;
  for (int k = 0; s.data.entities.size() < entities; ++k) {
    const double x = 40.0 * (k % 12), y = 40.0 * (k / 12);
    (void)sk::sketch_add_line_points(s.data, {x, y}, {x + 10, y + 3});
    (void)sk::sketch_add_circle(s.data, {x + 20, y}, 4);
    (void)sk::sketch_add_center_arc(s.data, {x, y + 20}, {x + 5, y + 20}, {x, y + 25});
    const std::array<Vec2, 4> through{Vec2{x + 15, y + 15}, Vec2{x + 20, y + 25}, Vec2{x + 25, y + 15},
                                      Vec2{x + 30, y + 25}};
    (void)sk::sketch_add_spline_through(s.data, through);
  }
  return s;
}

void BM_SketchSnapPoint(benchmark::State& state) {
  const SketchSession s = mixed_sketch(1000);
  for (auto _ : state)
    benchmark::DoNotOptimize(sketch_snap_point(s, {-500, -500}, 0.5, Vec2{-400, -400}));
  state.counters["entities"] = static_cast<double>(s.data.entities.size());
}
BENCHMARK(BM_SketchSnapPoint)->Unit(benchmark::kMicrosecond);

void BM_SketchPickEntity(benchmark::State& state) {
  const SketchSession s = mixed_sketch(1000);
  for (auto _ : state)
    benchmark::DoNotOptimize(sketch_pick_entity(s, {-500, -500}, 0.5));
  state.counters["entities"] = static_cast<double>(s.data.entities.size());
}
BENCHMARK(BM_SketchPickEntity)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app::tools::sketch

BENCHMARK_MAIN();
