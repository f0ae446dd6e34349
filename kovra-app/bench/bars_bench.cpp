// The CPU time of one whole-window frame of the App with every bar drawn over the full command
// table, with the largest tool bar category's menu open (its goal is below 2 ms) and, to compare,
// with no menu open.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/support/draw_data.hpp"

namespace kovra::app {
namespace {

void frame_with_bars(benchmark::State& state, const char* open_caption) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  driver.frame(app);
  if (open_caption) {
    const auto caption = test::find_text(open_caption);
    if (!caption) {
      state.SkipWithError("no caption to click");
      return;
    }
    driver.move_pointer(caption->rect.centre().x, caption->rect.centre().y);
    driver.frame(app);
    driver.set_button(0, true);
    driver.frame(app);
    driver.set_button(0, false);
    driver.frame(app);
    driver.frame(app);
    // The pointer rests over the menu's first entry, as while a user reads it.
    driver.move_pointer(caption->rect.centre().x + 20, caption->rect.max.y + 20);
  }
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(app);
  }
  if (open_caption && ImGui::GetCurrentContext()->OpenPopupStack.Size != 1)
    state.SkipWithError("the menu closed");
  state.counters["commands"] = static_cast<double>(app.commands->commands.size());
}

void BM_FrameWithCategoryMenuOpen(benchmark::State& s) {
  frame_with_bars(s, "KONSTRUKCE");
}
void BM_FrameWithBarsOnly(benchmark::State& s) {
  frame_with_bars(s, nullptr);
}
BENCHMARK(BM_FrameWithCategoryMenuOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithBarsOnly)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
