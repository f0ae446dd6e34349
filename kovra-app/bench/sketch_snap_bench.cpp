// The snap and the entity pick of the sketch tools run on every pointer move, so on a sketch of
// 1000 entities (lines, circles, arcs and splines with their points) one call should stay well
// under a millisecond. The cursor lies away from everything: every search runs to its end,
// every spline is sampled. The Select tool's pick also lays out every dimension label and
// constraint glyph of the frame, so it runs on the same sketch with 200 dimensions.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <variant>

#include "kovra-app/src/tools/sketch/input/pick.hpp"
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

// 200 dimensions (the lengths of lines, the radii of circles, the diameters of arcs, in that
// order of preference) at their measured values, and a horizontal constraint on every line.
void add_annotations(SketchSession& s, std::size_t dimensions) {
  std::size_t added = 0;
  for (int pass = 0; pass < 3 && added < dimensions; ++pass)
    for (SkId id = 1; id <= s.data.entities.size() && added < dimensions; ++id) {
      const sk::SkGeom& g = s.data.entities[id - 1].geom;
      std::optional<sk::SkConstraint> c;
      if (pass == 0 && std::holds_alternative<sk::geom::Line>(g))
        c = sk::con::Length{id, 0.0};
      else if (pass == 1 && std::holds_alternative<sk::geom::Circle>(g))
        c = sk::con::Radius{id, 0.0};
      else if (pass == 2 && std::holds_alternative<sk::geom::Arc>(g))
        c = sk::con::Diameter{id, 0.0};
      if (!c)
        continue;
      *sk::sk_constraint_value(*c) = sk::sk_constraint_measure(s.data, *c).value_or(1.0);
      (void)sk::sketch_add_constraint(s.data, *c);
      ++added;
    }
  for (SkId id = 1; id <= s.data.entities.size(); ++id)
    if (std::holds_alternative<sk::geom::Line>(s.data.entities[id - 1].geom))
      (void)sk::sketch_add_constraint(s.data, sk::con::Horizontal{id});
}

void BM_SketchSelectPick(benchmark::State& state) {
  SketchSession s = mixed_sketch(1000);
  s.plane = core::PlaneFrame{0, 0, 0, 0, 0, 1, 1, 0, 0};
  add_annotations(s, 200);
  OrbitCamera cam{Vec3f{240, 150, 0}, 0.0f, 0.0f, 900.0f, 0.5235988f};
  camera_look_along(cam, Vec3f{0, 0, -1});
  const ViewportRect view{0, 0, 1600, 900};
  const ScreenPos cursor{2, 2}; // the view's corner: no label, glyph, point or curve there
  const Vec2 c = screen_to_sketch(cam, view, s.plane, cursor[0], cursor[1]).value_or(Vec2{});
  const double r = sketch_pick_radius(cam, view, s.plane, cursor[0], cursor[1]);
  for (auto _ : state)
    benchmark::DoNotOptimize(sketch_pick_at_cursor(s, cam, view, cursor, c, r));
  state.counters["entities"] = static_cast<double>(s.data.entities.size());
  state.counters["constraints"] = static_cast<double>(s.data.constraints.size());
}
BENCHMARK(BM_SketchSelectPick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app::tools::sketch

BENCHMARK_MAIN();
