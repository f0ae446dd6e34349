// The hole step: holes of every form and end drilled into a 10 mm cube against the volumes of
// their cylinders and cones, several points on several targets, the boundary refusals, a hole
// that misses, and which body a hole with no targets drills.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;
using test::kPi;
using test::volume_of;

// The plane of the cube's top, z = 10, facing up: holes go down.
const doc::PlaneRef kTop = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};

using test::at;

// Builds a plain hole of diameter 4 with a flat end, so a depth h removes 4 * pi * h. Callers
// change the form or the diameter on the result.
doc::Hole hole(std::vector<doc::PointRef> points, doc::Extent extent, std::vector<doc::BodyId> targets,
               doc::PlaneRef face = kTop) {
  doc::Hole h;
  h.face = std::move(face);
  h.points = std::move(points);
  h.kind = doc::HoleSimple{};
  h.diameter = "4";
  h.extent = std::move(extent);
  h.tip_angle = "0";
  h.targets = std::move(targets);
  return h;
}

TEST(Hole, FormsAndEndsInACube) {
  struct Case {
    const char* what;
    doc::Hole h;
    double removed;
  };
  // The key is written down before a design exists; the assertion in the loop that the cube is
  // step 1 is what makes it valid.
  const doc::BodyId cube{1, 0};
  doc::Hole counterbore = hole({at(5, 5, 10)}, doc::ExtentAll{}, {cube});
  // The wide part removes 16 * pi * 2 and the narrow one 4 * pi over the remaining 8 mm, which are
  // the two terms of 32 * pi in the table.
  counterbore.kind = doc::HoleCounterbore{"8", "2"};
  doc::Hole countersink = hole({at(5, 5, 10)}, doc::ExtentAll{}, {cube});
  countersink.kind = doc::HoleCountersink{"8", "90"}; // a cone 2 deep from d8 to d4
  // Through the cube is 4 * pi * 10, to z = 5 it is 4 * pi * 5 whichever way the boundary plane
  // faces. The countersink is a cone frustum, pi * h / 3 * (R * R + R * r + r * r) with h = 2, R =
  // 4 and r = 2, plus 8 mm of the narrow hole.
  const Case cases[] = {
      {"through all", hole({at(5, 5, 10)}, doc::ExtentAll{}, {cube}), 40 * kPi},
      {"a point above the face is moved onto it", hole({at(5, 5, 30)}, doc::ExtentAll{}, {cube}), 40 * kPi},
      {"3 mm deep", hole({at(5, 5, 10)}, doc::ExprText{"3"}, {cube}), 12 * kPi},
      {"to the plane z = 5",
       hole({at(5, 5, 10)}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "5"}, {"0", "0", "1"}}}, {cube}),
       20 * kPi},
      {"to the plane z = 5 facing down",
       hole({at(5, 5, 10)}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "5"}, {"0", "0", "-1"}}}, {cube}),
       20 * kPi},
      {"counterbore d8, 2 deep", counterbore, 32 * kPi + 32 * kPi},
      {"countersink d8, 90 degrees", countersink, 32 * kPi + kPi * 2 / 3 * (16 + 8 + 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    ASSERT_EQ(d.add(box_primitive("10", "10", "10")), 1u);
    const doc::StepId id = d.add(c.h);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, cube);
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_TRUE(out->removed.empty());
    EXPECT_NEAR(volume_of(out->bodies[0]), 1000 - c.removed, 1e-6);
  }
}

TEST(Hole, ThreePointsOnTwoTargets) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  // This cube spans z from -20 to -10, so the drills have to cross a gap of 10 mm below the first
  // cube to reach it.
  const doc::StepId b = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"0", "0", "-20"}));
  // The points are about 4.24 apart on the diagonal, more than the diameter of 4, so the holes do
  // not overlap, and the outer two just touch the sides. Each cube therefore loses 3 * 40 * pi.
  const doc::StepId id =
      d.add(hole({at(2, 2, 10), at(5, 5, 10), at(8, 8, 10)}, doc::ExtentAll{}, {{a, 0}, {b, 0}}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::COutPtr out = d.result(id);
  ASSERT_EQ(out->bodies.size(), 2u);
  for (const doc::CBody& body : out->bodies)
    EXPECT_NEAR(volume_of(body), 1000 - 120 * kPi, 1e-6);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{a, 0}));
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{b, 0}));

  const auto* info = step_output_extra_kind_a(*out);
  ASSERT_NE(info, nullptr);
  // The operation is kept as a plain byte, so the enumerator is cast before the comparison.
  EXPECT_EQ(info->operation, static_cast<std::uint8_t>(doc::Operation::cut));
  // The bodies as they were before the cut are handed over too, still at the full 1000.
  ASSERT_EQ(info->before.size(), 2u);
  for (const doc::CBody& body : info->before)
    EXPECT_NEAR(volume_of(body), 1000, 1e-6);
  // The first target's three drills only: from the face to 1 mm below that cube, 11 mm each
  // (the second target's drills reach 31 mm down).
  ASSERT_NE(info->tool, nullptr);
  const ExactSolid& drills = std::get<ExactSolid>(info->tool->geom);
  EXPECT_TRUE(drills.owned_here());
  EXPECT_EQ(occt::shape_solid_count(drills.shape_unchecked()), 3);
  // Checked as a ratio, so the tolerance is relative. Drills that ran on to the second cube would
  // give 31 in place of 11 and miss it by far.
  EXPECT_NEAR(occt::shape_volume(drills.shape_unchecked()) / (3 * 4 * kPi * 11), 1.0, 1e-6);
}

// All drills of a target are cut in one boolean: every wall still carries the name of its own
// drill, the one whose axis it surrounds, and the cube's faces keep the cube's names.
TEST(Hole, EachWallIsNamedAfterItsOwnDrill) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  // The points lie on the diagonal, so the same number is both the x and the y of a drill's axis.
  const double xs[] = {2, 5, 8};
  doc::Hole h = hole({at(2, 2, 10), at(5, 5, 10), at(8, 8, 10)}, doc::ExtentAll{}, {{a, 0}});
  h.diameter = "2"; // clear of each other and of the cube's sides
  const doc::StepId id = d.add(h);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::CBody& body = d.result(id)->bodies.at(0);
  ASSERT_NE(body.elements, nullptr);
  int walls = 0;
  int cube_faces = 0;
  for (const doc::NamedElem& face : body.elements->faces) {
    const auto& name = std::get<doc::FaceName>(face.name);
    // The hint is read below as the face's centroid, so a face without one has to stop the test
    // here.
    ASSERT_TRUE(face.hint.has_value());
    // Faces whose origin is the box step are the cube's own; what remains must come from the hole
    // step.
    if (name.origin.id == a) {
      ++cube_faces;
      continue;
    }
    // A wall's centroid lies on its drill's axis.
    ++walls;
    EXPECT_EQ(name.origin.id, id);
    // Picks the drill whose axis is closest in x. The checks that follow then demand that the
    // centroid lies on that axis in both x and y.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < 3; ++i)
      if (std::abs(face.hint->point[0] - xs[i]) < std::abs(face.hint->point[0] - xs[nearest]))
        nearest = i;
    EXPECT_NEAR(face.hint->point[0], xs[nearest], 1e-9);
    EXPECT_NEAR(face.hint->point[1], xs[nearest], 1e-9);
    // The role carries the drill's index counted from zero. Including the "_f" ends the number, so
    // index 1 could not be taken for 10; what follows it is left open.
    EXPECT_TRUE(name.role.starts_with("prim_hole" + std::to_string(nearest) + "_f")) << name.role;
  }
  // A through hole has no bottom and so gives one wall. The pierced top and bottom still count as
  // one face each, which keeps the cube at six.
  EXPECT_EQ(walls, 3);
  EXPECT_EQ(cube_faces, 6);
}

TEST(Hole, BesideTheBodyWarnsAndKeepsIt) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  // The point is at x = y = 50 while the cube ends at 10. A drill that meets nothing is a warning
  // and not an error, and the target stays in the design.
  const doc::StepId id = d.add(hole({at(50, 50, 10)}, doc::ExtentAll{}, {{a, 0}}));
  EXPECT_EQ(d.said(id), "varování: díra do Těleso1 nic neodebrala");
  EXPECT_NEAR(volume_of(*d.body({a, 0})), 1000, 1e-6);
}

TEST(Hole, Refusals) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  d.store("stl/box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId mesh = d.add(test::stl_import("stl/box.stl"));
  const std::vector<doc::BodyId> cube{{a, 0}};
  struct Case {
    const char* what;
    doc::Hole h;
    std::string error;
  };
  // The holes go down from z = 10, so a boundary at z = 20 lies behind them, and a plane with a
  // normal along x is never crossed by their axis. An explicit or origin plane belongs to no body,
  // so it cannot supply a missing target.
  const Case cases[] = {
      {"boundary behind the face",
       hole({at(5, 5, 10)}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "20"}, {"0", "0", "1"}}}, cube),
       "hranice díry leží nad plochou díry"},
      {"boundary parallel to the axis",
       hole({at(5, 5, 10)}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "0"}, {"1", "0", "0"}}}, cube),
       "hranice díry je rovnoběžná s osou díry"},
      {"no points", hole({}, doc::ExtentAll{}, cube), "díra nemá žádný bod"},
      {"explicit plane without targets", hole({at(5, 5, 10)}, doc::ExtentAll{}, {}),
       "díra potřebuje cílové těleso"},
      {"origin plane without targets", hole({at(5, 5, 0)}, doc::ExtentAll{}, {}, doc::OriginPlane::xy),
       "díra potřebuje cílové těleso"},
      {"mesh target", hole({at(5, 5, 10)}, doc::ExtentAll{}, {{mesh, 0}}), "díra jde jen do přesného tělesa"},
      {"a second target fails after the first", hole({at(5, 5, 10)}, doc::ExtentAll{}, {{a, 0}, {mesh, 0}}),
       "díra jde jen do přesného tělesa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(c.h);
    EXPECT_EQ(d.said(id), "chyba: " + c.error);
    // This matters most for the case with two targets: the first could be drilled, but the refusal
    // of the second must leave it whole as well.
    EXPECT_NEAR(volume_of(*d.body({a, 0})), 1000, 1e-6); // nothing drilled
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

// The index of the first face of the solid whose plane test passes (or fails) with the normal.
std::int32_t face_index(const doc::CBody& body, std::optional<occt::Vec3> normal) {
  const occt::ShapeRef shape = std::get<ExactSolid>(*body_geom_ref(body)).shape_unchecked();
  for (std::int32_t k = 0; k < occt::shape_face_count(shape); ++k) {
    // The loop and the returned index count from zero, while the plane lookup counts faces from
    // one.
    auto plane = face_plane_checked(shape, k + 1);
    // Without a normal the first face that is not flat is taken. With one, the summed differences
    // of the components must be below 1e-9, so the opposite face, which differs only in sign, is
    // not accepted.
    if (!normal
            ? !plane.has_value()
            : plane && std::abs(plane->normal[0] - (*normal)[0]) + std::abs(plane->normal[1] - (*normal)[1]) +
                               std::abs(plane->normal[2] - (*normal)[2]) <
                           1e-9)
      return k;
  }
  // Records the failure without stopping; the 0 below just gives the caller an index to go on
  // with.
  ADD_FAILURE() << "no such face";
  return 0;
}

TEST(Hole, FaceFormDrillsItsOwnBody) {
  const doc::BodyId cube{1, 0};
  const doc::BodyId cyl{2, 0};
  const doc::CBody box = test::box_body({0, 0, 0}, {10, 10, 10}, cube);
  const double c[] = {30, 0, 0, 0, 0, 1, 5, 10};
  const doc::CBody cylinder = test::exact_body(std::move(*occt::shape_make_primitive(1, c)), cyl);
  // The top and the bottom are told apart by the sign of the normal alone.
  const doc::TopoRef top = test::face_ref(cube, face_index(box, occt::Vec3{0, 0, 1}));
  const doc::TopoRef bottom = test::face_ref(cube, face_index(box, occt::Vec3{0, 0, -1}));
  // The cylinder's side is its one face without a plane, so asking for no normal finds it.
  const doc::TopoRef round = test::face_ref(cyl, face_index(cylinder, std::nullopt));
  struct Case {
    const char* what;
    doc::Hole h;
    std::optional<double> volume; // none: the error
    std::string error;
  };
  // With a face as the hole's plane, the empty target list stands for the body of that face. A
  // point on the same face does not give a target, although it refers to the same body.
  const Case cases[] = {
      {"the face's body", hole({at(5, 5, 10)}, doc::ExtentAll{}, {}, top), 1000 - 40 * kPi, ""},
      {"to the bottom face", hole({at(5, 5, 10)}, doc::Extent{bottom}, {}, top), 1000 - 40 * kPi, ""},
      {"to a round face", hole({at(5, 5, 10)}, doc::Extent{round}, {}, top), std::nullopt,
       "díra k ploše jde jen k rovinné ploše"},
      {"a point on the face names no target",
       hole({at(5, 5, 10)}, doc::ExtentAll{}, {}, doc::PlaneFacePoint{top, {0, 0}}), std::nullopt,
       "díra potřebuje cílové těleso"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::StepUnderTest s(k.h, 5);
    s.add_input(box);
    s.add_input(cylinder);
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
    // A case without a volume expects a refusal. The error is compared bare here, without the
    // prefix that the design puts before it.
    if (!k.volume) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), k.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    // The cylinder was an input as well, but the output lists just the body that was drilled.
    ASSERT_EQ((*r)->bodies.size(), 1u);
    EXPECT_EQ((*r)->bodies[0].key, cube);
    EXPECT_NEAR(volume_of((*r)->bodies[0]), *k.volume, 1e-6);
  }
}

} // namespace
} // namespace kovra::eval
