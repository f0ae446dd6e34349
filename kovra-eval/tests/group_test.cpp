// The group step through a real design: solids united and holes subtracted on exact solids and,
// with one STL member, on meshes (against box volumes), the removed members and the extra
// result, the hole that removes nothing, the hole that removes everything, and the refusals.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::volume_of;

// A = [0,10]^3 (exact, or a mesh when asked), B = A moved 5 along x (exact); the hole H is a
// 2 × 2 column through A at (2, 2), or anything asked for. Primitives are named "Těleso·".
struct GroupDesign : Design {
  explicit GroupDesign(bool mesh_a) {
    if (mesh_a) {
      store("stl/a.stl", test::binary_stl(box_mesh({0, 0, 0}, {10, 10, 10})));
      a = add(test::stl_import("stl/a.stl"), "Těleso1");
    } else {
      a = add(box_primitive("10", "10", "10"));
    }
    b = add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"5", "0", "0"}));
  }
  doc::StepId hole(doc::ExprVec3 at, std::string size = "2", std::string height = "12") {
    return add(box_primitive(size, size, std::move(height), doc::OriginPlane::xy, std::move(at)));
  }
  doc::StepId a = 0, b = 0;
};

TEST(Group, SolidsUnitedMinusTheHole) {
  for (const bool mesh_a : {false, true}) {
    SCOPED_TRACE(mesh_a ? "on meshes" : "on exact solids");
    GroupDesign d(mesh_a);
    const doc::StepId h = d.hole({"2", "2", "-1"});
    const doc::StepId id = d.add(doc::Group{{{d.a, 0}, {d.b, 0}}, {{h, 0}}});
    ASSERT_EQ(d.said(id), "stav 0");
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_EQ(test::mesh_of(out->bodies[0]) != nullptr, mesh_a);
    EXPECT_NEAR(volume_of(out->bodies[0]), 1500 - 40, 1e-6);
    // Only the base is left; the other members are removed in member order and handed over.
    EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{d.b, 0}, {h, 0}}));
    EXPECT_EQ(d.body_count(), 1u);
    const ExtraBodies* extra = step_output_extra_kind_b(*out);
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(extra->bodies.size(), 2u);
    EXPECT_EQ(extra->bodies[0].name, "Těleso2");
    EXPECT_EQ(extra->bodies[1].key, (doc::BodyId{h, 0}));
  }
}

TEST(Group, AHoleBesideTheSolids) {
  for (const bool mesh_a : {false, true}) {
    SCOPED_TRACE(mesh_a ? "on meshes" : "on exact solids");
    GroupDesign d(mesh_a);
    const doc::StepId h = d.hole({"40", "0", "0"});
    const doc::StepId id = d.add(doc::Group{{{d.a, 0}}, {{h, 0}}});
    // Only the mesh path measures what a hole removed.
    EXPECT_EQ(d.said(id), mesh_a ? "varování: díra Těleso3 nic neodebrala" : "stav 0");
    EXPECT_NEAR(volume_of(*d.body({d.a, 0})), 1000, 1e-6);
  }
}

TEST(Group, HolesRemovingEverything) {
  for (const bool mesh_a : {false, true}) {
    SCOPED_TRACE(mesh_a ? "on meshes" : "on exact solids");
    GroupDesign d(mesh_a);
    const doc::StepId h = d.hole({"-1", "-1", "-1"}, "30", "30");
    const doc::StepId id = d.add(doc::Group{{{d.a, 0}, {d.b, 0}}, {{h, 0}}});
    EXPECT_EQ(d.said(id), "chyba: díry odebraly celé těleso");
    EXPECT_EQ(d.body_count(), 3u); // nothing of a failed group reaches the design
  }
}

TEST(Group, Refusals) {
  GroupDesign d(false);
  struct Case {
    doc::Group g;
    std::string error;
  };
  const Case cases[] = {
      {doc::Group{{}, {{d.b, 0}}}, "skupina potřebuje aspoň jedno plné těleso"},
      {doc::Group{{{d.a, 0}}, {}}, "seskupit lze aspoň dvě tělesa"},
      {doc::Group{{{d.a, 0}, {d.b, 0}}, {{d.b, 0}}},
       "těleso 1 z kroku " + std::to_string(d.b) + " je ve skupině dvakrát"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.g);
    EXPECT_EQ(d.said(id), "chyba: " + k.error);
    EXPECT_EQ(d.body_count(), 2u);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

} // namespace
} // namespace kovra::eval
