// Recompute benchmarks (not tests): a recompute of a 1000-step recipe in which nothing changed
// (reference collection, fingerprints and cache hits; target <= 20 ms), and the latency from
// setting the cancel flag to the installed reply with a step that polls it every 1 ms
// (target <= 5 ms).

#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-doc/tests/recompute/slow_evaluator.hpp"

namespace kd = kovra::doc;
namespace kt = kovra::doc::test;

static void BM_NoChangeRecompute1000(benchmark::State& state) {
  std::vector<kd::Step> steps;
  steps.push_back(kt::make_step(1, kt::sketch_kind()));
  for (kd::StepId id = 2; id <= 1000; ++id)
    steps.push_back(kt::make_step(id, id % 2 ? kt::box_kind("w + 1") : kt::extrude_kind(1, "w * 2")));
  const kd::Recipe recipe = kt::make_recipe(std::move(steps), {kt::mm_param("w", "20")});
  kt::FakeEvaluator ev;
  kd::StepCache cache;
  std::uint64_t generation = 1;
  (void)kd::recompute_steps(recipe, {}, cache, ev, generation, nullptr);
  for (auto _ : state) {
    auto out = kd::recompute_steps(recipe, {}, cache, ev, ++generation, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NoChangeRecompute1000)->Unit(benchmark::kMillisecond);

static void BM_CancelLatency(benchmark::State& state) {
  kovra::core::solid_owner_id_slot() = kovra::core::next_solid_owner_id();
  auto cfg = std::make_shared<kt::SlowConfig>();
  cfg->delay_ms = 60'000;
  kd::Document doc(std::make_unique<kt::SlowEvaluator>(std::make_unique<kt::FakeEvaluator>(), cfg));
  doc.recipe = kt::make_recipe({kt::make_step(1, kt::box_kind("1"))});
  doc.recompute_hook = std::make_shared<const kd::RecomputeHook>([] {});
  kd::RecomputeJobSlot slot;
  for (auto _ : state) {
    state.PauseTiming();
    doc.recipe.steps[0].kind = kt::box_kind(std::to_string(state.iterations() + 2)); // never cached
    kd::start_background_recompute(doc, slot);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    kd::recompute_cancel_and_wait(doc, slot);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
