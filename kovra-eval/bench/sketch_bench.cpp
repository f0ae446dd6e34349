// The sketch family's costs: a sketch step of 500 entities (solve, profiles and the regions'
// reference data), and the extrusion of 20 regions joined to a target with naming and
// tessellation, beside the bare kernel prism and boolean of the same solids.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/extrude.hpp"
#include "kovra-eval/src/steps/sketch.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-features/src/display.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace {

using namespace kovra;

// Everything an EvalContext borrows.
struct Context {
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  // ctx() hands out a bare pointer to this, so the Context has to outlive the contexts made from
  // it.
  std::shared_ptr<doc::RecomputeProgress> progress = std::make_shared<doc::RecomputeProgress>();
  // Derives both id sets from the keys of the maps on each call, so outputs and bodies added after
  // construction are included without separate bookkeeping.
  [[nodiscard]] doc::EvalContext ctx() const {
    std::set<doc::BodyId> inputs;
    for (const auto& [key, entry] : bodies)
      inputs.insert(key);
    std::set<doc::StepId> steps;
    for (const auto& [id, out] : outputs)
      steps.insert(id);
    return doc::EvalContext{step, params, outputs, bodies, files, steps, inputs, {}, progress.get()};
  }
};

doc::Sketch sketch_of(const sketch::SketchData& data) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// `count` separate squares of side 6 on a grid, every side held horizontal or vertical, and
// one width dimension each: 8 entities a square.
sketch::SketchData squares(int count) {
  sketch::SketchData d;
  for (int k = 0; k < count; ++k) {
    // Ten squares a row at a pitch of 10, leaving gaps of 4 between them: k = 13 starts at x = 30,
    // y = 10.
    const double x = 10.0 * (k % 10);
    const double y = 10.0 * (k / 10);
    const auto r = sketch::sketch_add_rect_lines(d, {x, y}, {x + 6, y + 6});
    // Sides 0 and 2 are held horizontal, 1 and 3 vertical, which relies on the order in which the
    // rectangle's lines are returned.
    for (std::size_t j = 0; j < 4; ++j) {
      if (j % 2 == 0)
        (void)sketch::sketch_add_constraint(d, sketch::con::Horizontal{r->lines[j]});
      else
        (void)sketch::sketch_add_constraint(d, sketch::con::Vertical{r->lines[j]});
    }
    (void)sketch::sketch_add_constraint(d, sketch::con::Length{r->lines[0], 6.0});
  }
  return d;
}

void SketchStep500Entities(benchmark::State& state) {
  // The smallest count that reaches 500, as 62 squares give 62 × 8 = 496.
  const sketch::SketchData data = squares(63); // 504 entities
  Context c;
  c.step.id = 1;
  c.step.kind = sketch_of(data);
  // Refers into c.step.kind, so the record evaluated is the very one the context's step carries.
  const doc::Sketch& record = std::get<doc::Sketch>(c.step.kind);
  for (auto _ : state) {
    const doc::EvalContext ctx = c.ctx();
    auto out = eval::eval_sketch_step(ctx, record);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    // The reference data is asked for region by region inside the timed loop, so its cost counts;
    // the sum gives DoNotOptimize a value that depends on it.
    std::size_t refs = 0;
    for (const auto& p : eval::step_output_sketch(**out)->profiles)
      refs += eval::region_display_data(p).inside.has_value();
    benchmark::DoNotOptimize(refs);
  }
}
BENCHMARK(SketchStep500Entities)->Unit(benchmark::kMillisecond);

// 20 square regions and a target box under them all.
struct TwentyRegions {
  Context c;
  doc::Extrude step;
  std::vector<features::CProfile> profiles;
  occt::ShapeRef target{nullptr};
  // Evaluates the sketch as step 1, makes the target as body (2, 0), describes the extrusion as
  // step 3 and finally copies the sketch's regions into kernel profiles. Both forms come from one
  // sketch, so the step and the bare kernel calls work on the same squares.
  TwentyRegions() {
    Context s;
    s.step.id = 1;
    // Two rows of ten: the last square starts at (90, 10) and ends at (96, 16), which the box
    // below has to cover.
    s.step.kind = sketch_of(squares(20));
    auto sk = eval::eval_sketch_step(s.ctx(), std::get<doc::Sketch>(s.step.kind));
    c.outputs[1] = *sk;
    const double box[] = {-5, -5, -3, 110, 30, 3};
    auto shape = occt::shape_make_primitive(0, box);
    auto body =
        eval::new_exact_body_from_shape(0.05, std::move(*shape), doc::BodyId{2, 0}, "Těleso1", nullptr);
    // Has to be read before the next line moves the body into the map.
    target = std::get<eval::ExactSolid>(*eval::body_geom_ref(*body)).shape_unchecked();
    c.bodies.insert_or_assign(doc::BodyId{2, 0}, doc::BodyEntry{std::move(*body), 2, 0});
    c.step.id = 3;
    step.profile = doc::ProfileSketch{doc::StepRef{1}, {}};
    step.direction = doc::DirectionOne{};
    step.extent = doc::ExprText{"5"};
    step.taper = "0";
    step.start_offset = "0";
    step.operation = doc::Operation::join;
    step.targets = {doc::BodyId{2, 0}};
    // Copied only once the fields are set, so the context's step equals the record passed to
    // eval_extrude_step.
    c.step.kind = step;
    for (const auto& p : eval::step_output_sketch(**sk)->profiles) {
      features::CProfile fp;
      fp.plane = p.plane;
      for (const auto& loop : p.loops) {
        features::CLoop l;
        for (const auto& seg : loop) {
          // Squares consist of lines alone; another kind of segment would make std::get throw.
          const auto& line = std::get<sketch::CSegLine>(seg);
          l.push_back(features::CSegLine{{line.a.x, line.a.y}, {line.b.x, line.b.y}});
        }
        fp.loops.push_back(std::move(l));
      }
      profiles.push_back(std::move(fp));
    }
  }
};

void ExtrudeTwentyRegionsJoined(benchmark::State& state) {
  TwentyRegions t;
  for (auto _ : state) {
    auto out = eval::eval_extrude_step(0.05, t.c.ctx(), t.step);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(ExtrudeTwentyRegionsJoined)->Unit(benchmark::kMillisecond);

// The kernel's share: the prism of the 20 regions and its boolean with the target, nothing else.
void ExtrudeTwentyRegionsKernelOnly(benchmark::State& state) {
  TwentyRegions t;
  for (auto _ : state) {
    // The 5 and the zeros repeat the step's extent, start offset and taper, so that the same
    // solids are made.
    auto prism = features::feature_extrude_union(t.profiles, features::ExtrudeSpan{0, 5, 0});
    const occt::ShapeRef tools[] = {prism->shape};
    auto joined = features::feature_combine(t.target, tools, 0);
    // The tools array refers to the prism's shape, so the prism is given up only after the boolean
    // has used it.
    occt::shape_handle_drop(std::move(prism->shape));
    occt::shape_handle_drop(std::move(joined->shape));
  }
}
BENCHMARK(ExtrudeTwentyRegionsKernelOnly)->Unit(benchmark::kMillisecond);

// The same, and the result's display mesh and edge lines at 0.05 mm, which every body gets.
void ExtrudeTwentyRegionsKernelAndTessellation(benchmark::State& state) {
  TwentyRegions t;
  for (auto _ : state) {
    auto prism = features::feature_extrude_union(t.profiles, features::ExtrudeSpan{0, 5, 0});
    const occt::ShapeRef tools[] = {prism->shape};
    auto joined = features::feature_combine(t.target, tools, 0);
    // Made before the joined shape is dropped, since meshing reads it, and at the tolerance passed
    // to eval_extrude_step.
    auto display = features::body_render_mesh(joined->shape, 0.05);
    benchmark::DoNotOptimize(display);
    occt::shape_handle_drop(std::move(prism->shape));
    occt::shape_handle_drop(std::move(joined->shape));
  }
}
BENCHMARK(ExtrudeTwentyRegionsKernelAndTessellation)->Unit(benchmark::kMillisecond);

} // namespace
