// The drawing of an open sketch per frame: a sketch of 1000 entities (lines, circles and arcs with
// their points) and a few texts, seen whole in a 1600 × 900 view, drawn into a window's draw list
// of the fake frame driver. Only `draw_sketch` is timed, not the frame around it. Then the layout
// alone of 400 constraint glyphs and 200 dimensions on such a sketch.

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;

// Builds the sketch both benchmarks use. Nothing is solved here; the shapes stay exactly where
// they are added.
SketchSession session_of(std::size_t entities) {
  SketchSession s;
  s.plane = core::PlaneFrame{0, 0, 0, 0, 0, 1, 1, 0, 0};
  // The size is checked only between groups of a line, a circle and an arc, so the sketch can end
  // up slightly larger than asked for; the entities counter gives the real number.
  for (int k = 0; s.data.entities.size() < entities; ++k) {
    // Twelve groups to a row, 30 apart; the integer division gives the row. Group 14 is in column
    // 2 of row 1, at (60, 30).
    const double x = 30.0 * (k % 12), y = 30.0 * (k / 12);
    (void)sk::sketch_add_line_points(s.data, {x, y}, {x + 20, y + 5});
    (void)sk::sketch_add_circle(s.data, {x + 10, y + 15}, 6);
    (void)sk::sketch_add_center_arc(s.data, {x + 20, y + 20}, {x + 25, y + 20}, {x + 20, y + 26});
  }
  // Four texts in a row below the grid, at x 0, 90, 180 and 270.
  for (int t = 0; t < 4; ++t)
    s.data.texts.push_back(sk::SkText{{90.0 * t, -20}, 8.0, 0.0, "Kovra 2026", "Arial"});
  // The outlines come from the texts, so this has to follow the loop that adds them.
  session_update_text_outlines(s);
  s.selection = {SketchItemRef{0, 3, 0}};
  return s;
}

void BM_DrawSketch(benchmark::State& state) {
  platform::FakeFrameDriver driver(1600.0f, 900.0f);
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  app.sketch_session = session_of(static_cast<std::size_t>(state.range(0)));
  app.viewport = ViewportRect{0, 40, 1600, 860};
  // The same view as the camera in BM_GlyphsAndDimensions; change both together to keep the two
  // results comparable.
  app.view.camera.target = {170, 120, 0};
  app.view.camera.yaw = -1.5707964f;
  app.view.camera.pitch = kPitchLimit;
  app.view.camera.distance = 700.0f;
  int vertices = 0;
  test::LambdaApplication frame([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(0, 40));
    ImGui::SetNextWindowSize(ImVec2(1600, 820));
    ImGui::Begin("central");
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const auto start = std::chrono::steady_clock::now();
    draw_sketch(app, painter);
    const auto end = std::chrono::steady_clock::now();
    // Set inside the frame, so each iteration must run the lambda exactly once.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Counts the whole draw list, including what ImGui::Begin put there for the window itself.
    vertices = painter.VtxBuffer.Size;
    ImGui::End();
  });
  for (auto _ : state)
    driver.frame(frame);
  state.counters["entities"] = static_cast<double>(app.sketch_session->data.entities.size());
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_DrawSketch)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Glyph placement and dimension layout of every constraint, as each frame does them.
void BM_GlyphsAndDimensions(benchmark::State& state) {
  SketchSession s = session_of(1000);
  std::vector<SkId> lines, circles;
  for (std::size_t i = 0; i < s.data.entities.size(); ++i) {
    // Ids start at 1: the entity at index 4 has id 5.
    const auto id = static_cast<SkId>(i + 1);
    if (std::holds_alternative<sk::geom::Line>(s.data.entities[i].geom))
      lines.push_back(id);
    else if (std::holds_alternative<sk::geom::Circle>(s.data.entities[i].geom))
      circles.push_back(id);
  }
  // Appends straight to the list without a solve, so the geometry does not move: a line from (0,
  // 0) to (20, 5), about 20.6 long, keeps that length under a Length of 20.
  const auto add = [&](sk::SkConstraint c) {
    s.data.constraints.push_back(sk::SkCon{std::move(c), {}, false});
  };
  // Even k joins two neighbouring lines, odd k two circles three apart: k = 5 takes circles 5 and
  // 8. This makes 200 of each kind. The remainders wrap around short lists but need both lists to
  // be non-empty.
  for (std::size_t k = 0; k < 400; ++k) {
    const SkId a = lines[k % lines.size()], b = lines[(k + 1) % lines.size()];
    if (k % 2 == 0)
      add(sk::con::Parallel{a, b});
    else
      add(sk::con::Equal{circles[k % circles.size()], circles[(k + 3) % circles.size()]});
  }
  // 100 lengths and 100 radii, which brings the list to 600 constraints.
  for (std::size_t k = 0; k < 200; ++k) {
    if (k % 2 == 0)
      add(sk::con::Length{lines[k % lines.size()], 20.0});
    else
      add(sk::con::Radius{circles[k % circles.size()], 6.0});
  }
  const OrbitCamera camera{{170, 120, 0}, -1.5707964f, kPitchLimit, 700.0f, 0.5235988f};
  const ViewportRect viewport{0, 40, 1600, 860};
  // The view does not change, so the projection and pixel size are computed once, outside the
  // timed loop.
  const SketchProjection proj = sketch_projection(camera, viewport, s.plane);
  const double px = sketch_view_pixel_size(camera, viewport, s.plane);
  std::size_t shown = 0;
  for (auto _ : state) {
    const std::vector<GlyphPlacement> glyphs = place_constraint_glyphs(s, proj);
    // Starts afresh in each iteration, so the counter reports one layout's total and not a sum
    // over the run.
    shown = glyphs.size();
    // Asks about all 600 constraints, glyph ones included; those without a dimension display are
    // passed over, and a display counts only if it has segments.
    for (std::size_t j = 0; j < s.data.constraints.size(); ++j)
      if (const auto d = dimension_display(s, j, px))
        shown += d->segments.size() > 0 ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = static_cast<double>(shown);
}
// No manual time is needed, since the loop body holds only the layout and the setup stands before
// it.
BENCHMARK(BM_GlyphsAndDimensions)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app::tools::sketch

BENCHMARK_MAIN();
