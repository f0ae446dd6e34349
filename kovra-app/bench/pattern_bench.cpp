// The pattern tool's costs on a plate with one hole feature repeated round a circle: a new count
// typed (99 ↔ 100 instances), from the frame whose text changed until the view's body list shows
// the new preview (the recompute and the hand-over; a preview that took over 0.25 s last time
// also waits until the text has stayed unchanged for 0.35 s); and, with 100 instances shown, the tool's click
// points and panel rows of one frame (the goal is 1 ms).

#include <chrono>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Clock = std::chrono::steady_clock;

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

// A 100 × 100 × 10 plate centred on the origin with one Ø1 through hole at x = 30; the tool's
// session: that hole's feature, round Z, 100 instances, previewed.
struct Plate {
  std::unique_ptr<App> app;
  doc::StepId hole = 0;
};

Plate plate_with_pattern(platform::FakeFrameDriver& driver) {
  Plate out;
  out.app = new_app(driver);
  App& app = *out.app;
  sketch::SketchData rect;
  (void)sketch::sketch_add_rect_lines(rect, {-50, -50}, {50, 50});
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(rect));
  const doc::StepId sketch = doc_add_step(app, "Náčrt", s).value_or(0);
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{"10"};
  e.taper = "0";
  e.start_offset = "0";
  const doc::StepId plate = doc_add_step(app, "Vysunutí", e).value_or(0);
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  h.points = {doc::ExprVec3{"30", "0", "10"}};
  h.kind = doc::HoleSimple{};
  h.diameter = "1";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {{plate, 0}};
  out.hole = doc_add_step(app, "Díra", h).value_or(0);

  std::vector<ToolInput> slots = m::pattern_slots();
  const doc::BodyEntry* body = doc::doc_body_entry(*app.real_document(), {plate, 0});
  if (body && body->body.elements) {
    const auto& faces = body->body.elements->faces;
    for (std::size_t i = 0; i < faces.size(); ++i)
      if (const auto* n = std::get_if<doc::FaceName>(&faces[i].name); n && n->origin.id == out.hole) {
        slots[0].picks.push_back(
            SelectionItem{kSelectionFace, 0, static_cast<std::uint32_t>(i), pack_body_id(plate, 0), 0});
        break;
      }
  }
  m::pattern_objects_slot_accepts(slots[0], ui::ObjectTypeChoice::features);
  auto tool = std::make_unique<m::PatternTool>();
  tool->object = ui::ObjectTypeChoice::features;
  tool->kind = ui::PatternKindChoice::circular;
  tool->dir1.axis = ui::PatternAxisChoice::z;
  tool->circular_count.text = "100";
  start_tool(app, std::move(tool), std::move(slots));
  return out;
}

void preview(App& app, platform::FrameContext& frame) {
  ToolSession session = std::move(*app.tool_session);
  app.tool_session.reset();
  live_preview_step(app, frame, std::move(session), false, false, false);
}

m::PatternTool& tool_of(App& app) {
  return dynamic_cast<m::PatternTool&>(*app.tool_session->tool);
}

void BM_TypedCountOfAHoleRound(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  Plate p = plate_with_pattern(driver);
  App& app = *p.app;
  platform::FrameContext frame;
  frame.repaint = app.repaint;
  preview(app, frame);
  doc::doc_wait_recompute(*app.real_document());
  refresh_doc_caches(app);
  if (const ToolOutcome out = app.tool_session->tool->build(app.tool_session->inputs, app);
      const auto* error = std::get_if<ToolError>(&out)) {
    state.SkipWithError(error->text.c_str());
    return;
  }
  const std::string counts[2] = {"99", "100"};
  int n = 0;
  for (auto _ : state) {
    tool_of(app).circular_count.text = counts[++n % 2];
    // The hand-over itself: after a slow recompute the live preview would first wait for the
    // text to stay unchanged for a while, which is the user's typing time, not this cost.
    app.tool_session->preview_secs = 0.0;
    const auto shown = app.caches.bodies;
    const auto start = Clock::now();
    preview(app, frame);
    // A recompute over 150 ms goes on in the background; the frame after it ends shows it.
    doc::doc_wait_recompute(*app.real_document());
    refresh_doc_caches(app);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (app.caches.bodies == shown)
      state.SkipWithError("the preview did not reach the body list");
  }
  const doc::Document& d = *app.real_document();
  state.counters["status_error"] =
      d.preview_step && doc::doc_step_status(d, *d.preview_step).kind == doc::StepStatus::Kind::Error;
}
BENCHMARK(BM_TypedCountOfAHoleRound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClickPointsAndRowsOf100Instances(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  Plate p = plate_with_pattern(driver);
  App& app = *p.app;
  platform::FrameContext frame;
  frame.repaint = app.repaint;
  preview(app, frame);
  doc::doc_wait_recompute(*app.real_document());
  refresh_doc_caches(app);
  ToolSession& session = *app.tool_session;
  std::size_t points = 0;
  double seconds = 0.0;
  test::LambdaApplication panel([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::BeginTable("cmd_grid", 2)) {
      const auto start = Clock::now();
      points = session.tool->click_points(app).size();
      ToolPanel rows{&driver.fonts(), session.inputs};
      session.tool->options_ui(rows, app);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ImGui::EndTable();
    }
    ImGui::End();
  });
  driver.frame(panel);
  for (auto _ : state) {
    driver.frame(panel);
    state.SetIterationTime(seconds);
  }
  if (points != 99)
    state.SkipWithError("the preview has not 100 instances");
  state.counters["click_points"] = static_cast<double>(points);
}
BENCHMARK(BM_ClickPointsAndRowsOf100Instances)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
