// The measures picking runs on every pointer move: the screen distance of one polyline of
// 100 000 segments from the cursor, and the profile region under the cursor ray among 1000
// regions (stacked discs, every plane in front of the eye, so each one reaches the
// point-in-region test or the area comparison).

#include <cmath>
#include <numbers>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/view_state/pick.hpp"

namespace kovra::app {
namespace {

PickRay side_pick() {
  const OrbitCamera c{{0, 0, 0}, 0.3f, 0.4f, 300.0f, std::numbers::pi_v<float> / 6.0f};
  const ViewportRect rect{0, 0, 1600, 900};
  PickRay p;
  p.matrices = viewport_camera_matrices(c, rect);
  p.cursor = {820, 430};
  p.ray = viewport_ray(c, rect, p.cursor[0], p.cursor[1]);
  return p;
}

void BM_PolylineScreenHit(benchmark::State& state) {
  std::vector<Vec3f> points;
  const int segments = static_cast<int>(state.range(0));
  for (int i = 0; i <= segments; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 997.0f;
    points.push_back({40.0f * std::cos(a), 40.0f * std::sin(a), 100.0f * static_cast<float>(i) / segments});
  }
  const PickRay pick = side_pick();
  for (auto _ : state)
    benchmark::DoNotOptimize(polyline_screen_hit(points, pick));
}
BENCHMARK(BM_PolylineScreenHit)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_PickProfileRegion(benchmark::State& state) {
  DocViewCache cache;
  const int regions = static_cast<int>(state.range(0));
  for (int i = 0; i < regions; ++i) {
    ProfileRegionEntry e;
    eval::LoopPolyline disc;
    const double r = 50.0 - 0.04 * i;
    for (int k = 0; k < 64; ++k) {
      const double a = 2.0 * std::numbers::pi * k / 64.0;
      disc.push_back({r * std::cos(a), r * std::sin(a)});
    }
    e.loops = {disc};
    e.area = eval::region_area(e.loops);
    e.step = 7;
    e.index = static_cast<std::uint32_t>(i);
    e.origin = {0, 0, static_cast<float>(i) * 0.01f};
    e.u = {1, 0, 0};
    e.v = {0, 1, 0};
    cache.regions.push_back(std::move(e));
  }
  PickRay pick = side_pick();
  pick.cache = &cache;
  for (auto _ : state)
    benchmark::DoNotOptimize(pick_profile_region(pick, std::nullopt));
}
BENCHMARK(BM_PickProfileRegion)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
