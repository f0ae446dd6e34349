// Speed of the writers: the compact text of one step kind (hashed on every recompute), the
// value tree with reference collection, and a whole recipe of 5000 steps in the indented form.

#include <benchmark/benchmark.h>

#include "kovra-doc/src/write/writers.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace {

using namespace kovra::doc;

// The argument is a position in step_samples(), so inserting or reordering samples changes what is
// measured; the label shows the tag of the kind in use.
void BM_StepKindCompact(benchmark::State& state) {
  const StepKind& kind = test::step_samples()[static_cast<std::size_t>(state.range(0))].kind;
  std::string sink;
  for (auto _ : state) {
    // clear keeps the buffer, so once it has grown in the first pass, allocating it drops out of
    // the timing.
    sink.clear();
    sink.reserve(128);
    JsonTextWriter out(sink, kovra::core::JsonLayout::compact);
    write_step_kind_compact(kind, out);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetLabel(std::string(step_kind_tag(kind)));
}
// extrude, fillet, pattern, joint
BENCHMARK(BM_StepKindCompact)->Arg(1)->Arg(5)->Arg(32)->Arg(44);

void BM_StepKindCollect(benchmark::State& state) {
  const StepKind& kind = test::step_samples()[static_cast<std::size_t>(state.range(0))].kind;
  for (auto _ : state) {
    // Each pass swaps in an empty collector and keeps the previous one in outer. The swap after
    // the write puts that one back and yields what was gathered, so references do not pile up
    // between passes.
    auto outer = refs_swap_collector(CollectedRefs{});
    nlohmann::json tree = write_step_kind_value(kind);
    benchmark::DoNotOptimize(tree);
    auto got = refs_swap_collector(std::move(outer));
    benchmark::DoNotOptimize(got);
  }
  state.SetLabel(std::string(step_kind_tag(kind)));
}
BENCHMARK(BM_StepKindCollect)->Arg(1)->Arg(5)->Arg(32);

// Cycles through the samples with ids from 1; the copied kinds keep the references they had there.
Recipe recipe_of(std::size_t steps) {
  Recipe r;
  const auto& samples = test::step_samples();
  r.steps.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i)
    r.steps.push_back(
        Step{i + 1, "Krok " + std::to_string(i + 1), false, samples[i % samples.size()].kind, {}});
  r.marker = steps;
  r.next_id = steps + 1;
  return r;
}

void BM_RecipePretty5000(benchmark::State& state) {
  const Recipe recipe = recipe_of(5000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each pass, so unlike in BM_StepKindCompact its growth is timed.
    std::string sink;
    sink.reserve(128);
    JsonTextWriter out(sink, kovra::core::JsonLayout::indented);
    write_recipe_pretty(recipe, out);
    bytes = sink.size();
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RecipePretty5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
