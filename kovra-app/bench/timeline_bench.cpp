// The timeline of a long recipe: one frame that draws only the strip of 500 steps (its goal is
// below 2 ms, so a long history never slows the window down), and one whole frame of the App
// over the same recipe.

#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

constexpr std::size_t kSteps = 500;

// The steps go straight into the recipe: the strip reads the recipe and the statuses, and the
// frame must not wait for 500 evaluations. Every seventh step has failed, the marker stands at
// 400, so all four box fills are drawn.
std::unique_ptr<App> long_recipe_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app->startup_finished(); ++i)
    driver.frame(*app);
  doc::Document& d = *app->real_document();
  for (std::size_t i = 0; i < kSteps; ++i) {
    const doc::StepId id = d.recipe.next_id++;
    d.recipe.steps.push_back(doc::Step{id,
                                       fmt::format("Náčrt{}", i + 1),
                                       i % 11 == 5,
                                       doc::Sketch{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}},
                                       {}});
    if (i % 7 == 3)
      d.step_status[id] = doc::StepStatus::error("Hrana pro zaoblení nebyla nalezena");
  }
  d.recipe.marker = 400;
  return app;
}

void BM_TimelineOf500Steps(benchmark::State& state) {
  platform::FakeFrameDriver driver(20000.0f, 200.0f);
  auto app = long_recipe_app(driver);
  test::LambdaApplication panel([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(0, 100));
    ImGui::SetNextWindowSize(ImVec2(20000, 50));
    ImGui::Begin("timeline_alone", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::timeline_nav_buttons(*app);
    ImGui::End();
  });
  driver.move_pointer(600.0f, 120.0f); // over a box: its hover text is laid out every frame
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(panel);
  }
}
BENCHMARK(BM_TimelineOf500Steps)->Unit(benchmark::kMicrosecond);

void BM_AppFrameWith500Steps(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = long_recipe_app(driver);
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(*app);
  }
}
BENCHMARK(BM_AppFrameWith500Steps)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
