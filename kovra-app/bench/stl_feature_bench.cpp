// The mesh feature tool on an imported box of 40 mm whose faces are grids, 99 372 triangles in
// all: a through hole down its middle, built and evaluated as a step, beside the bare mesh
// difference of the same block and the hole's cylinder triangulated as the view triangulates exact
// bodies, 0.05 mm, the step's tolerance here (the goal: at most 1.05 times it); and the tool's
// build of a frame without a new pick, its face group cached (the goal: below 2 ms).

#include <array>
#include <chrono>
#include <numbers>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/stl/feature.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;
using Clock = std::chrono::steady_clock;

// A cube of `size` from the origin, each face a grid of n × n squares of two triangles, as binary
// STL, the triangles facing out.
doc::FileBytes gridded_box_stl(int n, float size) {
  std::vector<std::array<std::array<float, 3>, 3>> triangles;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const auto at = [&](int i, int j) {
        std::array<float, 3> p{};
        p[axis] = side * size;
        p[a] = size * static_cast<float>(i) / static_cast<float>(n);
        p[b] = size * static_cast<float>(j) / static_cast<float>(n);
        return p;
      };
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const auto p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
          // (a, b, axis) is right-handed: counter-clockwise in (a, b) faces +axis.
          if (side == 1) {
            triangles.push_back({p00, p10, p11});
            triangles.push_back({p00, p11, p01});
          } else {
            triangles.push_back({p00, p11, p10});
            triangles.push_back({p00, p01, p11});
          }
        }
    }
  return binary_stl(triangles);
}

struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::BodyId block;
  SelectionItem top;
  Design() {
    auto ctx = driver.creation_context();
    // Not started up by frames: every recompute runs inside the call that starts it.
    app = std::make_unique<App>(ctx, StartupArgs{});
    doc::Document& d = *app->real_document();
    const auto key = doc::doc_store_stl_file(d, gridded_box_stl(91, 40));
    const auto step = doc_add_step(*app, "STL", doc::ImportStl{*key, doc::Unit::mm, {}});
    doc::doc_wait_recompute(d);
    refresh_doc_caches(*app);
    block = doc::BodyId{step.value_or(0), 0};
    top = doc_face_by_normal(*app, block.step, 0, {0, 0, 1}, true, 40);
  }
};

void BM_ThroughHoleStep(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  if (design.top.kind != kSelectionFace) {
    state.SkipWithError("no flat top face");
    return;
  }
  auto slots = s::stl_feature_slots(s::FeatureKind::hole);
  slots[0].picks = {design.top};
  auto tool = s::stl_feature_tool_new(s::FeatureKind::hole);
  tool->through = true;
  tool->diameter.text = "4 mm";
  tool->tolerance.text = "0.05 mm";
  doc::Document& d = *app.real_document();
  // The import's result stays cached; the hole's is dropped after each run.
  std::set<std::uint64_t> imports;
  for (const auto& [key, entry] : d.step_cache)
    imports.insert(key);
  std::optional<std::uint64_t> step;
  for (auto _ : state) {
    const auto start = Clock::now();
    const ToolOutcome out = tool->build(slots, app);
    const auto* made = std::get_if<ToolNewStep>(&out);
    if (!made) {
      state.SkipWithError("the build failed");
      break;
    }
    step = doc_add_step(app, made->label, made->kind);
    doc::doc_wait_recompute(d);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.PauseTiming();
    if (!step || doc::doc_step_status(d, *step).kind != doc::StepStatus::Kind::Done)
      state.SkipWithError("the step failed");
    (void)doc::doc_undo(d);
    doc::doc_wait_recompute(d);
    std::erase_if(d.step_cache, [&](const auto& e) { return !imports.contains(e.first); });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThroughHoleStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The block minus a cylinder of 4 mm through its middle, triangulated as the hole's is and placed
// as a through hole's tool is: from the face it starts on to 1 mm beyond the block (the cap in the
// face makes the boolean slower).
void BM_BareHoleDifference(benchmark::State& state) {
  Design design;
  const auto block = s::stl_body_mesh(*design.app, design.block);
  const doc::BodyId bore{doc_add_step(*design.app, "Válec",
                                      [] {
                                        doc::Primitive p;
                                        p.shape = doc::PrimCylinder{"4 mm", "41 mm"};
                                        p.plane = doc::PlaneRef{doc::OriginPlane::xy};
                                        p.offset = {"20 mm", "20 mm", "-1 mm"};
                                        p.operation = doc::Operation::new_body;
                                        return doc::StepKind{p};
                                      }())
                             .value_or(0),
                         0};
  doc::doc_wait_recompute(*design.app->real_document());
  refresh_doc_caches(*design.app);
  const auto cylinder = s::stl_body_mesh(*design.app, bore);
  if (!block || !cylinder) {
    state.SkipWithError("no meshes");
    return;
  }
  (void)mesh::mesh_difference(*block, *cylinder); // checks both operands once, untimed
  for (auto _ : state) {
    auto r = mesh::mesh_difference(*block, *cylinder);
    if (!r)
      state.SkipWithError("the difference failed");
    benchmark::DoNotOptimize(r);
  }
  state.counters["tool_triangles"] = static_cast<double>(mesh::mesh_triangle_count(*cylinder));
}
BENCHMARK(BM_BareHoleDifference)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HoleBuildFrame(benchmark::State& state) {
  Design design;
  auto slots = s::stl_feature_slots(s::FeatureKind::hole);
  slots[0].picks = {design.top};
  auto tool = s::stl_feature_tool_new(s::FeatureKind::hole);
  for (auto _ : state) {
    auto out = tool->build(slots, *design.app);
    auto handles = tool->handles(slots, *design.app);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(handles);
  }
  state.counters["face_groups"] = static_cast<double>(tool->face_group_lookups);
}
BENCHMARK(BM_HoleBuildFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
