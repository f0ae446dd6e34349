// The mesh tools' costs on two imported spheres of about 100 000 triangles each, the second one's
// centre at (5, 3, 2): a cut's build and preview hand-over until the view's body list shows the
// new result, beside the bare mesh difference of the same two meshes that the cut's evaluation
// runs (the goal: at most 1.1 times it; the shell's deliberate wait for quiet after a slow
// preview is skipped on the clock), apart and in turn in one process; and a frame of the region tool while
// its handle is dragged (the goal: below 16 ms), with the first frame at a new plane position beside it.

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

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

// The cut tool on the two spheres, its preview running: each hand_over() gives the tool a new
// payload and takes the frames until the view's body list shows the new result.
struct CutPreview {
  Design design;
  App& app = *design.app;
  doc::Document& d = *app.real_document();
  std::set<std::uint64_t> imports;
  platform::FrameContext frame;

  // `beside`: the preview's stored form left to a save (the document's packer); else made before
  // the recompute's reply, as before there was one.
  explicit CutPreview(bool beside) {
    if (!beside)
      d.packer.reset();
    auto slots = s::stl_cut_slots();
    slots[s::kCutBodySlot].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.a.step, 0), 0}};
    slots[s::kCutShapeSlot].picks = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.b.step, 0), 0}};
    for (const auto& [key, entry] : d.step_cache)
      imports.insert(key);
    auto tool = std::make_unique<s::StlCutTool>();
    tool->mode = doc::StlCutMode::remove_inside;
    start_tool(app, std::move(tool), std::move(slots));
    frame.repaint = app.repaint;
    step();
    for (int i = 0; i < 200 && !d.preview_step; ++i)
      step();
  }
  // The shell waits a moment of quiet before it hands a new outcome over after a slow preview,
  // so that typing does not start one long boolean per key; the clock skips that wait, which is
  // no work.
  void step() {
    design.driver.advance(1.0);
    ToolSession session = std::move(*app.tool_session);
    app.tool_session.reset();
    live_preview_step(app, frame, std::move(session), false, false, false);
  }
  // Seconds until the body list changed, or none when it never did.
  std::optional<double> hand_over() {
    // Keeping the shape or not: a new payload each time, so each hand-over evaluates the cut.
    auto* cut = dynamic_cast<s::StlCutTool*>(app.tool_session->tool.get());
    cut->keep_tool = !cut->keep_tool;
    // The imports' results stay cached; the cut's are dropped, or the two payloads taken in turn
    // would come from the step cache after the first two.
    std::erase_if(d.step_cache, [&](const auto& e) { return !imports.contains(e.first); });
    const auto shown = app.caches.bodies;
    const auto start = Clock::now();
    for (int i = 0; i < 200 && app.caches.bodies == shown; ++i)
      step();
    if (app.caches.bodies == shown)
      return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  [[nodiscard]] bool done() const {
    return d.preview_step && doc::doc_step_status(d, *d.preview_step).kind == doc::StepStatus::Kind::Done;
  }
};

void BM_CutBuildAndPreviewHandOver(benchmark::State& state) {
  const bool beside = state.range(0) != 0;
  state.SetLabel(beside ? "form left to a save" : "form made before the reply");
  CutPreview cut(beside);
  for (auto _ : state) {
    const auto took = cut.hand_over();
    if (!took) {
      state.SkipWithError("the preview did not reach the body list");
      break;
    }
    state.SetIterationTime(*took);
  }
  state.counters["status_done"] = cut.done();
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

// The hand-over and the bare difference in turn in one process, so that both meet the same
// machine: the medians of each and of the pairs' ratios (the goal: ratio at most 1.1).
void BM_CutHandOverAgainstBareInTurn(benchmark::State& state) {
  CutPreview cut(true);
  const auto ma = s::stl_body_mesh(cut.app, cut.design.a);
  const auto mb = s::stl_body_mesh(cut.app, cut.design.b);
  if (!ma || !mb) {
    state.SkipWithError("no meshes");
    return;
  }
  (void)mesh::mesh_difference(*ma, *mb);
  std::vector<double> hand_overs, bares, ratios;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = mesh::mesh_difference(*ma, *mb);
    const double bare = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(r);
    const auto took = cut.hand_over();
    if (!r || !took) {
      state.SkipWithError("the difference or the preview failed");
      break;
    }
    bares.push_back(bare);
    hand_overs.push_back(*took);
    ratios.push_back(*took / bare);
    state.SetIterationTime(*took + bare);
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty())
      return 0.0;
    std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
    return v[v.size() / 2];
  };
  state.counters["hand_over_ms"] = 1e3 * median(hand_overs);
  state.counters["bare_ms"] = 1e3 * median(bares);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_CutHandOverAgainstBareInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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
