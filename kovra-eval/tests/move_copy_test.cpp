// The move and copy step on real designs: the free turn about the bodies' own box centre against
// the analytic box, turns about an axis and point-to-point shifts, copies keyed and named per
// body, and a moved mesh body whose names, hints and display data move with it.

#include "kovra-eval/src/steps/move_copy.hpp"

#include <gtest/gtest.h>

#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::volume_of;
using Kind = doc::StepStatus::Kind;

doc::MoveCopy move(std::vector<doc::BodyId> bodies, doc::Transform t, bool copy = false) {
  doc::MoveCopy m;
  m.bodies = std::move(bodies);
  m.transform = std::move(t);
  m.copy = copy;
  return m;
}

doc::TransformFree free_move(doc::ExprVec3 shift, doc::ExprVec3 angles) {
  return doc::TransformFree{std::move(shift), std::move(angles)};
}

TEST(MoveCopy, TransformsAgainstTheirBoxes) {
  struct Case {
    const char* what;
    doc::Transform transform;
    std::array<double, 6> box; // of the 40 × 20 × 10 box from the origin, moved
  };
  const Case cases[] = {
      // About X through the centre (20, 10, 5): y ±5, z ±10; then about Y: x ±10, z ±20; the shift last.
      {"free x 90, shifted", free_move({"1", "2", "3"}, {"90", "0", "0"}), {1, 7, -2, 41, 17, 18}},
      {"free x 90, y 90", free_move({"1", "2", "3"}, {"90", "90", "0"}), {11, 7, -12, 31, 17, 28}},
      {"free shift only", free_move({"-5", "0", "2.5"}, {"0", "0", "0"}), {-5, 0, 2.5, 35, 20, 12.5}},
      {"about the z axis by 90", doc::TransformRotate{doc::OriginAxis::z, "90"}, {-20, 0, 0, 0, 40, 10}},
      {"point to point",
       doc::TransformPointToPoint{doc::ExprVec3{"1", "2", "3"}, doc::PointOrigin{}},
       {-1, -2, -3, 39, 18, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId box = d.add(box_primitive("40", "20", "10"));
    const doc::StepId m = d.add(move({{box, 0}}, c.transform));
    ASSERT_EQ(d.status(m).kind, Kind::Done) << d.said(m);
    const doc::COutPtr out = d.result(m);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{box, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_NEAR(volume_of(out->bodies[0]), 8000, 1e-6);
    expect_box_near(box_of(out->bodies[0]), c.box, 1e-5);
    EXPECT_EQ(d.body_count(), 1u);
  }
}

TEST(MoveCopy, CopiesAreKeyedByTheirPlaceInTheList) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  const doc::StepId b = d.add(box_primitive("5", "5", "5", doc::OriginPlane::xy, {"20", "0", "0"}));
  const doc::StepId m =
      d.add(move({{b, 0}, {a, 0}, {b, 0}}, free_move({"0", "0", "50"}, {"0", "0", "0"}), true));
  ASSERT_EQ(d.status(m).kind, Kind::Done) << d.said(m);
  const doc::COutPtr out = d.result(m);
  ASSERT_EQ(out->bodies.size(), 3u);
  const char* names[] = {"Těleso2 (1)", "Těleso1 (1)", "Těleso2 (1)"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out->bodies[i].key, (doc::BodyId{m, i}));
    EXPECT_EQ(out->bodies[i].name, names[i]);
    EXPECT_NEAR(box_of(out->bodies[i])[2], 50, 1e-6);
  }
  EXPECT_EQ(out->bodies[1].source, (doc::BodyId{a, 0}));
  EXPECT_EQ(d.body_count(), 5u);
}

TEST(MoveCopy, AMovedMeshKeepsItsNamesWithMovedHints) {
  Design d;
  d.store("box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId stl = d.add(test::stl_import("box.stl"));
  const doc::CBody before = *d.body({stl, 0});
  const doc::StepId m = d.add(move({{stl, 0}}, doc::TransformRotate{doc::OriginAxis::z, "90"}));
  ASSERT_EQ(d.status(m).kind, Kind::Done) << d.said(m);
  const doc::CBody& after = d.result(m)->bodies.at(0);
  EXPECT_EQ(after.key, before.key);
  expect_box_near(box_of(after), {-10, 0, 0, 0, 10, 10}, 1e-6);
  ASSERT_EQ(after.elements->faces.size(), before.elements->faces.size());
  std::size_t hinted = 0;
  for (std::size_t i = 0; i < after.elements->faces.size(); ++i) {
    const doc::NamedElem& was = before.elements->faces[i];
    const doc::NamedElem& is = after.elements->faces[i];
    EXPECT_EQ(is.name, was.name);
    if (!was.hint)
      continue;
    ++hinted;
    // A quarter turn about z: (x, y, z) → (−y, x, z), for the point and the normal alike.
    const auto& p = was.hint->point;
    test::expect_box_near({is.hint->point[0], is.hint->point[1], is.hint->point[2], 0, 0, 0},
                          {-p[1], p[0], p[2], 0, 0, 0}, 1e-9);
    if (was.hint->normal) {
      const auto& n = *was.hint->normal;
      ASSERT_TRUE(is.hint->normal);
      test::expect_box_near({(*is.hint->normal)[0], (*is.hint->normal)[1], (*is.hint->normal)[2], 0, 0, 0},
                            {-n[1], n[0], n[2], 0, 0, 0}, 1e-9);
    }
  }
  EXPECT_GT(hinted, 0u);
  // The display mesh moved along instead of being rebuilt: the same triangles, turned.
  const auto* was = body_geom_holder(before)->display.get();
  const auto* is = body_geom_holder(after)->display.get();
  ASSERT_TRUE(was && is);
  EXPECT_EQ(is->mesh.indices, was->mesh.indices);
  ASSERT_EQ(is->mesh.positions.size(), was->mesh.positions.size());
  EXPECT_FLOAT_EQ(is->mesh.positions[0][0], -was->mesh.positions[0][1]);
  EXPECT_FLOAT_EQ(is->mesh.normals[0][1], was->mesh.normals[0][0]);
}

TEST(MoveCopy, Refusals) {
  Design d;
  const doc::StepId box = d.add(box_primitive("10", "10", "10"));
  const doc::StepId empty = d.add(move({}, free_move({"1", "0", "0"}, {"0", "0", "0"})));
  EXPECT_EQ(d.said(empty), "chyba: nejsou vybraná tělesa");
  const doc::StepId bad = d.add(move({{box, 0}}, free_move({"1", "x +", "0"}, {"0", "0", "0"})));
  EXPECT_EQ(d.status(bad).kind, Kind::Error);
  const doc::StepId lost = d.add(move({{box, 0}, {box, 7}}, free_move({"0", "0", "0"}, {"0", "45", "0"})));
  EXPECT_EQ(d.status(lost).kind, Kind::Error);
}

} // namespace
} // namespace kovra::eval
