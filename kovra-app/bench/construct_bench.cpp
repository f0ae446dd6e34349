// The construction display items on every cache refresh: 50 evaluated construction steps (planes,
// axes and points) over a display list of 100 000 vertices, whose bounding box sizes the elements
// (the goal is 2 ms per refresh).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/construct_display.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

void BM_ConstructDisplayItems(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  for (int i = 0; i < 50; ++i) {
    const std::string distance = fmt::format("{} mm", i);
    doc::StepKind kind;
    switch (i % 3) {
    case 0:
      kind = doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {distance}}};
      break;
    case 1:
      kind = doc::ConstructAxis{
          doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xz}, doc::PlaneRef{doc::OriginPlane::yz}}};
      break;
    default:
      kind = doc::ConstructPoint{doc::PointThreePlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                       doc::PlaneRef{doc::OriginPlane::xz},
                                                       doc::PlaneRef{doc::OriginPlane::yz}}};
      break;
    }
    (void)doc_add_step(*app, "Prvek", std::move(kind));
  }
  // Ten bodies of 10 000 vertices each, spread over a 200 mm cube.
  auto bodies = std::make_shared<BodyList>();
  for (int b = 0; b < 10; ++b) {
    BodyView body;
    body.id = pack_body_id(1000 + static_cast<std::uint64_t>(b), 0);
    for (int v = 0; v < 10000; ++v) {
      const float t = static_cast<float>(v) / 10000.0f;
      body.positions.push_back({200.0f * t, 20.0f * static_cast<float>(b), 100.0f * (1.0f - t)});
    }
    bodies->push_back(std::move(body));
  }
  app->caches.bodies = bodies;
  if (tools::edit::construct_display_items(*app).size() != 50) {
    state.SkipWithError("not all 50 construction steps evaluated");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(tools::edit::construct_display_items(*app));
}
BENCHMARK(BM_ConstructDisplayItems)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
