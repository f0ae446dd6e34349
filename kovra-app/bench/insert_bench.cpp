// The insert drawing tool on a large drawing (about 5 MB of SVG, 100,000 path segments): the
// build of one frame after the first, and the build of a frame whose placement changed, which
// places every curve and converts the placed curves into sketch data. The goal is under 16 ms,
// one frame.

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-sketch/bench/large_svg.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"

namespace kovra::app {
namespace {

// `changed`: every frame mirrors the drawing, so each build places and converts anew (the frame of
// a typed placement value); otherwise the placement stays and the build reuses the last one.
void BM_InsertDrawingBuild(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  const std::string text = kovra::sketch::bench::large_svg();
  auto drawing = kovra::sketch::svg_import(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!drawing) {
    state.SkipWithError(drawing.error().c_str());
    return;
  }
  tools::insert::InsertDrawingTool tool;
  tool.drawing = std::move(*drawing);
  tool.layers_on.assign(tool.drawing.layers.size(), true);
  const auto inputs = tools::insert::insert_drawing_slots();
  if (!std::holds_alternative<ToolNewStep>(tool.build(inputs, app))) {
    state.SkipWithError("the build gave no step");
    return;
  }
  for (auto _ : state) {
    if (changed)
      tool.flip_h = !tool.flip_h;
    auto out = tool.build(inputs, app);
    benchmark::DoNotOptimize(out);
  }
  state.counters["curves"] = static_cast<double>(tool.drawing.curves.size());
}
BENCHMARK(BM_InsertDrawingBuild)->Arg(0)->Arg(1)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
