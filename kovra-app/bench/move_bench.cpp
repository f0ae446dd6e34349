// The move tool while its handle is dragged: each frame writes the dragged value into the field,
// then asks for the six handles and for the transform the view draws the bodies with. The goal is
// 0.5 ms per frame for a body of 100 000 triangles; the drag itself never recomputes.

#include <cmath>
#include <numbers>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// A display mesh of a sphere of radius 10: `rings` × `segments` quads of two triangles, three
// corners of their own per triangle as exact bodies' display meshes have them.
BodyView sphere_view(int rings, int segments, std::uint64_t id) {
  BodyView v;
  v.id = id;
  auto at = [&](int r, int s) {
    const double theta = std::numbers::pi * r / rings, phi = 2 * std::numbers::pi * s / segments;
    return Vec3f{static_cast<float>(10 * std::sin(theta) * std::cos(phi)),
                 static_cast<float>(10 * std::sin(theta) * std::sin(phi)),
                 static_cast<float>(10 * std::cos(theta))};
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      for (const Vec3f& p :
           {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)}) {
        v.triangles.push_back(static_cast<std::uint32_t>(v.positions.size()));
        v.positions.push_back(p);
        v.normals.push_back(p);
      }
    }
  return v;
}

void BM_MoveHandleDragFrame(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  const std::uint64_t id = pack_body_id(7, 0);
  app.caches.pick_bodies = std::make_shared<const BodyList>(BodyList{sphere_view(250, 200, id)});
  auto tool = e::move_tool_new();
  auto slots = e::move_slots();
  slots[0].picks = {SelectionItem{kSelectionBody, 0, 0, id, 0}};
  double value = 0.0;
  for (auto _ : state) {
    value += 0.25;
    tool->set_handle_value(0, value);
    auto handles = tool->handles(slots, app);
    auto transform = tool->preview_transform(app, slots);
    benchmark::DoNotOptimize(handles);
    benchmark::DoNotOptimize(transform);
  }
  state.counters["triangles"] = static_cast<double>((*app.caches.pick_bodies)[0].triangles.size() / 3);
}
BENCHMARK(BM_MoveHandleDragFrame)->Unit(benchmark::kMillisecond);

// The same drag of a reopened move step: the handles and the preview work from the bodies as
// they were before the step, a list made once and then only looked up.
void BM_ReopenedMoveHandleDragFrame(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  const std::uint64_t id = pack_body_id(7, 0);
  app.caches.pick_bodies = std::make_shared<const BodyList>(BodyList{sphere_view(250, 200, id)});
  auto tool = e::move_tool_new();
  doc::MoveCopy stored;
  stored.bodies = {doc::BodyId{7, 0}};
  stored.transform = doc::TransformFree{{"10 mm", "0 mm", "0 mm"}, {"0 deg", "0 deg", "0 deg"}};
  tool->editing = std::pair{std::uint64_t{8}, doc::StepKind{stored}};
  auto slots = e::move_slots();
  slots[0].picks = {SelectionItem{kSelectionBody, 0, 0, id, 0}};
  double value = 0.0;
  for (auto _ : state) {
    value += 0.25;
    tool->set_handle_value(0, value);
    auto handles = tool->handles(slots, app);
    auto transform = tool->preview_transform(app, slots);
    auto base = tool->transform_base(app);
    benchmark::DoNotOptimize(handles);
    benchmark::DoNotOptimize(transform);
    benchmark::DoNotOptimize(base);
  }
}
BENCHMARK(BM_ReopenedMoveHandleDragFrame)->Unit(benchmark::kMillisecond);

// The first frame after the picks or the body list changed: the box is measured again.
void BM_MoveHandleBoxAfterAChange(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  const std::uint64_t id = pack_body_id(7, 0);
  app.caches.pick_bodies = std::make_shared<const BodyList>(BodyList{sphere_view(250, 200, id)});
  auto slots = e::move_slots();
  slots[0].picks = {SelectionItem{kSelectionBody, 0, 0, id, 0}};
  for (auto _ : state) {
    auto tool = e::move_tool_new();
    auto handles = tool->handles(slots, app);
    auto transform = tool->preview_transform(app, slots);
    benchmark::DoNotOptimize(handles);
    benchmark::DoNotOptimize(transform);
  }
}
BENCHMARK(BM_MoveHandleBoxAfterAChange)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
