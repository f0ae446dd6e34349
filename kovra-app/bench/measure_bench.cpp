// The measure tool with two picked mesh bodies: a whole frame of the App while the tool is open
// and nothing changes (the kept geometries, distance and masses are only formatted), and the
// first measurement of the pair (both bodies' triangles gathered, the closest distance searched).
// The argument is the number of triangles of each body.

#include <chrono>
#include <cmath>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

// Two imported spheres of about `triangles` triangles each, both picked as bodies in the running
// measure tool.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit Design(int triangles) {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    doc::Document& d = *app->real_document();
    const int side = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 2.0))));
    const auto key = doc::doc_store_stl_file(d, sphere_stl(side, side));
    std::vector<SelectionItem> bodies;
    for (int i = 0; i < 2; ++i) {
      const auto step = doc_add_step(*app, "STL", doc::ImportStl{*key, doc::Unit::mm, {}});
      doc::doc_wait_recompute(d);
      refresh_doc_caches(*app);
      bodies.push_back(SelectionItem{kSelectionBody, 0, 0, pack_body_id(step.value_or(0), 0), 0});
    }
    app->selection = bodies;
    tools::edit::measure_command(*app);
  }
  tools::edit::MeasureTool* tool() {
    return app->tool_session ? dynamic_cast<tools::edit::MeasureTool*>(app->tool_session->tool.get())
                             : nullptr;
  }
};

void BM_MeasureFrameTwoBodiesIdle(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)));
  if (!design.tool()) {
    state.SkipWithError("no measure tool");
    return;
  }
  const auto first_start = std::chrono::steady_clock::now();
  design.driver.frame(*design.app);
  const double first_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start).count();
  const std::uint64_t computed = design.tool()->computations;
  for (auto _ : state) {
    design.driver.frame(*design.app);
    design.driver.advance(1.0 / 60.0);
  }
  if (design.tool()->computations != computed || computed != 2)
    state.SkipWithError("an idle frame measured again");
  state.counters["first_frame_ms"] = first_ms;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The first measurement grows with the product of the two bodies' sizes: the larger sizes are
// left to a run that is given the time.
BENCHMARK(BM_MeasureFrameTwoBodiesIdle)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
