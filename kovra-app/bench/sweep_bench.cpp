// The path tools' costs: the build of the sweep, loft and pipe tools with 50 picked path edges
// (the goal is 1 ms per frame), and a sweep's twist typed anew until the view's body list shows
// the new preview.

#include <chrono>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/loft.hpp"
#include "kovra-app/src/tools/model/pipe.hpp"
#include "kovra-app/src/tools/model/sweep.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Clock = std::chrono::steady_clock;

// Goes through the JSON form because the step stores its sketch data as `doc::SketchJson`, not as
// `SketchData`. Callers that name no plane get XY.
doc::Sketch sketch_of(const sketch::SketchData& data, doc::OriginPlane plane = doc::OriginPlane::xy) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{plane};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

// An id stays 0 when its step could not be added, since `design()` falls back to 0 for each of
// them.
struct Design {
  doc::StepId square = 0, square_far = 0, line = 0;
  std::vector<SelectionItem> edges; // 50 edges of a 60-sided prism
};

// A 10 × 10 square on XY, another at x = 100, a 50 mm line up the z axis and a 60-sided prism
// 20 mm high beside them.
Design design(App& app) {
  Design out;
  // The near square spans x 5 to 15, so the line up the z axis runs beside the profile and does
  // not pierce it.
  sketch::SketchData square, far, line, polygon;
  (void)sketch::sketch_add_rect_lines(square, {5, -5}, {15, 5});
  (void)sketch::sketch_add_rect_lines(far, {95, -5}, {105, 5});
  (void)sketch::sketch_add_line_points(line, {0, 0}, {0, 50});
  (void)sketch::sketch_add_polygon(polygon, {200, 0}, {280, 0}, 60);
  out.square = doc_add_step(app, "Náčrt", sketch_of(square)).value_or(0);
  out.square_far = doc_add_step(app, "Náčrt", sketch_of(far)).value_or(0);
  // Drawn on XZ so that the sketch's second coordinate, 0 to 50, becomes height; on XY the path
  // would lie flat in the profile's own plane.
  out.line = doc_add_step(app, "Náčrt", sketch_of(line, doc::OriginPlane::xz)).value_or(0);
  const doc::StepId p = doc_add_step(app, "Náčrt", sketch_of(polygon)).value_or(0);
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{p}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{"20"};
  e.taper = "0";
  e.start_offset = "0";
  const doc::StepId prism = doc_add_step(app, "Vysunutí", e).value_or(0);
  // A 60-sided prism has 180 edges (60 at the bottom, 60 at the top, 60 upright), so indices 0 to
  // 49 all exist.
  for (std::uint32_t i = 0; i < 50; ++i)
    out.edges.push_back(SelectionItem{kSelectionEdge, 0, i, pack_body_id(prism, 0), 0});
  return out;
}

// A region pick carries the sketch's step id as it is, while an edge pick carries a packed body
// id. Index 0 is enough here, as each square encloses a single region.
SelectionItem region(doc::StepId sketch) {
  return SelectionItem{kSelectionRegion, 0, 0, sketch, 0};
}

// Tool, slots and app are all const here, so each pass repeats the same build on the same input
// and no recompute is timed.
template <class Tool>
void build_loop(benchmark::State& state, const Tool& tool, std::span<const ToolInput> slots, const App& app) {
  for (auto _ : state) {
    ToolOutcome out = tool.build(slots, app);
    if (!std::holds_alternative<ToolNewStep>(out))
      state.SkipWithError("the build failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_SweepBuildFiftyPathEdges(benchmark::State& state) {
  // Declared before the app, so it is destroyed after the app that was made from its context.
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const Design d = design(*app);
  auto slots = m::sweep_slots();
  slots[m::kSweepProfileSlot].picks = {region(d.square)};
  slots[m::kSweepPathSlot].picks = d.edges;
  build_loop(state, m::SweepTool{}, slots, *app);
}
BENCHMARK(BM_SweepBuildFiftyPathEdges)->Unit(benchmark::kMicrosecond);

void BM_LoftBuildFiftyCentreLineEdges(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const Design d = design(*app);
  auto slots = m::loft_slots();
  slots[m::kLoftSectionSlot].picks = {region(d.square), region(d.square_far)};
  slots[m::kLoftCenterlineSlot].picks = d.edges;
  // Unlike the sweep, the loft needs its tool changed before the loop: the flag is set to go with
  // the picks in the centre-line slot.
  m::LoftTool tool;
  tool.centerline = true;
  build_loop(state, tool, slots, *app);
}
BENCHMARK(BM_LoftBuildFiftyCentreLineEdges)->Unit(benchmark::kMicrosecond);

void BM_PipeBuildFiftyPathEdges(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const Design d = design(*app);
  auto slots = m::pipe_slots();
  // The pipe gets a path only; neither of the squares is picked.
  slots[m::kPipePathSlot].picks = d.edges;
  build_loop(state, m::new_pipe_tool_state(), slots, *app);
}
BENCHMARK(BM_PipeBuildFiftyPathEdges)->Unit(benchmark::kMicrosecond);

void BM_TypedTwistUntilPreview(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const Design d = design(*app);
  auto slots = m::sweep_slots();
  slots[m::kSweepProfileSlot].picks = {region(d.square)};
  slots[m::kSweepPathSlot].picks = {SelectionItem{kSelectionSketch, 0, 0, d.line, 0}};
  start_tool(*app, std::make_unique<m::SweepTool>(), std::move(slots));
  platform::FrameContext frame;
  frame.repaint = app->repaint;
  // One frame of the preview. The session is moved out and the app's slot emptied before the call,
  // which takes the session by value; the next step reads `tool_session` again, so it relies on
  // the call having put it back.
  auto step = [&] {
    ToolSession session = std::move(*app->tool_session);
    app->tool_session.reset();
    live_preview_step(*app, frame, std::move(session), false, false, false);
  };
  // The first preview is made untimed, so the loop measures only a changed twist on a running
  // tool.
  step();
  // Two texts in turn make every pass a real change: n = 1 types "22,5 deg", n = 2 types "10 deg",
  // and so on.
  const std::string twists[2] = {"10 deg", "22,5 deg"};
  int n = 0;
  for (auto _ : state) {
    auto* tool = dynamic_cast<m::SweepTool*>(app->tool_session->tool.get());
    tool->twist.text = twists[++n % 2];
    // Taken before the clock starts; the pass ends once the app's list no longer equals it, or
    // after 200 frames.
    const auto shown = app->caches.bodies;
    const auto start = Clock::now();
    // The throttle holds a new outcome back only after a slow recompute: frames until it shows.
    for (int i = 0; i < 200 && app->caches.bodies == shown; ++i)
      step();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (app->caches.bodies == shown)
      state.SkipWithError("the preview did not reach the body list");
  }
  // A changed body list alone does not prove the right result, so the counters check the previewed
  // step itself. `n` still selects the last typed text: after 20 passes that is `twists[0]`, "10
  // deg". With no preview step both pointers are null and both counters read 0.
  const doc::Document& doc = *app->real_document();
  const doc::Step* previewed = doc.preview_step ? doc::recipe_step_by_id(doc, *doc.preview_step) : nullptr;
  const auto* sweep = previewed ? std::get_if<doc::Sweep>(&previewed->kind) : nullptr;
  state.counters["twist_shown"] = sweep && sweep->twist.text == twists[n % 2];
  state.counters["status_done"] =
      previewed && doc::doc_step_status(doc, previewed->id).kind == doc::StepStatus::Kind::Done;
}
// Manual time makes the benchmark report the seconds set in each pass, which leave out the tool
// lookup and the typing.
BENCHMARK(BM_TypedTwistUntilPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
