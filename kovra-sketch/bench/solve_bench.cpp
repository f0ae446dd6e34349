// Solve speed of larger sketches: one drag step of a chain of rectangles, and the free-parameter
// search that marks fully constrained entities.

#include <benchmark/benchmark.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::sketch {
namespace {

const Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

// `count` rectangles of 8 entities each, every one sharing its lower left corner with the lower
// right corner of the one before; the first sits on the origin. Widths and heights are dimensioned
// except the last width, so that dragging the last corner stretches the last rectangle.
SketchData rectangle_chain(int count, bool dimensioned) {
  SketchData s;
  SkId previous = 0;
  for (int i = 0; i < count; ++i) {
    const double x = 12.0 * i;
    const RectIds r = sketch_add_rect_lines(s, {x, 0}, {x + 10, 7}).value();
    sketch_add_constraint(s, con::Coincident{previous, r.points[0]}).value();
    if (dimensioned) {
      if (i + 1 < count) {
        sketch_add_constraint(s, con::HDistance{r.points[0], r.points[1], Val{12.0}}).value();
      }
      sketch_add_constraint(s, con::VDistance{r.points[1], r.points[2], Val{7.0 + (i % 3)}}).value();
    }
    previous = r.points[1];
  }
  return s;
}

void BM_DragStep1000Entities(benchmark::State& state) {
  SketchData s = rectangle_chain(125, true);
  const SkId corner = static_cast<SkId>(s.entities.size() - 8 + 2); // the last rectangle's P1
  double x = sketch_point_pos(s, corner)->x;
  for (auto _ : state) {
    x += 0.01;
    std::get<geom::Point>(s.entities[corner - 1].geom).p.x = x;
    auto r = solve_sketch_data(s, kPlane, {}, {}, SolveOptions{{corner}, false, false});
    if (!r || r->outcome.status != SolveStatus::okay) {
      state.SkipWithError("solve failed");
      break;
    }
    sketch_point_lookup(s, r->sketch);
    benchmark::DoNotOptimize(r);
  }
  state.counters["entities"] = static_cast<double>(s.entities.size());
}
BENCHMARK(BM_DragStep1000Entities)->Unit(benchmark::kMillisecond);

// 25 rectangles without dimensions: 100 points, many of them free.
void BM_Solve100Points(benchmark::State& state) {
  const SketchData s = rectangle_chain(25, false);
  const bool find_free = state.range(0) != 0;
  for (auto _ : state) {
    auto r = solve_sketch_data(s, kPlane, {}, {}, SolveOptions{{}, true, find_free});
    if (!r || r->outcome.status != SolveStatus::okay) {
      state.SkipWithError("solve failed");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Solve100Points)->Arg(0)->Arg(1)->ArgNames({"find_free"})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch

BENCHMARK_MAIN();
