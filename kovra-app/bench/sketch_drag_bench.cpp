// A point dragged in a large sketch, frame by frame: the drag's solve, the drawing of the sketch
// and the Select pick under the cursor, which every frame of a drag runs together and which must
// fit one 60 Hz frame between them. Rows of dimensioned rectangles (eight entities each) seen
// whole in a 1600 × 900 view; the far corner of the last rectangle, whose position is free,
// follows the pointer. The counters give each part's mean per frame.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/input/drags.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
using Clock = std::chrono::steady_clock;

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

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_DragFrame(benchmark::State& state) {
  platform::FakeFrameDriver driver(1600.0f, 900.0f);
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  app.sketch_session = session_of(static_cast<int>(state.range(0)));
  SketchSession& s = *app.sketch_session;
  if (s.solve.failed)
    state.SkipWithError(s.solve.problem.value_or("").c_str());
  app.viewport = ViewportRect{0, 40, 1600, 860};
  app.view.camera = OrbitCamera{{240, 190, 0}, -1.5707964f, kPitchLimit, 900.0f, 0.5235988f};
  const Mat4 vp = camera_view_proj(app.view.camera, viewport_aspect(app.viewport));

  const auto corner = static_cast<SkId>(s.data.entities.size() - 5);
  const Vec2 start = *sk::sketch_point_pos(s.data, corner);
  const ScreenPos press = *sketch_to_screen(vp, app.viewport, s.plane, start);
  const double r = sketch_pick_radius(app, s.plane, press[0], press[1]);
  sketch_drag_begin(app, s, press, start, r);
  if (!s.tool.drag || !std::holds_alternative<drag::MovePoints>(*s.tool.drag))
    state.SkipWithError("the press did not take the corner");

  double solve = 0.0, draw = 0.0, pick = 0.0;
  double t = 0.0;
  test::LambdaApplication frame([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(0, 40));
    ImGui::SetNextWindowSize(ImVec2(1600, 820));
    ImGui::Begin("central");
    t += 0.05;
    const Vec2 c = start + Vec2{t, 0.5 * t};
    const ScreenPos cursor = sketch_to_screen(vp, app.viewport, s.plane, c).value_or(press);
    const auto t0 = Clock::now();
    sketch_drag_update(s, c);
    const auto t1 = Clock::now();
    draw_sketch(app, *ImGui::GetWindowDrawList());
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(sketch_pick_at_cursor(s, app, cursor, c, r));
    const auto t3 = Clock::now();
    solve += ms(t1 - t0);
    draw += ms(t2 - t1);
    pick += ms(t3 - t2);
    state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    ImGui::End();
  });
  for (auto _ : state)
    driver.frame(frame);
  // A solve that refused every frame would be quick and measure nothing. The dimensioned sides
  // pull on the corner a little, so it lies near the pointer, not on it.
  const Vec2 last = start + Vec2{t, 0.5 * t};
  if (sk::length(*sk::sketch_point_pos(s.data, corner) - last) > 0.01)
    state.SkipWithError("the corner did not follow the pointer");
  const auto n = static_cast<double>(state.iterations());
  state.counters["entities"] = static_cast<double>(s.data.entities.size());
  state.counters["solve_ms"] = solve / n;
  state.counters["draw_ms"] = draw / n;
  state.counters["pick_ms"] = pick / n;
}
BENCHMARK(BM_DragFrame)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app::tools::sketch

BENCHMARK_MAIN();
