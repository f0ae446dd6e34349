// The combine and delete steps: exact booleans against inclusion and exclusion, a mesh target
// with an exact tool, the refusals, the removed list, cancellation, and deleting bodies.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::kPi;
using test::volume_of;

// Runs the combine and delete steps and checks what they leave behind: the target under its own
// key and name, the consumed tools gone, and the volume expected of the boolean. Most tests build
// a Design, add a step made by combine and read its status, output and remaining bodies.
// ThreeBoxes gives overlapping exact boxes with easily computed volumes. Missing bodies,
// cancellation and unknown deletions are tested by evaluate_step on a StepUnderTest, where the
// inputs are exactly the records the test adds.
doc::Combine combine(doc::BodyId target, std::vector<doc::BodyId> tools, doc::CombineOperation op,
                     bool keep_tools = false) {
  doc::Combine c;
  c.target = target;
  c.tools = std::move(tools);
  c.operation = op;
  c.keep_tools = keep_tools;
  return c;
}

// A = [0,10]^3, B = A moved 5 along x, C = A moved 5 along z.
struct ThreeBoxes : Design {
  // The boxes are added in the order a, b, c, since members initialise in declaration order. The
  // first one gets the default name "Těleso1" that the tests expect.
  doc::StepId a = add(box_primitive("10", "10", "10"));
  doc::StepId b = add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"5", "0", "0"}));
  doc::StepId c = add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"0", "0", "5"}));
};

TEST(Combine, ExactTargetWithExactTools) {
  struct Case {
    doc::CombineOperation op;
    bool two_tools;
    double volume;
  };
  // B ∩ C is x from 5 to 10 and z from 5 to 10 over the full y, so 5 × 10 × 5 = 250, and it lies
  // inside A. That also gives 250 for the intersection of all three. Cutting both from A leaves x
  // and z below 5, again 250.
  const Case cases[] = {
      {doc::CombineOperation::join, false, 1500},
      {doc::CombineOperation::cut, false, 500},
      {doc::CombineOperation::intersect, false, 500},
      // |A ∪ B ∪ C| = 3000 − |A∩B| − |A∩C| − |B∩C| + |A∩B∩C| = 3000 − 500 − 500 − 250 + 250
      {doc::CombineOperation::join, true, 2000},
      {doc::CombineOperation::cut, true, 250},
      {doc::CombineOperation::intersect, true, 250},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << int(k.op) << (k.two_tools ? ", two tools" : ""));
    ThreeBoxes d;
    std::vector<doc::BodyId> tools{{d.b, 0}};
    if (k.two_tools)
      tools.push_back({d.c, 0});
    const doc::StepId id = d.add(combine({d.a, 0}, tools, k.op));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    // The result takes over the target's id, so later steps that refer to the target get the
    // combined body.
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_EQ(out->removed, tools);
    EXPECT_EQ(out->extra, nullptr);
    EXPECT_NEAR(volume_of(out->bodies[0]), k.volume, 1e-6);
    EXPECT_EQ(d.body_count(), k.two_tools ? 1u : 2u); // the tools are gone, C stays unless used
  }
}

TEST(Combine, KeepToolsLeavesThemInTheDesign) {
  ThreeBoxes d;
  const doc::StepId id = d.add(combine({d.a, 0}, {{d.b, 0}, {d.c, 0}}, doc::CombineOperation::cut, true));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
  // Keeping the tools leaves the removed list empty. The target is replaced under its own key, so
  // the count stays at three, and B still has its full 1000.
  EXPECT_TRUE(d.result(id)->removed.empty());
  EXPECT_EQ(d.body_count(), 3u);
  EXPECT_NEAR(volume_of(*d.body({d.b, 0})), 1000, 1e-6);
  EXPECT_NEAR(volume_of(*d.body({d.a, 0})), 250, 1e-6);
}

TEST(Combine, MeshTargetTakesTheExactToolTessellated) {
  Design d;
  d.store("stl/box.stl", test::binary_stl(box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId mesh_box = d.add(test::stl_import("stl/box.stl"), "Kostka");
  doc::Primitive drill;
  // Diameter 4 and height 12 from z = -1: the drill reaches z = 11 and sticks out of the 10 mm
  // cube at both ends, so no face of it coincides with a face of the cube. The exact hole would
  // remove π · 2² · 10 = 40π.
  drill.shape = doc::PrimCylinder{"4", "12"};
  drill.plane = doc::OriginPlane::xy;
  drill.offset = {"5", "5", "-1"};
  const doc::StepId cyl = d.add(drill);
  const doc::StepId id = d.add(combine({mesh_box, 0}, {{cyl, 0}}, doc::CombineOperation::cut));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
  const doc::CBody* body = d.body({mesh_box, 0});
  ASSERT_NE(body, nullptr);
  // A mesh target keeps the result a mesh, even though the tool is exact.
  ASSERT_NE(test::mesh_of(*body), nullptr);
  EXPECT_EQ(body->name, "Kostka");
  EXPECT_EQ(d.body_count(), 1u);
  // The tessellated hole is a polygon inside the circle: a little less is cut than by the exact
  // cylinder, and at a deflection of 0.05 the polygon has at least 14 sides (area 12.15).
  const double v = volume_of(*body);
  // The bounds are about 874.3 and 878.5. The first is the cube less the exact cylinder, the
  // second the cube less a 14-sided prism of area 12.15 and height 10.
  EXPECT_GT(v, 1000 - 40 * kPi);
  EXPECT_LT(v, 1000 - 10 * 12.15);
}

TEST(Combine, Refusals) {
  Design d;
  d.store("stl/box.stl", test::binary_stl(box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId mesh_box = d.add(test::stl_import("stl/box.stl"));
  const doc::StepId exact = d.add(box_primitive("5", "5", "5"));
  struct Case {
    doc::Combine c;
    std::string error;
  };
  // In the last case the mesh tool comes first, and it would be refused for an exact target. The
  // expected message is the one about the target, so that check has to run before the tools' kinds
  // are looked at.
  const Case cases[] = {
      {combine({exact, 0}, {{mesh_box, 0}}, doc::CombineOperation::join),
       "přesné těleso nejde kombinovat s STL, vyber STL jako cíl"},
      {combine({exact, 0}, {}, doc::CombineOperation::join), "nejsou vybrané nástroje"},
      {combine({exact, 0}, {{mesh_box, 0}, {exact, 0}}, doc::CombineOperation::cut),
       "cíl nemůže být zároveň nástrojem"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.c);
    EXPECT_EQ(d.said(id), "chyba: " + std::string(k.error));
    EXPECT_EQ(d.body_count(), 2u); // nothing removed or changed
    // Deleting the refused step restores the two-body design for the next case.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

// Makes a body record by hand, with an empty element map, for steps evaluated outside a design.
// The key must match the ids in the step under test, because bodies are looked up by it.
doc::CBody mesh_record(doc::BodyId key, mesh::MeshBody m) {
  return doc::CBody{key, "Síť", std::make_shared<const GeomHolder>(BodyGeom(std::move(m))),
                    std::make_shared<const doc::ElementMap>(), std::nullopt};
}

TEST(Combine, MissingBodiesAndCancelOutsideADesign) {
  {
    test::StepUnderTest s(combine({1, 0}, {{2, 0}}, doc::CombineOperation::join));
    // Just the target is supplied. The message counts bodies from 1, so the missing tool {2, 0} is
    // reported as body 1 of step 2.
    s.add_input(mesh_record({1, 0}, box_mesh({0, 0, 0}, {1, 1, 1})));
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "těleso 1 z kroku 2 neexistuje");
  }
  {
    test::StepUnderTest s(combine({1, 0}, {{2, 0}}, doc::CombineOperation::join));
    s.add_input(mesh_record({1, 0}, box_mesh({0, 0, 0}, {1, 1, 1})));
    s.add_input(mesh_record({2, 0}, box_mesh({0.5, 0, 0}, {1, 1, 1})));
    s.progress = std::make_shared<doc::RecomputeProgress>();
    // Both bodies are present this time, so the raised cancel flag is what stops the join.
    s.progress->cancel = 1;
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), doc::kCancelledText);
  }
}

TEST(Delete, RemovesKnownBodiesAndWarnsOfUnknownOnes) {
  Design d;
  const doc::StepId a = d.add(box_primitive("1", "1", "1"));
  const doc::StepId b = d.add(box_primitive("1", "1", "1", doc::OriginPlane::xy, {"5", "0", "0"}));
  doc::DeleteBodies del;
  del.bodies = {{a, 0}};
  const doc::StepId id = d.add(del);
  EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done);
  EXPECT_EQ(d.body_count(), 1u);
  EXPECT_NE(d.body({b, 0}), nullptr);

  // A body no step made: a warning, and it is still listed as removed, in order.
  test::StepUnderTest s(doc::DeleteBodies{{{7, 0}, {3, 1}}});
  s.add_input(mesh_record({3, 1}, box_mesh({0, 0, 0}, {1, 1, 1})));
  // The context is kept in a variable because the step adds its warnings to it, and they are read
  // after the call.
  const doc::EvalContext ctx = s.ctx();
  const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE((*r)->bodies.empty());
  // The unknown {7, 0} stays in the list ahead of {3, 1}: the removed list copies the request, and
  // the missing body costs a warning, not a failure.
  EXPECT_EQ((*r)->removed, (std::vector<doc::BodyId>{{7, 0}, {3, 1}}));
  EXPECT_EQ(ctx.warnings, std::vector<std::string>{"těleso 1 z kroku 7 neexistuje"});
}

} // namespace
} // namespace kovra::eval
