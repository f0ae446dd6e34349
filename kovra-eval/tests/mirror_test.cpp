// The mirror step on real designs: a mirrored copy, a body joined with its image, a mirrored hole
// feature, against their volumes and places.

#include "kovra-eval/src/steps/mirror.hpp"

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/pattern_engine.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::kPi;
using test::volume_of;
using Kind = doc::StepStatus::Kind;

// Leaves targets at their default, so a test that mirrors a feature instead of a body has to set
// them itself.
doc::Mirror mirror(doc::PatternObjects objects, doc::PlaneRef plane, bool join = false) {
  doc::Mirror m;
  m.objects = std::move(objects);
  m.plane = std::move(plane);
  m.join = join;
  return m;
}

TEST(Mirror, CopiesOrJoinsABody) {
  // A 10 × 20 × 5 box from x = 0 mirrored in the plane x = 0: touching halves.
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join);
    Design d;
    const doc::StepId box = d.add(box_primitive("10", "20", "5"));
    // The box body is named by the step that made it and its index there. A list of StepRef in the
    // same argument would mirror features instead.
    const doc::StepId m = d.add(mirror(std::vector<doc::BodyId>{{box, 0}}, doc::OriginPlane::yz, join));
    ASSERT_EQ(d.status(m).kind, Kind::Done) << d.said(m);
    const doc::COutPtr out = d.result(m);
    ASSERT_EQ(out->bodies.size(), 1u);
    const doc::CBody& b = out->bodies[0];
    // The halves share the face x = 0, so joining gives one solid of 2 × 1000 mm³ that keeps the
    // key and name of the box. Without the join the image is a separate body, keyed by the mirror
    // step and pointing back to the box as its source.
    if (join) {
      EXPECT_EQ(b.key, (doc::BodyId{box, 0}));
      EXPECT_EQ(b.name, "Těleso1");
      EXPECT_NEAR(volume_of(b), 2000, 1e-6);
      EXPECT_EQ(occt::shape_solid_count(test::exact_of(b)->shape_unchecked()), 1);
      test::expect_box_near(box_of(b), {-10, 0, 0, 10, 20, 5}, 1e-6);
    } else {
      EXPECT_EQ(b.key, (doc::BodyId{m, 0}));
      EXPECT_EQ(b.name, "Těleso1 (1)");
      EXPECT_EQ(b.source, (doc::BodyId{box, 0}));
      EXPECT_NEAR(volume_of(b), 1000, 1e-6);
      test::expect_box_near(box_of(b), {-10, 0, 0, 0, 20, 5}, 1e-6);
    }
    const PatternInfo* info = step_output_pattern_info(*out);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->positions.size(), 1u);
    // The middle of the box, x = 5, reflected in x = 0 gives -5, whether or not the image is
    // joined.
    EXPECT_NEAR(info->positions[0][0], -5, 1e-6);
  }
}

TEST(Mirror, AHoleFeatureAcrossThePlateMiddle) {
  Design d;
  const doc::StepId plate = d.add(box_primitive("100", "20", "10"));
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  h.points = {doc::ExprVec3{"10", "10", "10"}};
  h.kind = doc::HoleSimple{};
  h.diameter = "6";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {{plate, 0}};
  const doc::StepId hole = d.add(h);
  // The plane normal has length 2 on purpose: an explicit normal need not be a unit vector.
  // Reflection in x = 50 takes the hole from x = 10 to 2 × 50 - 10 = 90.
  doc::Mirror m =
      mirror(std::vector<doc::StepRef>{{hole}}, doc::PlaneExplicit{{"50", "0", "0"}, {"2", "0", "0"}});
  m.targets = {{plate, 0}};
  const doc::StepId id = d.add(m);
  ASSERT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
  ASSERT_EQ(d.result(id)->bodies.size(), 1u);
  // Each hole of radius 3 through the 10 mm plate removes 9π × 10 = 90π from 100 × 20 × 10 =
  // 20000.
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 20000 - 2 * 90 * kPi, 1e-4);
  // Two hole walls beside the six faces of the plate.
  const doc::CBody& drilled = *d.body({plate, 0});
  const auto& solid = test::exact_of(drilled)->shape_unchecked();
  EXPECT_EQ(occt::shape_face_count(solid), 8);
}

} // namespace
} // namespace kovra::eval
