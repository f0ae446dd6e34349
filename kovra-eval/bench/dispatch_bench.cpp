// What the evaluator adds to a step beyond its own routine: the cancel flag lent to the kernel
// bridge, the dispatch by kind and handing the output back. 1000 steps of a no-op kind, through
// the evaluator and by calling the routine directly; the difference per step is the overhead.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace {

using namespace kovra;

constexpr std::size_t kSteps = 1000;
constexpr std::size_t kNoopSlot = 10; // "delete"

const doc::COutPtr& empty_output() {
  static const doc::COutPtr out = std::make_shared<const doc::COut>();
  return out;
}

eval::StepOutcome noop(const eval::StepEnv&, const doc::EvalContext&, const doc::StepKind&) {
  return empty_output();
}

struct Steps {
  std::vector<doc::Step> steps;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  std::shared_ptr<doc::RecomputeProgress> progress = std::make_shared<doc::RecomputeProgress>();
  Steps() {
    steps.resize(kSteps);
    for (std::size_t i = 0; i < kSteps; ++i) {
      steps[i].id = i + 1;
      steps[i].kind = doc::DeleteBodies{};
    }
  }
  doc::EvalContext ctx(std::size_t i) const {
    return doc::EvalContext{steps[i], params, outputs, bodies, files, {}, {}, {}, progress.get()};
  }
};

void BM_EvaluatorNoopSteps(benchmark::State& state) {
  static eval::StepRoutines routines = [] {
    auto t = eval::builtin_step_routines();
    t[kNoopSlot] = &noop;
    return t;
  }();
  auto ev = eval::make_step_evaluator(0.05, eval::EvaluatorParts{&routines, nullptr});
  const Steps s;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSteps; ++i) {
      auto r = doc::evaluator_evaluate(*ev, s.ctx(i));
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_EvaluatorNoopSteps);

void BM_RoutineDirectlyNoopSteps(benchmark::State& state) {
  const Steps s;
  const eval::StepEnv env{0.05, nullptr};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSteps; ++i) {
      auto r = noop(env, s.ctx(i), s.steps[i].kind);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_RoutineDirectlyNoopSteps);

} // namespace
