// The measure tool with two picked mesh bodies: a whole frame of the App while the tool is open
// and nothing changes (the kept geometries, distance and masses are only formatted), and the
// first measurement of the pair (both bodies' triangles gathered, the closest distance searched).
// The arguments are the number of triangles of each body and where the second body lies: on the
// first (every vertex shared, so every pair is as near as the closest) or apart from it.

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/measure.hpp"

namespace kovra::app {
namespace {

// Two imported spheres of radius 10 with about `triangles` triangles each, the second one on the
// first or with its centre at (23, 7, 5), both picked as bodies in the running measure tool.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  Design(int triangles, bool apart) {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    doc::Document& d = *app->real_document();
    const int side = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 2.0))));
    const doc::FileBytes sphere = sphere_stl(side, side);
    const auto key = doc::doc_store_stl_file(d, sphere);
    const auto other = apart ? doc::doc_store_stl_file(d, moved_stl(sphere, {23, 7, 5})) : key;
    std::vector<SelectionItem> bodies;
    for (int i = 0; i < 2; ++i) {
      const auto step = doc_add_step(*app, "STL", doc::ImportStl{i == 0 ? *key : *other, doc::Unit::mm, {}});
      doc::doc_wait_recompute(d);
      refresh_doc_caches(*app);
      bodies.push_back(SelectionItem{kSelectionBody, 0, 0, pack_body_id(step.value_or(0), 0), 0});
    }
    app->selection = bodies;
    // The view takes in the new bodies first, so that the first frame of the tool is its own.
    for (int i = 0; i < 3; ++i)
      driver.frame(*app);
    tools::edit::measure_command(*app);
  }
  tools::edit::MeasureTool* tool() {
    return app->tool_session ? dynamic_cast<tools::edit::MeasureTool*>(app->tool_session->tool.get())
                             : nullptr;
  }
};

void BM_MeasureFrameTwoBodiesIdle(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!design.tool()) {
    state.SkipWithError("no measure tool");
    return;
  }
  const auto first_start = std::chrono::steady_clock::now();
  design.driver.frame(*design.app);
  const double first_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start).count();
  const std::uint64_t computed = design.tool()->computations;
  // The distance search alone, on the geometries the first frame kept.
  const auto& cache = design.tool()->cache;
  if (cache.size() != 2 || !cache[0].geometry || !cache[1].geometry) {
    state.SkipWithError("no kept geometries");
    return;
  }
  const auto search_start = std::chrono::steady_clock::now();
  const eval::MeasureDistance distance = eval::measure_between_picks(*cache[0].geometry, *cache[1].geometry);
  const double search_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - search_start).count();
  benchmark::DoNotOptimize(distance);
  for (auto _ : state) {
    design.driver.frame(*design.app);
    design.driver.advance(1.0 / 60.0);
  }
  if (design.tool()->computations != computed || computed != 2)
    state.SkipWithError("an idle frame measured again");
  state.counters["first_frame_ms"] = first_ms;
  state.counters["search_ms"] = search_ms;
  state.counters["distance"] = distance.distance;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// A fixed count of idle frames, so that each size's first measurement is taken once.
BENCHMARK(BM_MeasureFrameTwoBodiesIdle)
    ->ArgsProduct({{1000, 4000, 100000}, {0, 1}})
    ->ArgNames({"triangles", "apart"})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
