// The extrude tool's costs: a new distance typed into an extrusion that cuts a body of over 100
// faces, until the view's body list shows the new preview; the tool's build and its panel rows
// per frame on a design of 200 steps (the goal is 1 ms together); and the profile pick cache's
// share of the cache refresh with 20 sketches (the goal is 5 ms).

#include <chrono>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Clock = std::chrono::steady_clock;

// The geometry is stored in the step as JSON, so later changes to data do not reach the sketch.
doc::Sketch sketch_of(const sketch::SketchData& data) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Draws n separate squares with 10 mm sides in a row, 10 mm apart, so that each is a region of its
// own. For example, squares(2, -40) covers x from 0 to 10 and from 20 to 30, with y from -40 to
// -30.
doc::Sketch squares(int n, double y) {
  sketch::SketchData data;
  for (int i = 0; i < n; ++i)
    (void)sketch::sketch_add_rect_lines(data, {20.0 * i, y}, {20.0 * i + 10, y + 10});
  return sketch_of(data);
}

// The distance is an expression kept as text, so both "5" and "10 mm" can be given. The operation
// and targets stay at their defaults unless the caller sets them, as the drill below does.
doc::Extrude extrusion(doc::StepId sketch, const char* distance) {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{distance};
  e.taper = "0";
  e.start_offset = "0";
  return e;
}

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

// Builds the plate through ordinary steps, then hands one more square to the extrude tool as a cut
// and times only the preview that follows each typed distance.
void BM_TypedDistanceOfACut(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  // A polygonal plate with 49 round holes cut through it, and a square cut into it by the tool.
  sketch::SketchData plate;
  (void)sketch::sketch_add_polygon(plate, {0, 0}, {80, 0}, 60);
  const doc::StepId plate_sketch = doc_add_step(*app, "Náčrt", sketch_of(plate)).value_or(0);
  const doc::StepId body = doc_add_step(*app, "Vysunutí", extrusion(plate_sketch, "20")).value_or(0);
  sketch::SketchData holes;
  // Centres run from -30 to 30 in steps of 10 with a radius of 2, which leaves 6 mm between
  // neighbouring holes. The plate should end with 62 + 49 = 111 faces.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      (void)sketch::sketch_add_circle(holes, {-30.0 + 10.0 * i, -30.0 + 10.0 * j}, 2.0);
  const doc::StepId holes_sketch = doc_add_step(*app, "Náčrt", sketch_of(holes)).value_or(0);
  doc::Extrude drill = extrusion(holes_sketch, "20");
  drill.operation = doc::Operation::cut;
  drill.targets = {doc::BodyId{body, 0}};
  (void)doc_add_step(*app, "Vysunutí", drill);
  // The square spans 0 to 10 on both axes, so its corners fall on the centres of four holes and
  // the pocket's walls run into them. The cut therefore has to deal with existing faces and not
  // just with plain material.
  const doc::StepId square = doc_add_step(*app, "Náčrt", squares(1, 0)).value_or(0);
  const doc::Document& d = *app->real_document();
  // Failed steps were carried on as id 0 above; this check stops the run when the document does
  // not end with a single body to cut.
  if (d.bodies.size() != 1) {
    state.SkipWithError("the plate is not one body");
    return;
  }
  const doc::BodyEntry& entry = d.bodies.begin()->second;
  // The face count and the body key are copied out here, before the tool starts to change the
  // document; entry is not read after that.
  const std::size_t faces = entry.body.elements ? entry.body.elements->faces.size() : 0;
  const doc::BodyId plate_body = entry.body.key;

  auto slots = m::extrude_slots();
  // Slot 0 takes the profile, as a region index with the id of its sketch step, and slot 1 the
  // body to cut, as a packed body id.
  slots[0].picks = {SelectionItem{kSelectionRegion, 0, 0, square, 0}};
  slots[1].picks = {SelectionItem{
      kSelectionBody, 0, 0, pack_body_id(plate_body.step, static_cast<std::uint16_t>(plate_body.index)), 0}};
  start_tool(*app, m::extrude_tool_new("5", doc::Operation::cut), std::move(slots));
  platform::FrameContext frame;
  frame.repaint = app->repaint;
  // The session has to leave the app before the call, since live_preview_step takes it over by
  // value, and it must be back in app->tool_session when the call returns, because the next pass
  // looks the tool up there.
  auto step = [&] {
    ToolSession session = std::move(*app->tool_session);
    app->tool_session.reset();
    live_preview_step(*app, frame, std::move(session), false, false, false);
  };
  step();
  // The tool starts with "5" and the loop then types "6", "7", "6" and so on, so each pass changes
  // the text. All these depths stay below the plate's 20 mm, so the cut remains a pocket.
  const std::string distances[2] = {"7", "6"};
  int n = 0;
  for (auto _ : state) {
    auto* tool = dynamic_cast<m::ExtrudeTool*>(app->tool_session->tool.get());
    tool->distance.text = distances[++n % 2];
    // The copy keeps the old list alive, so a different pointer after the step means that a new
    // list was really installed.
    const auto shown = app->caches.bodies;
    const auto start = Clock::now();
    step();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (app->caches.bodies == shown)
      state.SkipWithError("the preview did not reach the body list");
  }
  state.counters["faces"] = static_cast<double>(faces);
}
// Manual time leaves the lookup of the tool and the typing out of the result; the number of passes
// is fixed.
BENCHMARK(BM_TypedDistanceOfACut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The document gets 100 pairs of sketch and extrusion, 200 steps, and then the sketch that serves
// as the tool's profile.
void BM_BuildAndRowsAt200Steps(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  doc::StepId last = 0;
  for (int i = 0; i < 100; ++i) {
    last = doc_add_step(*app, "Náčrt", squares(1, 20.0 * i)).value_or(0);
    (void)doc_add_step(*app, "Vysunutí", extrusion(last, "5"));
  }
  // This row lies at y from -40 to -30, clear of the bodies, which start at y = 0. Its two squares
  // are picked below as regions 0 and 1.
  const doc::StepId profile = doc_add_step(*app, "Náčrt", squares(2, -40)).value_or(0);
  auto slots = m::extrude_slots();
  slots[0].picks = {SelectionItem{kSelectionRegion, 0, 0, profile, 0},
                    SelectionItem{kSelectionRegion, 0, 1, profile, 0}};
  start_tool(*app, m::extrude_tool_new("10 mm", doc::Operation::new_body), std::move(slots));
  // The reference stays valid because this benchmark never runs the live preview, which would move
  // the session out of the app.
  ToolSession& session = *app->tool_session;

  double seconds = 0.0;
  // The clock runs only around the rows and the build, inside the table, so the window, the
  // table's own layout and the rest of the frame are not counted. ImGui wants EndTable only after
  // a BeginTable that returned true, but End after every Begin.
  test::LambdaApplication panel([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::BeginTable("cmd_grid", 2)) {
      const auto start = Clock::now();
      ToolPanel p{&driver.fonts(), session.inputs};
      session.tool->options_ui(p, *app);
      benchmark::DoNotOptimize(session.tool->build(session.inputs, *app));
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ImGui::EndTable();
    }
    ImGui::End();
  });
  // An untimed frame first, so that the creation of the window and table does not fall into the
  // first measurement.
  driver.frame(panel);
  for (auto _ : state) {
    driver.frame(panel);
    state.SetIterationTime(seconds);
  }
  state.counters["steps"] = static_cast<double>(app->real_document()->recipe.steps.size());
}
BENCHMARK(BM_BuildAndRowsAt200Steps)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Times a direct build of the pick cache and, right after it, a whole refresh, so the two averages
// can be compared. Only the direct build counts as the benchmark's time; the refresh appears as a
// counter.
void BM_PickCacheOf20Sketches(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  for (int i = 0; i < 20; ++i)
    (void)doc_add_step(*app, "Náčrt", squares(5, 20.0 * i));
  double cache = 0.0, refresh = 0.0;
  int n = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(m::build_profile_pick_cache(*app));
    const auto b = Clock::now();
    refresh_doc_caches(*app);
    const auto c = Clock::now();
    cache += std::chrono::duration<double>(b - a).count();
    refresh += std::chrono::duration<double>(c - b).count();
    ++n;
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
  // The sums are in seconds, so 1e3 / n turns them into mean milliseconds per pass.
  state.counters["cache_ms"] = 1e3 * cache / n;
  state.counters["refresh_ms"] = 1e3 * refresh / n;
  // Read from the app's caches, not from the discarded direct build; 20 sketches of 5 squares
  // should give 100 regions.
  state.counters["regions"] = static_cast<double>(app->caches.profile_picks->regions.size());
}
BENCHMARK(BM_PickCacheOf20Sketches)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
