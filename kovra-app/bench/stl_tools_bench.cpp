// The mesh tools' costs on two imported spheres of about 100 000 triangles each, the second one's
// centre at (5, 3, 2): a cut's build and preview hand-over until the view's body list shows the
// new result, beside the bare mesh difference of the same two meshes that the cut's evaluation
// runs (the goal: at most 1.1 times it; the shell's deliberate wait for quiet after a slow
// preview is skipped on the clock); and a frame of the region tool while its handle is
// dragged (the goal: below 16 ms), with the first frame at a new plane position beside it.

#include <chrono>
#include <set>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/stl/cut.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;
using Clock = std::chrono::steady_clock;

// 224 × 224 quads: 99 904 triangles per sphere.
constexpr int kSide = 224;

struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::BodyId a, b;
  Design() {
    auto ctx = driver.creation_context();
    // Not started up by frames: every recompute runs inside the call that starts it.
    app = std::make_unique<App>(ctx, StartupArgs{});
    doc::Document& d = *app->real_document();
    const doc::FileBytes sphere = sphere_stl(kSide, kSide);
    const auto key = doc::doc_store_stl_file(d, sphere);
    const auto other = doc::doc_store_stl_file(d, moved_stl(sphere, {5, 3, 2}));
    for (int i = 0; i < 2; ++i) {
      const auto step = doc_add_step(*app, "STL", doc::ImportStl{i == 0 ? *key : *other, doc::Unit::mm, {}});
      doc::doc_wait_recompute(d);
      refresh_doc_caches(*app);
      (i == 0 ? a : b) = doc::BodyId{step.value_or(0), 0};
    }
  }
};

// range(0) == 1: the preview's stored form left to a save (the document's packer); 0: made before
// the recompute's reply, as before there was one.
void BM_CutBuildAndPreviewHandOver(benchmark::State& state) {
  const bool beside = state.range(0) != 0;
  state.SetLabel(beside ? "form left to a save" : "form made before the reply");
  Design design;
  App& app = *design.app;
  if (!beside)
    app.real_document()->packer.reset();
  auto slots = s::stl_cut_slots();
  slots[s::kCutBodySlot].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.a.step, 0), 0}};
  slots[s::kCutShapeSlot].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.b.step, 0), 0}};
  // The imports' results stay cached; the cut's are dropped before each hand-over, or the two
  // payloads taken in turn would come from the step cache after the first two.
  doc::Document& d = *app.real_document();
  std::set<std::uint64_t> imports;
  for (const auto& [key, entry] : d.step_cache)
    imports.insert(key);
  const auto forget_cuts = [&] {
    std::erase_if(d.step_cache, [&](const auto& e) { return !imports.contains(e.first); });
  };
  auto tool = std::make_unique<s::StlCutTool>();
  tool->mode = doc::StlCutMode::remove_inside;
  start_tool(app, std::move(tool), std::move(slots));
  platform::FrameContext frame;
  frame.repaint = app.repaint;
  // The shell waits a moment of quiet before it hands a new outcome over after a slow preview,
  // so that typing does not start one long boolean per key; the clock skips that wait, which is
  // no work.
  auto step = [&] {
    design.driver.advance(1.0);
    ToolSession session = std::move(*app.tool_session);
    app.tool_session.reset();
    live_preview_step(app, frame, std::move(session), false, false, false);
  };
  step();
  for (int i = 0; i < 200 && !app.real_document()->preview_step; ++i)
    step();
  for (auto _ : state) {
    // Keeping the shape or not: a new payload each time, so each hand-over evaluates the cut.
    auto* cut = dynamic_cast<s::StlCutTool*>(app.tool_session->tool.get());
    cut->keep_tool = !cut->keep_tool;
    forget_cuts();
    const auto shown = app.caches.bodies;
    const auto start = Clock::now();
    for (int i = 0; i < 200 && app.caches.bodies == shown; ++i)
      step();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (app.caches.bodies == shown)
      state.SkipWithError("the preview did not reach the body list");
  }
  state.counters["status_done"] =
      d.preview_step && doc::doc_step_status(d, *d.preview_step).kind == doc::StepStatus::Kind::Done;
}
BENCHMARK(BM_CutBuildAndPreviewHandOver)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"beside"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The boolean alone, on the meshes the document holds (checked once by their import).
void BM_BareMeshDifference(benchmark::State& state) {
  Design design;
  const auto ma = s::stl_body_mesh(*design.app, design.a);
  const auto mb = s::stl_body_mesh(*design.app, design.b);
  if (!ma || !mb) {
    state.SkipWithError("no meshes");
    return;
  }
  (void)mesh::mesh_difference(*ma, *mb); // checks both operands once, untimed, as the cut's have been
  for (auto _ : state) {
    auto r = mesh::mesh_difference(*ma, *mb);
    if (!r)
      state.SkipWithError("the difference failed");
    benchmark::DoNotOptimize(r);
  }
  state.counters["triangles"] = static_cast<double>(mesh::mesh_triangle_count(*ma));
}
BENCHMARK(BM_BareMeshDifference)->Unit(benchmark::kMillisecond)->Iterations(10);

// A drag frame: the dragged value written, the handle asked for and the step built (the section
// centroid comes from the tool's cache).
void BM_RegionHandleDragFrame(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  auto tool = s::stl_region_tool_new(s::RegionMode::move);
  tool->position.text = "2 mm";
  auto slots = s::stl_region_slots();
  slots[0].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.a.step, 0), 0}};
  double value = 0.0;
  for (auto _ : state) {
    value += 0.25;
    tool->set_handle_value(0, value);
    auto handles = tool->handles(slots, app);
    auto out = tool->build(slots, app);
    if (handles.empty() || !std::holds_alternative<ToolNewStep>(out))
      state.SkipWithError("no handle or no step");
    benchmark::DoNotOptimize(handles);
    benchmark::DoNotOptimize(out);
  }
  state.counters["sections"] = static_cast<double>(tool->centroid_sections);
}
BENCHMARK(BM_RegionHandleDragFrame)->Unit(benchmark::kMillisecond);

// The first frame at a new plane position: the section of the mesh computed.
void BM_RegionNewPlanePosition(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  auto tool = s::stl_region_tool_new(s::RegionMode::move);
  auto slots = s::stl_region_slots();
  slots[0].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.a.step, 0), 0}};
  int n = 0;
  for (auto _ : state) {
    tool->position.text = (++n % 2) ? "2 mm" : "3 mm";
    auto handles = tool->handles(slots, app);
    if (handles.empty())
      state.SkipWithError("no handle");
    benchmark::DoNotOptimize(handles);
  }
}
BENCHMARK(BM_RegionNewPlanePosition)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
