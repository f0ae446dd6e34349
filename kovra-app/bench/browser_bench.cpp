// The model browser of a large assembly: 500 bodies spread over 20 components, every section
// open, drawn alone in a frame (its goal is below 2 ms, so a big tree never slows the window
// down), and one whole frame of the App over the same document.

#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

constexpr std::size_t kBodies = 500;
constexpr std::size_t kComponents = 20;

// The components and the body assignments go straight into the recipe and the bodies straight
// into the App's cached list: the browser reads those, and the frame must not wait for 500
// evaluations. Every tenth body is hidden and every fifth component sits below the one before.
std::unique_ptr<App> assembly_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app->startup_finished(); ++i)
    driver.frame(*app);
  doc::Document& d = *app->real_document();
  for (std::size_t c = 0; c < kComponents; ++c) {
    const std::optional<doc::CompId> parent = c % 5 == 4 ? std::optional<doc::CompId>(c) : std::nullopt;
    d.recipe.components.push_back(doc::Component{c + 1, fmt::format("Díl{}", c + 1), parent});
  }
  auto bodies = std::make_shared<BodyList>();
  for (std::size_t i = 0; i < kBodies; ++i) {
    const doc::StepId step = i + 1;
    BodyView v;
    v.name = fmt::format("Těleso{}", i + 1);
    v.id = pack_body_id(step, 0);
    v.visible = i % 10 == 9 ? 0 : 1;
    bodies->push_back(std::move(v));
    // A twenty-fifth of the bodies stays in the document root.
    if (i % 25 != 0)
      d.recipe.body_comp.emplace_back(doc::BodyId{step, 0}, i % kComponents + 1);
  }
  app->caches.bodies = bodies;
  return app;
}

void BM_BrowserOf500BodiesIn20Components(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = assembly_app(driver);
  test::LambdaApplication panel(
      [&](platform::FrameContext& f) { ui::browser_area(*app, f.fonts, ImVec2(0.0f, 40.0f)); });
  driver.move_pointer(100.0f, 300.0f); // over a row: its hover fill is drawn every frame
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(panel);
  }
}
BENCHMARK(BM_BrowserOf500BodiesIn20Components)->Unit(benchmark::kMicrosecond);

void BM_AppFrameWith500BodiesIn20Components(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = assembly_app(driver);
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(*app);
  }
}
BENCHMARK(BM_AppFrameWith500BodiesIn20Components)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
