// A 200 × 200 × 10 plate with 400 through holes on a 10 mm grid: made by a rectangular feature
// pattern (20 × 20) of one hole, and by one hole step with 400 points.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace {

using namespace kovra;

// Times the same 400 holes made two ways, each by evaluating a single step directly, without a
// document around it. A StepInputs holds the step and what it reads; bodies and earlier outputs
// have to be added before run() builds a context and dispatches the step. The pattern case first
// runs a one-hole step outside the timing and feeds its output and drilled body to the pattern
// step, while the other case gives all the points to one hole step. Both start from the same
// plate, so their figures can be compared.
constexpr doc::StepId kPlate = 1;
constexpr doc::StepId kHole = 2;
constexpr doc::StepId kPattern = 3;
constexpr int kGrid = 20;

struct StepInputs {
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  std::set<doc::StepId> steps;
  std::set<doc::BodyId> inputs;
  StepInputs(doc::StepId id, doc::StepKind kind) {
    step.id = id;
    step.name = "Krok";
    step.kind = std::move(kind);
  }
  void add_input(doc::CBody body, doc::StepId from) {
    inputs.insert(body.key);
    // The key is copied out first because the arguments of the call below are evaluated in no
    // fixed order, and one of them moves the body.
    const doc::BodyId key = body.key;
    bodies.insert_or_assign(key, doc::BodyEntry{std::move(body), from, 0});
  }
  doc::EvalContext ctx() const {
    return doc::EvalContext{step, params, outputs, bodies, files, steps, inputs, {}, nullptr};
  }
  eval::StepOutcome run() const {
    return eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{0.05, nullptr}, ctx());
  }
};

doc::CBody plate_body() {
  auto plate = occt::shape_make_box(200, 200, 10);
  auto body =
      eval::new_exact_body_from_shape(0.05, std::move(*plate), doc::BodyId{kPlate, 0}, "Deska", nullptr);
  return std::move(*body);
}

doc::Hole hole_at(const std::vector<std::array<double, 2>>& points) {
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  for (const auto& p : points)
    h.points.push_back(doc::ExprVec3{std::to_string(p[0]), std::to_string(p[1]), "10"});
  h.kind = doc::HoleSimple{};
  h.diameter = "4";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {doc::BodyId{kPlate, 0}};
  return h;
}

doc::PatternDir grid_dir(doc::OriginAxis axis) {
  doc::PatternDir d;
  d.axis = axis;
  // Counts are given as text, so 20 becomes "20"; with 10 between neighbours, the instances of a
  // hole at 5 run up to 5 + 19 × 10 = 195.
  d.count = std::to_string(kGrid);
  d.distance = "10";
  d.distribution = doc::PatternDistribution::spacing;
  return d;
}

void BM_FeaturePattern20x20HolesJoin(benchmark::State& state) {
  StepInputs hole{kHole, doc::StepKind{hole_at({{5, 5}})}};
  hole.add_input(plate_body(), kPlate);
  auto drilled = hole.run();
  if (!drilled) {
    state.SkipWithError(drilled.error().c_str());
    return;
  }
  doc::Pattern p;
  p.objects = std::vector<doc::StepRef>{{kHole}};
  p.kind = doc::PatternRectangular{grid_dir(doc::OriginAxis::x), grid_dir(doc::OriginAxis::y)};
  p.join = true;
  p.targets = {doc::BodyId{kPlate, 0}};
  StepInputs pattern{kPattern, doc::StepKind{p}};
  // The pattern refers to the hole step by id, so the output is filed under that id and the id is
  // listed among the steps.
  pattern.outputs[kHole] = *drilled;
  pattern.steps.insert(kHole);
  pattern.add_input((*drilled)->bodies.at(0), kHole);
  for (auto _ : state) {
    auto r = pattern.run();
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FeaturePattern20x20HolesJoin)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_HoleStep400Points(benchmark::State& state) {
  std::vector<std::array<double, 2>> points;
  // Row by row from (5, 5) to (195, 195), the same places the pattern reaches from its one hole.
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i)
      points.push_back({5.0 + 10 * i, 5.0 + 10 * j});
  StepInputs hole{kHole, doc::StepKind{hole_at(points)}};
  hole.add_input(plate_body(), kPlate);
  for (auto _ : state) {
    auto r = hole.run();
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HoleStep400Points)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
