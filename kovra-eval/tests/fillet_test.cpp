// The fillet and chamfer steps on a 20 mm cube made through the document: the volume each form
// takes off one edge against its closed form, two sets on one body, one set on two bodies, edges
// that are lost, and the refusals.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/steps/fillet.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;
using test::edge_at;
using test::kPi;
using test::volume_of;

// The volume of the 20 mm cube, 20 * 20 * 20, from which the expected removals are subtracted.
constexpr double kCube = 8000;

// Tangent chaining is off in both builders, so the expected volumes need to account for just the
// edges a set lists.
doc::Fillet fillet(std::vector<doc::FilletSet> sets) {
  doc::Fillet f;
  f.sets = std::move(sets);
  f.tangent_chain = false;
  return f;
}
doc::Chamfer chamfer(std::vector<doc::ChamferSet> sets) {
  doc::Chamfer c;
  c.sets = std::move(sets);
  c.tangent_chain = false;
  return c;
}

// A reference no body has an edge of.
doc::TopoRef lost_edge(doc::BodyId body, std::uint32_t nth) {
  // Origin 99 is no step of the design that uses this. The nth value makes two otherwise equal
  // lost references distinct.
  doc::FaceName nowhere{doc::OriginId{99}, "nikde", {}, 0};
  return doc::TopoRef{body, doc::edge_name_from_faces({nowhere}, nth), std::nullopt};
}

TEST(Fillet, OneEdgeOfACubeAgainstTheClosedForms) {
  const double tan30 = std::tan(kPi / 6);
  struct Case {
    const char* what;
    doc::StepKind kind;
    double removed;
  };
  // The edge along x at y = 0, z = 0 and the parallel edge across the cube.
  Design d;
  const doc::StepId box = d.add(box_primitive("20", "20", "20"));
  const doc::CBody& cube = *d.body({box, 0});
  // Both references are taken from the plain cube before a case is added, by the midpoints of the
  // two edges. They serve all the cases because each case's step is deleted again.
  const doc::TopoRef e = edge_at(cube, {10, 0, 0});
  const doc::TopoRef far = edge_at(cube, {10, 20, 20});
  // A fillet leaves a quarter circle of the r by r square, so it removes (1 - pi/4) * r * r * 20,
  // about 17.17 for r = 2. A chamfer removes a triangle: 1 * 3 / 2 * 20 = 30 for two distances,
  // and for a distance d with an angle, d * d * tan(angle) / 2 * 20, about 23.09 for 2 at 30
  // degrees. An angle without a unit counts as degrees.
  const Case cases[] = {
      {"fillet r 2", fillet({{{e}, "2"}}), (1 - kPi / 4) * 4 * 20},
      {"the same edge twice counts once", fillet({{{e, e}, "2"}}), (1 - kPi / 4) * 4 * 20},
      {"chamfer 2", chamfer({{{e}, doc::ChamferEqual{"2"}}}), 2 * 20},
      {"chamfer 1 and 3", chamfer({{{e}, doc::ChamferTwoDistances{"1", "3"}}}), 1.5 * 20},
      {"chamfer 2 at 45 degrees", chamfer({{{e}, doc::ChamferDistanceAngle{"2", "45"}}}), 2 * 20},
      {"chamfer 2 at 30 degrees", chamfer({{{e}, doc::ChamferDistanceAngle{"2", "30"}}}), 2 * tan30 * 20},
      {"chamfer 2 at 0.5 rad", chamfer({{{e}, doc::ChamferDistanceAngle{"2", "0.5 rad"}}}),
       2 * std::tan(0.5) * 20},
      {"two sets on one body", fillet({{{e}, "2"}, {{far}, "1"}}), (1 - kPi / 4) * (4 + 1) * 20},
      {"a fillet set, then its body again", fillet({{{e}, "2"}, {{e, far}, "1"}}),
       (1 - kPi / 4) * (4 + 1) * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(c.kind);
    // One side is made a std::string so that the texts are compared; two plain char pointers would
    // compare addresses.
    if (c.what == std::string("a fillet set, then its body again")) {
      // The rounded edge is gone from the first set's result: it is warned about and skipped.
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Warning) << d.said(id);
    } else {
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    }
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{box, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_TRUE(out->removed.empty());
    // The tolerance is 0.008, far below the smallest expected removal of about 17.17, so an edge
    // left sharp cannot pass.
    EXPECT_NEAR(volume_of(out->bodies[0]), kCube - c.removed, 1e-6 * kCube);
    // Without this the next case would start from a cube whose edge is already cut away, and its
    // reference would be lost.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

TEST(Fillet, RoundsAreNamedAfterTheirEdges) {
  Design d;
  const doc::StepId box = d.add(box_primitive("20", "20", "20"));
  // The edge must be looked up before the fillet is added, because afterwards the design shows the
  // rounded body, which no longer has it.
  const doc::TopoRef e = edge_at(*d.body({box, 0}), {10, 0, 0});
  const doc::StepId id = d.add(fillet({{{e}, "2"}}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::CBody& rounded = *d.body({box, 0});
  int rounds = 0;
  for (const doc::NamedElem& f : rounded.elements->faces) {
    const auto& name = std::get<doc::FaceName>(f.name);
    // The six faces that come from the cube carry other roles and are passed over.
    if (name.role != "fillet")
      continue;
    ++rounds;
    EXPECT_EQ(name.origin, doc::OriginId{id});
    ASSERT_EQ(name.from.size(), 1u);
    // The round's name holds the whole name of the edge it replaced, so the reference taken before
    // the step can be compared with it directly.
    EXPECT_EQ(*std::get<doc::Box<doc::ElemName>>(name.from[0]), e.name);
  }
  // Also keeps the loop from passing without having met a round at all.
  EXPECT_EQ(rounds, 1);
}

TEST(Fillet, OneSetOnTwoBodies) {
  Design d;
  const doc::StepId a = d.add(box_primitive("20", "20", "20"));
  // The second cube spans z from 40 to 60, clear of the first one, so each body loses the volume
  // of one edge and nothing else.
  const doc::StepId b = d.add(box_primitive("20", "20", "20", doc::OriginPlane::xy, {"0", "0", "40"}));
  // b first: the output still follows the body keys.
  const doc::StepId id =
      d.add(fillet({{{edge_at(*d.body({b, 0}), {10, 0, 40}), edge_at(*d.body({a, 0}), {10, 0, 0})}, "2"}}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::COutPtr out = d.result(id);
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{a, 0}));
  EXPECT_EQ(out->bodies[0].name, "Těleso1");
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{b, 0}));
  EXPECT_EQ(out->bodies[1].name, "Těleso2");
  for (const doc::CBody& body : out->bodies)
    EXPECT_NEAR(volume_of(body), kCube - (1 - kPi / 4) * 4 * 20, 1e-6 * kCube);
}

TEST(Fillet, LostEdgesWarnOnceEachThenFail) {
  Design d;
  const doc::StepId box = d.add(box_primitive("20", "20", "20"));
  // The step runs outside the design so that its context, and with it the separate warnings, can
  // be read afterwards.
  test::StepUnderTest s(fillet({{{lost_edge({box, 0}, 0), lost_edge({box, 0}, 1)}, "2"}}), 5);
  s.add_input(*d.body({box, 0}));
  const doc::EvalContext ctx = s.ctx();
  const auto result = eval_fillet_step(StepEnv{}, ctx, s.step.kind);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "žádná z vybraných hran nebyla nalezena");
  ASSERT_EQ(ctx.warnings.size(), 2u);
  // Finding the text with rfind at position 0 is a test for a prefix; the rest of the warning is
  // left open.
  for (const std::string& w : ctx.warnings)
    EXPECT_EQ(w.rfind("ztracený odkaz", 0), 0u) << w;
}

TEST(Fillet, Refusals) {
  Design d;
  const doc::StepId box = d.add(box_primitive("20", "20", "20"));
  d.store("stl/box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId mesh = d.add(test::stl_import("stl/box.stl"));
  const doc::TopoRef e = edge_at(*d.body({box, 0}), {10, 0, 0});
  // The cube's edge name is put on the mesh body. The expected refusal is about the kind of body,
  // not about an edge that could not be found.
  doc::TopoRef on_mesh = e;
  on_mesh.body = {mesh, 0};
  struct Case {
    const char* what;
    doc::StepKind kind;
    std::string error;
  };
  // An empty error text means that the step has to fail but its wording is not compared. In the
  // case with two sets the first is valid, yet the bad angle of the second fails the whole step.
  const Case cases[] = {
      {"an edge of a mesh", fillet({{{on_mesh}, "2"}}), "zaoblení a zkosení jsou jen pro přesné těleso"},
      {"a chamfer on a mesh", chamfer({{{on_mesh}, doc::ChamferEqual{"1"}}}),
       "zaoblení a zkosení jsou jen pro přesné těleso"},
      {"a radius that does not evaluate", fillet({{{e}, "2 +"}}), ""},
      {"the second set's angle does not evaluate",
       chamfer({{{e}, doc::ChamferEqual{"1"}}, {{e}, doc::ChamferDistanceAngle{"1", "nic"}}}), ""},
      {"a zero radius", fillet({{{e}, "0"}}), "špatné zadání: poloměr musí být kladný"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(c.kind);
    EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error) << d.said(id);
    if (!c.error.empty()) {
      EXPECT_EQ(d.said(id), "chyba: " + c.error);
    }
    // After a failed step the design still shows the cube at its full volume.
    EXPECT_NEAR(volume_of(*d.body({box, 0})), kCube, 1e-6);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

} // namespace
} // namespace kovra::eval
