// The open sketch's cost per change and per drag frame: every edit solves the whole sketch with
// both analyses, rebuilds the parameter table and the text outlines; a drag frame solves without
// them. Sketches of rows of dimensioned rectangles (eight entities each), the first one on the
// origin.

#include <benchmark/benchmark.h>

#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;

SketchSession session_of(int entities) {
  sk::SketchData data;
  std::vector<sk::SketchDim> dims;
  for (int k = 0; 8 * k < entities; ++k) {
    const double x = 50.0 * (k % 10), y = 30.0 * (k / 10);
    const sk::RectIds r = *sk::sketch_add_rect_lines(data, {x, y}, {x + 40, y + 20});
    const std::string name = "w" + std::to_string(k);
    dims.push_back(sk::SketchDim{name, sk::kUnitMm, "40"});
    (void)sk::sketch_add_constraint(data, sk::con::Length{r.lines[0], sk::Val{name}});
    (void)sk::sketch_add_constraint(data, sk::con::Length{r.lines[1], sk::Val{20.0}});
    if (k == 0)
      (void)sk::sketch_add_constraint(data, sk::con::Coincident{r.points[0], sk::kOriginId});
  }
  return session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, core::PlaneFrame{0, 0, 0, 0, 0, 1, 1, 0, 0},
                     std::move(data), std::move(dims), {});
}

void BM_SessionResolve(benchmark::State& state) {
  SketchSession s = session_of(static_cast<int>(state.range(0)));
  if (s.solve.failed)
    state.SkipWithError(s.solve.problem.value_or("").c_str());
  for (auto _ : state) {
    session_resolve(s);
    benchmark::DoNotOptimize(s.solve);
  }
  state.counters["entities"] = static_cast<double>(s.data.entities.size());
  state.counters["dof"] = s.solve.dof;
}
BENCHMARK(BM_SessionResolve)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// The far corner of the last rectangle, whose position is free, follows the pointer.
void BM_SessionDragSolve(benchmark::State& state) {
  SketchSession s = session_of(static_cast<int>(state.range(0)));
  const auto corner = static_cast<SkId>(s.data.entities.size() - 5);
  const Vec2 start = *sk::sketch_point_pos(s.data, corner);
  double t = 0.0;
  for (auto _ : state) {
    t += 0.01;
    const std::pair<SkId, Vec2> moves[] = {{corner, start + Vec2{t, t}}};
    session_drag_solve(s, moves);
    benchmark::DoNotOptimize(s.data);
  }
}
BENCHMARK(BM_SessionDragSolve)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app::tools::sketch

BENCHMARK_MAIN();
