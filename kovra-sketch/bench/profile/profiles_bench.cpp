#include <benchmark/benchmark.h>

#include "kovra-sketch/src/profile/profiles.hpp"

namespace kovra::sketch {
namespace {

// 500 separate circles on a 25 × 20 grid inside one rectangle: 501 regions, the rectangle with
// 500 holes. Features re-read the profiles of their sketch on every recompute.
SolvedSketch circles_in_rectangle() {
  SolvedSketch s = solved_sketch_new(Plane{0, 0, 0, 0, 0, 1, 1, 0, 0});
  const EntityId p[] = {solved_sketch_add_point(s, 0, 0), solved_sketch_add_point(s, 250, 0),
                        solved_sketch_add_point(s, 250, 200), solved_sketch_add_point(s, 0, 200)};
  for (int k = 0; k < 4; ++k) {
    solved_sketch_add_line(s, p[k], p[(k + 1) % 4]);
  }
  for (int i = 0; i < 25; ++i) {
    for (int j = 0; j < 20; ++j) {
      solved_sketch_add_circle(s, solved_sketch_add_point(s, 5 + 10 * i, 5 + 10 * j), 3);
    }
  }
  return s;
}

void BM_ProfilesOf500CirclesInRectangle(benchmark::State& state) {
  const SolvedSketch s = circles_in_rectangle();
  for (auto _ : state) {
    auto profiles = sketch_profiles(s);
    benchmark::DoNotOptimize(profiles);
  }
  state.SetLabel("501 profiles");
}
BENCHMARK(BM_ProfilesOf500CirclesInRectangle)->Unit(benchmark::kMillisecond);

// A lattice of 41 horizontal and 41 vertical lines: 1681 crossings and 1600 square faces.
void BM_ProfilesOfLineLattice(benchmark::State& state) {
  SolvedSketch s = solved_sketch_new(Plane{0, 0, 0, 0, 0, 1, 1, 0, 0});
  for (int k = 0; k <= 40; ++k) {
    solved_sketch_add_line(s, solved_sketch_add_point(s, 0, k), solved_sketch_add_point(s, 40, k));
    solved_sketch_add_line(s, solved_sketch_add_point(s, k, 0), solved_sketch_add_point(s, k, 40));
  }
  for (auto _ : state) {
    auto profiles = sketch_profiles(s);
    benchmark::DoNotOptimize(profiles);
  }
  state.SetLabel("1600 profiles");
}
BENCHMARK(BM_ProfilesOfLineLattice)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch
