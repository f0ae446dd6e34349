// The interference and centre-of-mass tools' costs: "Vypočítat" on 10 imported spheres of about
// 20,000 triangles each, three pairs of them overlapping (it blocks the frame of the click; the
// goal is 2 s), and the centre-of-mass panel of one frame with 50 bodies whose mass properties
// are cached (the goal is 1 ms).

#include <chrono>
#include <cstring>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using Clock = std::chrono::steady_clock;

// The sphere's STL moved by `dx` along X: every vertex of every triangle.
doc::FileBytes shifted(doc::FileBytes stl, float dx) {
  std::uint32_t count = 0;
  std::memcpy(&count, stl.data() + 80, 4);
  for (std::size_t i = 0; i < count; ++i)
    for (int v = 0; v < 3; ++v) {
      float x = 0;
      std::byte* at = reinterpret_cast<std::byte*>(stl.data()) + 84 + 50 * i + 12 + 12 * v;
      std::memcpy(&x, at, 4);
      x += dx;
      std::memcpy(at, &x, 4);
    }
  return stl;
}

// An App without frames whose real document holds one imported sphere (radius 10) at each X.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  Design(int rings, int segments, std::span<const float> xs) {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    doc::Document& d = *app->real_document();
    const doc::FileBytes sphere = sphere_stl(rings, segments);
    for (const float x : xs)
      if (const auto key = doc::doc_store_stl_file(d, shifted(sphere, x)))
        (void)doc_add_step(*app, "STL", doc::ImportStl{*key, doc::Unit::mm, {}});
    doc::doc_wait_recompute(d);
    refresh_doc_caches(*app);
  }
  std::size_t triangles() const {
    std::size_t n = 0;
    for (const BodyView& b : *app->caches.bodies)
      n += b.triangles.size() / 3;
    return n;
  }
};

void BM_InterferenceOf10SpheresWith3Overlaps(benchmark::State& state) {
  // Pairs 15 mm apart overlap; every other neighbour is 25 mm or more away.
  const float xs[10] = {0, 15, 40, 55, 80, 95, 120, 150, 180, 210};
  Design design(100, 100, xs);
  App& app = *design.app;
  e::InterferenceResult result;
  for (auto _ : state) {
    result = e::interference_compute(app, {});
    benchmark::DoNotOptimize(app.interference.volumes.data());
  }
  if (app.interference.volumes.size() != 3)
    state.SkipWithError("not three overlapping pairs");
  state.counters["tested"] = result.tested;
  state.counters["overlaps"] = static_cast<double>(app.interference.volumes.size());
  state.counters["triangles"] = static_cast<double>(design.triangles());
}
BENCHMARK(BM_InterferenceOf10SpheresWith3Overlaps)->Unit(benchmark::kMillisecond);

void BM_CenterOfMassPanelOf50Bodies(benchmark::State& state) {
  std::vector<float> xs;
  for (int i = 0; i < 50; ++i)
    xs.push_back(25.0f * static_cast<float>(i));
  Design design(24, 24, xs);
  App& app = *design.app;
  e::center_of_mass_command(app);
  if (!app.tool_session) {
    state.SkipWithError("the tool did not open");
    return;
  }
  ToolSession& session = *app.tool_session;
  double seconds = 0.0;
  test::LambdaApplication panel([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::BeginTable("cmd_grid", 2)) {
      const auto start = Clock::now();
      ToolPanel rows{&design.driver.fonts(), session.inputs};
      session.tool->options_ui(rows, app);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ImGui::EndTable();
    }
    ImGui::End();
  });
  design.driver.frame(panel);
  for (auto _ : state) {
    design.driver.frame(panel);
    state.SetIterationTime(seconds);
  }
  const std::vector<doc::BodyId> shown = visible_body_ids(app);
  state.counters["bodies"] = static_cast<double>(shown.size());
  state.counters["mass_rows"] = static_cast<double>(com_collect_body_rows(shown, app).size());
}
BENCHMARK(BM_CenterOfMassPanelOf50Bodies)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
