// Step routines that work through many items (points, bodies, instances, parts) asked to evaluate
// while their recompute is cancelled: each ends with "Přepočet zrušen" before it makes anything.
// The routines are called without the evaluator, so the kernel's own cancel is not in force and
// only the routines' checks between items can stop them; a routine that did not look at the flag
// would come back with its result. A mesh boolean inside a step stops under the flag the evaluator
// lends to the thread.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/stl_noisy_sphere.hpp"
#include "kovra-occt/src/cancel.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;

using test::at;

const doc::PlaneRef kBlockTop = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};

doc::Hole drills(std::vector<doc::PointRef> points, doc::BodyId target) {
  doc::Hole h;
  h.face = kBlockTop;
  h.points = std::move(points);
  h.kind = doc::HoleSimple{};
  h.diameter = "2";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {target};
  return h;
}

doc::Pattern five_along_x(doc::PatternObjects objects, std::vector<doc::BodyId> targets = {}) {
  doc::PatternDir x;
  x.axis = doc::OriginAxis::x;
  x.count = "5";
  x.distance = "100";
  x.distribution = doc::PatternDistribution::spacing;
  doc::Pattern p;
  p.objects = std::move(objects);
  p.kind = doc::PatternRectangular{x, std::nullopt};
  p.targets = std::move(targets);
  return p;
}

TEST(StepCancel, RoutinesOverManyItemsStopBeforeTheirWork) {
  // Two 10 mm cubes side by side, and a third one further on with three drills (the feature a
  // pattern repeats).
  Design d;
  const doc::BodyId a{d.add(box_primitive("10", "10", "10")), 0};
  const doc::BodyId b{d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"30", "0", "0"})), 0};
  const doc::BodyId drilled{d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"60", "0", "0"})),
                            0};
  const doc::StepId hole = d.add(drills({at(62, 2, 10), at(65, 5, 10), at(68, 8, 10)}, drilled));
  ASSERT_EQ(d.status(hole).kind, doc::StepStatus::Kind::Done) << d.said(hole);
  const doc::CBody cube_a = *d.body(a);
  const doc::CBody cube_b = *d.body(b);

  doc::MoveCopy copies;
  copies.bodies = {a, b};
  copies.transform = doc::TransformFree{{"0", "0", "20"}, {"0", "0", "0"}};
  copies.copy = true;
  doc::Scale scale;
  scale.bodies = {a, b};
  scale.point = at(0, 0, 0);
  scale.factor = "2";
  doc::Shell shell;
  shell.bodies = {a, b};
  shell.inside = "1";
  doc::Primitive slab = box_primitive("100", "2", "2", doc::OriginPlane::xy, {"-10", "4", "9"});
  slab.operation = doc::Operation::cut;
  slab.targets = {a, b};
  doc::Fillet fillet;
  fillet.sets = {{{test::edge_at(cube_a, {5, 0, 0}), test::edge_at(cube_b, {35, 0, 0})}, "1"}};
  doc::Thicken thicken;
  thicken.faces = {test::face_towards(cube_a, {0, -1, 0}), test::face_towards(cube_b, {0, -1, 0})};
  thicken.thickness = "1";

  struct Case {
    const char* what;
    doc::StepKind kind;
  };
  const Case cases[] = {
      {"hole: three drills", drills({at(2, 2, 10), at(5, 5, 10), at(8, 8, 10)}, a)},
      {"move and copy: two bodies", copies},
      {"scale: two bodies", scale},
      {"shell: two bodies", shell},
      {"box cut from two bodies", slab},
      {"fillet: an edge on each of two bodies", fillet},
      {"thicken: a face on each of two bodies", thicken},
      {"pattern: two bodies five times", five_along_x(std::vector<doc::BodyId>{a, b})},
      {"pattern: the drills five times", five_along_x(std::vector<doc::StepRef>{{hole}}, {drilled})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StepUnderTest s(c.kind, 9);
    s.add_input(cube_a);
    s.add_input(cube_b);
    s.add_input(*d.body(drilled));
    s.outputs[hole] = d.result(hole);
    s.progress = std::make_shared<doc::RecomputeProgress>();
    s.progress->cancel = 1;
    doc::EvalContext ctx = s.ctx();
    ctx.input_steps = {hole};
    const StepOutcome out = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
    if (out) {
      ADD_FAILURE() << "the routine came back with " << (*out)->bodies.size() << " bodies";
      continue;
    }
    EXPECT_EQ(out.error(), doc::kCancelledText);
  }
}

// The evaluator lends the recompute's flag to the thread for every step; a step that combines two
// meshes of 100,000 triangles each is past its own checks when Esc comes during the boolean. The
// flag here is set in the thread's slot only (the routine's checks between tools see none), so
// only the boolean itself can stop: the step ends cancelled, not with the result.
TEST(StepCancel, AMeshBooleanStopsInsideItsStep) {
  const auto record = [](doc::BodyId key, mesh::MeshBody m) {
    return doc::CBody{key, "Síť", std::make_shared<const GeomHolder>(BodyGeom(std::move(m))),
                      std::make_shared<const doc::ElementMap>(), std::nullopt};
  };
  doc::Combine c;
  c.target = {1, 0};
  c.tools = {{2, 0}};
  c.operation = doc::CombineOperation::join;
  test::StepUnderTest s(c);
  s.add_input(record({1, 0}, test::noisy_sphere(10, 0.02)));
  s.add_input(record({2, 0}, mesh::mesh_translate(test::noisy_sphere(10, 0.02), {5, 3, 2})));
  s.progress = std::make_shared<doc::RecomputeProgress>();
  const occt::CancelFlag esc{1};
  const occt::CancelFlagScope lent(&esc);
  const StepOutcome out = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
  ASSERT_FALSE(out) << "the step came back with its result";
  EXPECT_EQ(out.error(), doc::kCancelledText);
}

} // namespace
} // namespace kovra::eval
