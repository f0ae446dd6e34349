// The mesh steps at scale: an STL cut and a through-all STL hole on a noisy sphere of 100 000
// triangles, each as a whole step (lookups, the boolean, parts and volumes, the new body's
// display data, sharp edges and names) next to the bare mesh boolean of the same operands, and
// the body record of the cut result alone.

#include <map>
#include <memory>
#include <set>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/bench/one_step.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/stl_noisy_sphere.hpp"
#include "kovra-features/src/create/edges.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace {

using namespace kovra;

using eval::bench::OneStep;

const mesh::MeshBody& sphere() {
  static const mesh::MeshBody body = eval::test::noisy_sphere(10, 0.02);
  return body;
}

// A box taking a corner off the sphere.
const mesh::MeshBody& corner_box() {
  static const mesh::MeshBody body = [] {
    auto box = occt::shape_make_box(15, 15, 15);
    return mesh::mesh_translate(*eval::shape_as_mesh(*box, 0.05), {2, 2, 2});
  }();
  return body;
}

void report(benchmark::State& state) {
  state.counters["triangles"] = static_cast<double>(mesh::mesh_triangle_count(sphere()));
}

void BM_StlCutStep100k(benchmark::State& state) {
  doc::StlCut cut;
  cut.body = {1, 0};
  cut.tool = {2, 0};
  OneStep s{doc::StepKind{cut}, 5};
  s.add_input(eval::update_output_bodies(1, 0, "Koule", sphere()));
  s.add_input(eval::update_output_bodies(2, 0, "Kvádr", corner_box()));
  const doc::EvalContext ctx = s.ctx();
  (void)mesh::mesh_difference(sphere(), corner_box()); // the operands' own checks, learnt once
  for (auto _ : state) {
    auto r = eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{}, ctx);
    if (!r)
      state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state);
}
BENCHMARK(BM_StlCutStep100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StlCutBareBoolean100k(benchmark::State& state) {
  (void)mesh::mesh_difference(sphere(), corner_box());
  for (auto _ : state) {
    auto r = mesh::mesh_difference(sphere(), corner_box());
    if (!r)
      state.SkipWithError("boolean failed");
    benchmark::DoNotOptimize(r);
  }
  report(state);
}
BENCHMARK(BM_StlCutBareBoolean100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// What every mesh step pays for its result beside the boolean: the body record's display mesh,
// sharp edges and face-group names of the cut sphere.
void BM_StlResultBodyRecord100k(benchmark::State& state) {
  auto cut = mesh::mesh_difference(sphere(), corner_box());
  for (auto _ : state) {
    // A fresh body around the same solid, so nothing derived is shared from the last round.
    auto record = eval::update_output_bodies(1, 0, "Koule", mesh::mesh_body_from_solid(cut->solid));
    benchmark::DoNotOptimize(record);
  }
  report(state);
}
BENCHMARK(BM_StlResultBodyRecord100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StlThroughHoleStep100k(benchmark::State& state) {
  OneStep s{doc::StepKind{doc::StlFeature{{1, 0}, eval::test::through_the_sphere(), "0.05"}}, 5};
  s.add_input(eval::update_output_bodies(1, 0, "Koule", sphere()));
  const doc::EvalContext ctx = s.ctx();
  (void)mesh::mesh_difference(sphere(), corner_box()); // the sphere's own check, learnt once
  for (auto _ : state) {
    auto r = eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{}, ctx);
    if (!r)
      state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state);
}
BENCHMARK(BM_StlThroughHoleStep100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StlThroughHoleBareBoolean100k(benchmark::State& state) {
  // The step's drill: 5 mm across from z = 11 down through the sphere's box and 1 mm beyond.
  const auto box = mesh::mesh_bounding_box(sphere());
  features::HoleSpec hole{
      {1, 1, 11}, {0, 0, -1}, 5, features::HoleSimple{}, features::HoleDepth{11 - box->min[2] + 1}, {}};
  auto tool = features::feature_hole(occt::ShapeRef(static_cast<const occt::KernelShape*>(nullptr)), hole);
  const mesh::MeshBody drill = *eval::shape_as_mesh(*tool, 0.05);
  (void)mesh::mesh_difference(sphere(), corner_box());
  for (auto _ : state) {
    auto r = mesh::mesh_difference(sphere(), drill);
    if (!r)
      state.SkipWithError("boolean failed");
    benchmark::DoNotOptimize(r);
  }
  report(state);
}
BENCHMARK(BM_StlThroughHoleBareBoolean100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
