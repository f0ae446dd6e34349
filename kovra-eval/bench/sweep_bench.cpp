// The sweep family at work: a modelled M10 thread 30 long cut into its shaft (each run with a
// thread the cache has not seen) against the same thread read back from the thread cache; and a
// 20-sided profile swept along a path of 10 segments.

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/sketch.hpp"
#include "kovra-eval/src/steps/sweep.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-eval/src/steps/thread_cache.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace {

using namespace kovra;

struct StepScene {
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  explicit StepScene(doc::StepKind kind) {
    step.id = 9;
    step.name = "Krok";
    step.kind = std::move(kind);
  }
  doc::EvalContext ctx() const {
    std::set<doc::StepId> steps;
    for (const auto& [id, out] : outputs)
      steps.insert(id);
    std::set<doc::BodyId> inputs;
    for (const auto& [key, entry] : bodies)
      inputs.insert(key);
    return doc::EvalContext{step, params, outputs, bodies, files, std::move(steps), std::move(inputs),
                            {},   nullptr};
  }
};

// A shaft of diameter 10 and height 30 as body (1, 0), and a thread on its wall.
struct ShaftThread {
  StepScene scene{doc::StepKind{doc::Thread{}}};
  doc::Thread thread;
  ShaftThread() {
    const double n[] = {0, 0, 0, 0, 0, 1, 5, 30};
    auto shape = occt::shape_make_primitive(1, n);
    auto elements =
        std::make_shared<const doc::ElementMap>(eval::name_primitive_elements(*shape, 1, "cylinder"));
    std::int32_t wall = 0;
    for (std::int32_t id = 1; id <= occt::shape_face_count(*shape); ++id)
      if (occt::shape_cylinder_face_params(*shape, id))
        wall = id;
    thread.face.body = {1, 0};
    thread.face.name = elements->faces.at(static_cast<std::size_t>(wall - 1)).name;
    auto body = eval::new_exact_body_from_shape(0.05, std::move(*shape), {1, 0}, "Těleso1", elements);
    scene.bodies.insert_or_assign(body->key, doc::BodyEntry{*body, 1, 0});
    thread.size = "10";
    thread.pitch = "0";
    thread.modeled = true;
    thread.full_length = false;
    thread.offset = "0";
    thread.length = "30";
  }
};

void ModelledThreadM10x30Build(benchmark::State& state) {
  ShaftThread s;
  int run = 0;
  for (auto _ : state) {
    // A length the cache has not seen: the thread is cut again.
    s.thread.length = "30 - " + std::to_string(++run) + "e-7";
    auto out = eval::eval_thread_step(0.05, s.scene.ctx(), s.thread);
    if (!out)
      state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(ModelledThreadM10x30Build)->Unit(benchmark::kMillisecond)->Iterations(3);

void ModelledThreadM10x30CacheHit(benchmark::State& state) {
  ShaftThread s;
  s.thread.length = "29.99999";
  const auto first = eval::eval_thread_step(0.05, s.scene.ctx(), s.thread);
  if (!first)
    state.SkipWithError(first.error().c_str());
  const std::uint64_t builds = eval::thread_shape_build_count();
  for (auto _ : state) {
    auto out = eval::eval_thread_step(0.05, s.scene.ctx(), s.thread);
    if (!out)
      state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  if (eval::thread_shape_build_count() != builds)
    state.SkipWithError("the thread was built again");
}
BENCHMARK(ModelledThreadM10x30CacheHit)->Unit(benchmark::kMillisecond)->Iterations(10);

doc::COutPtr sketch_output(const sketch::SketchData& data, doc::OriginPlane plane, doc::StepId id) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{plane};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  StepScene scene{doc::StepKind{s}};
  scene.step.id = id;
  auto out = eval::eval_sketch_step(scene.ctx(), s);
  return out ? *out : nullptr;
}

void SweepPolygon20AlongPath10(benchmark::State& state) {
  // A 20-sided polygon of radius 3 about the origin of the XY plane; a path in the XZ plane that
  // leaves the origin upwards and turns by 6° at each of its 9 corners.
  sketch::SketchData profile;
  (void)sketch::sketch_add_polygon(profile, {0, 0}, {3, 0}, 20);
  sketch::SketchData path;
  sketch::Vec2 at{0, 0};
  for (int k = 0; k < 10; ++k) {
    const double angle = std::numbers::pi / 2 - k * 6 * std::numbers::pi / 180;
    const sketch::Vec2 next{at.x + 10 * std::cos(angle), at.y + 10 * std::sin(angle)};
    (void)sketch::sketch_add_line_points(path, at, next);
    at = next;
  }
  doc::Sweep sweep;
  sweep.profile = doc::ProfileSketch{doc::StepRef{1}, {}};
  sweep.path = doc::PathSketch{doc::StepRef{2}, {}};
  StepScene scene{doc::StepKind{sweep}};
  scene.outputs[1] = sketch_output(profile, doc::OriginPlane::xy, 1);
  scene.outputs[2] = sketch_output(path, doc::OriginPlane::xz, 2);
  if (!scene.outputs[1] || !scene.outputs[2])
    state.SkipWithError("náčrt se nespočítal");
  for (auto _ : state) {
    auto out = eval::eval_sweep_step(0.05, scene.ctx(), sweep);
    if (!out)
      state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(SweepPolygon20AlongPath10)->Unit(benchmark::kMillisecond);

} // namespace
