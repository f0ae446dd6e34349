// The stick step through a real design: boxes laid face to face (overlap, turned normals, a place
// on the target face), the same scene far from the model origin, joining with and without
// contact, the mesh and exact routes, and the refusals.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::face_towards;
using test::volume_of;

using Box6 = std::array<double, 6>;

// A Box6 holds the low corner's x, y, z and then the high corner's, so x sits at 0 and 3.
Box6 shifted(Box6 b, double dx) {
  b[0] += dx;
  b[3] += dx;
  return b;
}

std::string num(double v) {
  return std::to_string(v);
}

// B = [0, 20] × [0, 20] × [0, 5] and A = [50, 60] × [0, 10] × [0, 10], both moved by dx along x.
struct TwoBoxes : Design {
  // Members are initialised in this order whatever the initialiser list says: dx first, because
  // both boxes read it, then b before a, which makes B the earlier step.
  double dx;
  doc::StepId b, a;
  explicit TwoBoxes(double shift = 0)
      : dx(shift), b(add(box_primitive("20", "20", "5", doc::OriginPlane::xy, {num(dx), "0", "0"}))),
        a(add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {num(50 + dx), "0", "0"}))) {}
  doc::TopoRef face_of(doc::StepId s, std::array<double, 3> n) { return face_towards(*body({s, 0}), n); }
};

doc::Stick stick(doc::TopoRef moving, doc::TopoRef target, std::string overlap = "0", bool join = false,
                 std::optional<doc::Point2> at = std::nullopt) {
  doc::Stick s;
  s.moving = std::move(moving);
  s.target = std::move(target);
  s.overlap = std::move(overlap);
  s.join = join;
  s.at = at;
  return s;
}

TEST(Stick, MovesTheBodyOntoTheTargetFace) {
  struct Case {
    const char* what;
    std::array<double, 3> moving_normal;
    const char* overlap;
    std::optional<doc::Point2> at;
    // Low corner, then high corner. B's top is at z = 5, so A's base ends at 5 minus the overlap:
    // 4 when pressed in by 1 mm, with its top 10 higher at 14. The side face case swings A's x
    // range of 50 to 60 upright, leaving x 55 to 65 about the face's centre and z 4.5 to 14.5.
    Box6 want; // where A ends, before the scene's shift
  };
  const Case cases[] = {
      {"normals already opposite: only lifted", {0, 0, -1}, "0", std::nullopt, {50, 0, 5, 60, 10, 15}},
      {"pressed in by 1 mm", {0, 0, -1}, "1", std::nullopt, {50, 0, 4, 60, 10, 14}},
      // Turned over about its top face's centre, then laid on B: it keeps its sideways place.
      {"same normal direction: half turn first", {0, 0, 1}, "0", std::nullopt, {50, 0, 5, 60, 10, 15}},
      // The place is measured from the target plane's frame origin, the foot of the model
      // origin on it, along x and y; the moving face's centre goes there.
      {"at (10, 10): face centre at that place", {0, 0, -1}, "0", doc::Point2{10, 10}, {5, 5, 5, 15, 15, 15}},
      // A quarter turn about y through the centre (60, 5, 5) of the face at x = 60.
      {"side face onto the top", {1, 0, 0}, "0.5", std::nullopt, {55, 0, 4.5, 65, 10, 14.5}},
  };
  // The second pass puts the scene 1000 mm off under the same tolerances, so a turn or move
  // wrongly tied to the model origin would show.
  for (const double dx : {0.0, 1000.0}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << ", scene at x + " << dx);
      TwoBoxes d(dx);
      std::optional<doc::Point2> at = k.at;
      // The place is measured from the foot of the model origin, which does not travel with the
      // boxes, so it has to be shifted too: (10, 10) becomes (1010, 10).
      if (at)
        (*at)[0] += dx;
      const doc::StepId id =
          d.add(stick(d.face_of(d.a, k.moving_normal), d.face_of(d.b, {0, 0, 1}), k.overlap, false, at));
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      const doc::COutPtr out = d.result(id);
      ASSERT_EQ(out->bodies.size(), 1u);
      EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
      EXPECT_TRUE(out->removed.empty());
      EXPECT_EQ(out->extra, nullptr);
      expect_box_near(box_of(out->bodies[0]), shifted(k.want, dx), 1e-6);
      EXPECT_NEAR(volume_of(out->bodies[0]), 1000, 1e-6);
      // B stays where it was built, so it is held to a tighter tolerance than the moved A.
      expect_box_near(box_of(*d.body({d.b, 0})), shifted({0, 0, 0, 20, 20, 5}, dx), 1e-9);
    }
  }
}

TEST(Stick, JoiningExactBodies) {
  struct Case {
    const char* what;
    std::optional<doc::Point2> at;
    const char* overlap;
    // B is 20 * 20 * 5 = 2000 and A is 1000, together 3000. Pressed in by 1 mm they share 10 * 10
    // * 1 = 100, which counts once and leaves 2900.
    double volume;
    bool apart;
  };
  const Case cases[] = {
      {"beside the target: still apart", std::nullopt, "0", 3000, true},
      {"on the target face", doc::Point2{10, 10}, "0", 3000, false},
      {"pressed in by 1 mm", doc::Point2{10, 10}, "1", 2900, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Design d;
    const doc::StepId b = d.add(box_primitive("20", "20", "5"), "Základ");
    const doc::StepId a =
        d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"50", "0", "0"}), "Kostka");
    const doc::StepId id = d.add(stick(face_towards(*d.body({a, 0}), {0, 0, -1}),
                                       face_towards(*d.body({b, 0}), {0, 0, 1}), k.overlap, true, k.at));
    // Without a place A is lifted but stays at x 50 to 60, while B ends at x = 20. That is a
    // warning, not an error: the step still yields one joined body, which the checks below
    // measure.
    if (k.apart)
      EXPECT_EQ(d.said(id), "varování: tělesa se po přichycení nedotýkají");
    else
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{b, 0})); // the target keeps its key
    // The result goes by the target body's own name, not by the text Základ passed to add.
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{a, 0}}));
    EXPECT_NEAR(volume_of(out->bodies[0]), k.volume, 1e-6);
    EXPECT_EQ(d.body_count(), 1u);
  }
}

TEST(Stick, MeshAndExactRoutes) {
  struct Case {
    const char* what;
    bool mesh_target;
    bool mesh_moving;
    bool join;
    // A joined result is a mesh as soon as one of the two bodies is; without joining, the moved
    // body keeps its own kind.
    bool output_is_mesh;
    // Joining puts the result under the target's key; otherwise it stays under the moving body's.
    bool output_under_target;
  };
  const Case cases[] = {
      {"mesh target, exact moving", true, false, false, false, false},
      {"mesh target, exact moving, joined", true, false, true, true, true},
      {"exact target, mesh moving", false, true, false, true, false},
      {"exact target, mesh moving, joined", false, true, true, true, true},
      {"both meshes, joined", true, true, true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Design d;
    d.store("stl/b.stl", test::binary_stl(box_mesh({0, 0, 0}, {20, 20, 5})));
    d.store("stl/a.stl", test::binary_stl(box_mesh({50, 0, 0}, {10, 10, 10})));
    const doc::StepId b =
        k.mesh_target ? d.add(test::stl_import("stl/b.stl")) : d.add(box_primitive("20", "20", "5"));
    const doc::StepId a =
        k.mesh_moving ? d.add(test::stl_import("stl/a.stl"))
                      : d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"50", "0", "0"}));
    // A lands with its face centre at (10, 10) and its base at z = 5 - 1 = 4, so it takes up 5 to
    // 15 in x and y and 4 to 14 in z, whichever route is used.
    const doc::StepId id =
        d.add(stick(face_towards(*d.body({a, 0}), {0, 0, -1}), face_towards(*d.body({b, 0}), {0, 0, 1}), "1",
                    k.join, doc::Point2{10, 10}));
    ASSERT_NE(d.status(id).kind, doc::StepStatus::Kind::Error) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    const doc::CBody& body = out->bodies[0];
    EXPECT_EQ(body.key, (doc::BodyId{k.output_under_target ? b : a, 0}));
    EXPECT_EQ(test::mesh_of(body) != nullptr, k.output_is_mesh);
    if (k.join) {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id); // they touch
      EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{a, 0}}));
      EXPECT_NEAR(volume_of(body), 2900, 1e-6);
      expect_box_near(box_of(body), {0, 0, 0, 20, 20, 14}, 1e-6);
    } else {
      EXPECT_TRUE(out->removed.empty());
      expect_box_near(box_of(body), {5, 5, 4, 15, 15, 14}, 1e-6);
    }
  }
}

TEST(Stick, Refusals) {
  TwoBoxes d;
  const doc::TopoRef top_b = d.face_of(d.b, {0, 0, 1});
  const doc::TopoRef bottom_a = d.face_of(d.a, {0, 0, -1});
  // A copy of A's bottom face with its role changed to one that matches no face; the hint is
  // cleared as well, so that it cannot help to find the face.
  doc::TopoRef lost = bottom_a;
  std::get<doc::FaceName>(lost.name).role = "neni";
  lost.hint.reset();
  struct Case {
    doc::Stick s;
    // An empty text means that just the Error status is checked, as for the unfinished overlap "2
    // +", whose message is not pinned here.
    std::string error;
  };
  const Case cases[] = {
      {stick(top_b, d.face_of(d.b, {0, 0, -1})), "plochy musí být na dvou různých tělesech"},
      {stick(bottom_a, top_b, "2 +"), ""},
      {stick(lost, top_b), "plocha nenalezena"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.s);
    EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
    if (!k.error.empty()) {
      EXPECT_EQ(d.said(id), "chyba: " + k.error);
    }
    expect_box_near(box_of(*d.body({d.a, 0})), {50, 0, 0, 60, 10, 10}, 1e-9); // nothing moved
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

} // namespace
} // namespace kovra::eval
