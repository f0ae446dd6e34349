// The fillet tool's costs: a new radius typed into a fillet of 4 edges of a body of over 100
// faces, from the frame whose text changed until the view's body list shows the new preview;
// and the tool's build with 10 sets of 50 edges each (the goal is 1 ms).

#include <chrono>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using Clock = std::chrono::steady_clock;

// Every sketch here lies on the xy plane, so a plate and the holes drawn for it share one origin
// and their extrusions start at the same level.
doc::Sketch sketch_of(const sketch::SketchData& data) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Only profile, direction, distance, taper and offset are filled in; a caller that wants a cut
// sets the operation and its target bodies afterwards. The empty list beside the sketch names no
// single region, which lets holed_plate drill its whole array of circles with one step.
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

// A 60-sided plate 20 mm thick with a grid × grid array of round holes cut through it: 62 + grid²
// faces, 180 + 3 · grid² edges.
const doc::BodyEntry* holed_plate(App& app, int grid) {
  sketch::SketchData plate;
  (void)sketch::sketch_add_polygon(plate, {0, 0}, {80, 0}, 60);
  const doc::StepId s = doc_add_step(app, "Náčrt", sketch_of(plate)).value_or(0);
  const doc::StepId body = doc_add_step(app, "Vysunutí", extrusion(s, "20")).value_or(0);
  sketch::SketchData holes;
  // The hole centres span an 80 mm square around the origin, well inside the plate. With grid = 7
  // the pitch is about 11.43 and the radius about 2.86, so neighbouring holes keep half a pitch of
  // material between them and never merge into one face.
  const double pitch = 80.0 / grid;
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j)
      (void)sketch::sketch_add_circle(holes, {-40.0 + pitch * (i + 0.5), -40.0 + pitch * (j + 0.5)},
                                      pitch / 4);
  const doc::StepId holes_sketch = doc_add_step(app, "Náčrt", sketch_of(holes)).value_or(0);
  doc::Extrude drill = extrusion(holes_sketch, "20");
  // The cut is as deep as the plate is thick and starts on the same plane, so it goes right
  // through. Its target is body 0 of the plate's extrusion step.
  drill.operation = doc::Operation::cut;
  drill.targets = {doc::BodyId{body, 0}};
  (void)doc_add_step(app, "Vysunutí", drill);
  const doc::Document& d = *app.real_document();
  // A step that could not be added went on as id 0 above, so the result is judged here: null
  // unless exactly one body remains. The pointer leads into the document's own map, so the
  // benchmarks take what they need from it before they start timing.
  return d.bodies.size() == 1 ? &d.bodies.begin()->second : nullptr;
}

// The body's edges with indexes from..from+n as picks.
std::vector<SelectionItem> edges_of(const doc::BodyEntry& body, std::uint32_t from, std::uint32_t n) {
  // The range is not compared with the body's edge count; the caller has to keep from + n within
  // it.
  std::vector<SelectionItem> out;
  const std::uint64_t id = pack_body_id(body.body.key.step, static_cast<std::uint16_t>(body.body.key.index));
  for (std::uint32_t i = from; i < from + n; ++i)
    out.push_back(SelectionItem{kSelectionEdge, 0, i, id, 0});
  return out;
}

void BM_TypedRadiusOfFourEdges(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const doc::BodyEntry* body = holed_plate(*app, 7);
  if (!body || !body->body.elements) {
    state.SkipWithError("the plate is not one body");
    return;
  }
  // Grid 7 should give 62 + 49 = 111 faces. The number is taken before the tool starts, so it
  // describes the plate without the fillet.
  const std::size_t faces = body->body.elements->faces.size();
  std::vector<ToolInput> slots{e::edges_slot()};
  // Four edges apart from each other.
  for (std::uint32_t i : {0u, 40u, 80u, 120u})
    slots[0].picks.push_back(edges_of(*body, i, 1).front());
  start_tool(*app, e::edges_tool_new(false, {}), std::move(slots));
  platform::FrameContext frame;
  frame.repaint = app->repaint;
  // One frame's worth of the live preview. The session is moved out and the optional emptied,
  // because live_preview_step takes the session by value; the loop reads app->tool_session again
  // afterwards, so it relies on the session having been put back.
  auto step = [&] {
    ToolSession session = std::move(*app->tool_session);
    app->tool_session.reset();
    live_preview_step(*app, frame, std::move(session), false, false, false);
  };
  // The first preview is made outside the timing, so the loop measures a changed radius and not
  // the start of the tool.
  step();
  // The index is raised before it is used, so the passes type "1,5", "1", "1,5" and so on: the
  // text differs from the previous pass each time and the preview cannot be skipped as unchanged.
  const std::string radii[2] = {"1", "1,5"};
  int n = 0;
  for (auto _ : state) {
    auto* tool = dynamic_cast<e::EdgesTool*>(app->tool_session->tool.get());
    tool->sets[0].value.text = radii[++n % 2];
    // Holding the old list keeps its memory in use, so a new list cannot get the same address and
    // the pointer comparison below is reliable.
    const auto shown = app->caches.bodies;
    const auto start = Clock::now();
    step();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (app->caches.bodies == shown)
      state.SkipWithError("the preview did not reach the body list");
  }
  state.counters["faces"] = static_cast<double>(faces);
  // Reads 1 when the preview step ended in an error, which tells a failed fillet from a quick one.
  state.counters["status_error"] =
      doc::doc_step_status(*app->real_document(), *app->real_document()->preview_step).kind ==
      doc::StepStatus::Kind::Error;
}
BENCHMARK(BM_TypedRadiusOfFourEdges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BuildTenSetsOfFiftyEdges(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  const doc::BodyEntry* body = holed_plate(*app, 12);
  // Ten sets of 50 need edge indexes 0 to 499. Grid 12 should give 180 + 3 · 144 = 612 edges.
  if (!body || !body->body.elements || body->body.elements->edges.size() < 500) {
    state.SkipWithError("the plate has too few edges");
    return;
  }
  std::vector<e::EdgeSet> sets;
  for (std::uint32_t i = 0; i < 10; ++i) {
    e::EdgeSet set = e::new_edge_set(false);
    // Set i takes edges 50 · i to 50 · i + 49, so no edge belongs to two sets.
    set.picks = edges_of(*body, 50 * i, 50);
    sets.push_back(std::move(set));
  }
  auto tool = e::edges_tool_new(false, std::move(sets));
  std::vector<ToolInput> slots{e::edges_slot()};
  // The first set's picks move into the input slot and leave that set empty, while the other nine
  // keep theirs in the tool; the build thus still sees 500 edges, none of them twice.
  slots[0].picks = std::exchange(tool->sets[0].picks, {});
  for (auto _ : state) {
    ToolOutcome out = e::edges_build(*tool, slots, *app);
    if (!std::holds_alternative<ToolNewStep>(out))
      state.SkipWithError("the build failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BuildTenSetsOfFiftyEdges)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
