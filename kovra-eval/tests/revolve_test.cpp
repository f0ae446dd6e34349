// The revolve step through a real design: a rectangle [5, 10] x [0, 10] drawn on the XZ plane
// (sketch x along world x, sketch y along world z) turned about the z axis, against the volume
// of the ring and the angles it reaches.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::Design;
using test::kPi;
using test::volume_of;

sketch::SketchData rectangles(std::initializer_list<std::array<double, 4>> rects) {
  sketch::SketchData d;
  for (const auto& r : rects)
    EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {r[0], r[1]}, {r[2], r[3]}));
  return d;
}

doc::Revolve revolve(doc::StepId sketch, doc::RevolveExtent extent, bool symmetric = false) {
  doc::Revolve r;
  r.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  r.axis = doc::OriginAxis::z;
  r.extent = std::move(extent);
  r.symmetric = symmetric;
  return r;
}

TEST(Revolve, TurnsTheRegionByTheExtent) {
  const double s45 = std::sqrt(0.5);
  struct Case {
    const char* what;
    doc::RevolveExtent extent;
    bool symmetric;
    double volume;
    std::array<double, 2> y; // the range the ring reaches across the sketch plane
  };
  const Case cases[] = {
      {"full turn", doc::RevolveFull{}, false, 750 * kPi, {-10, 10}},
      {"full turn, symmetric", doc::RevolveFull{}, true, 750 * kPi, {-10, 10}},
      {"90 degrees to one side", doc::ExprText{"90"}, false, 750 * kPi / 4, {0, 10}},
      {"90 degrees split to both sides", doc::ExprText{"90 deg"}, true, 750 * kPi / 4, {-10 * s45, 10 * s45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId sk = d.add(test::sketch_record(rectangles({{5, 0, 10, 10}}), doc::OriginPlane::xz));
    const doc::StepId id = d.add(revolve(sk, c.extent, c.symmetric));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Těleso1");
    EXPECT_NEAR(volume_of(*body) / c.volume, 1.0, 1e-6);
    const auto box = box_of(*body);
    // Which way the angle turns is the shape operation's: the range may come mirrored.
    const bool mirrored = box[1] + box[4] < -1e-6;
    const double lo = mirrored ? -box[4] : box[1];
    const double hi = mirrored ? -box[1] : box[4];
    EXPECT_NEAR(lo, c.y[0], 1e-6);
    EXPECT_NEAR(hi, c.y[1], 1e-6);
    EXPECT_NEAR(box[2], 0, 1e-6);
    EXPECT_NEAR(box[5], 10, 1e-6);
  }
}

TEST(Revolve, RegionsMakeOneToolAppliedOnce) {
  Design d;
  doc::Primitive cyl;
  cyl.shape = doc::PrimCylinder{"50", "10"};
  cyl.plane = doc::OriginPlane::xy;
  cyl.offset = {"0", "0", "0"};
  const doc::StepId target = d.add(cyl);
  const doc::StepId sk =
      d.add(test::sketch_record(rectangles({{5, 0, 10, 10}, {15, 0, 20, 10}}), doc::OriginPlane::xz));
  doc::Revolve r = revolve(sk, doc::RevolveFull{});
  r.operation = doc::Operation::cut;
  r.targets = {doc::BodyId{target, 0}};
  const doc::StepId id = d.add(r);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  ASSERT_EQ(d.body_count(), 1u);
  // 625π·10 less the rings 750π and 1750π.
  EXPECT_NEAR(volume_of(*d.body({target, 0})) / (6250 * kPi - 2500 * kPi), 1.0, 1e-6);
  const auto* info = step_output_extra_kind_a(*d.result(id));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->tool, nullptr);
  EXPECT_NEAR(occt::shape_volume(std::get<ExactSolid>(info->tool->geom).shape_unchecked()) / (2500 * kPi),
              1.0, 1e-6);
}

TEST(Revolve, Refusals) {
  Design d;
  sketch::SketchData open;
  EXPECT_TRUE(sketch::sketch_add_line_points(open, {5, 0}, {10, 10}));
  const doc::StepId line = d.add(test::sketch_record(open, doc::OriginPlane::xz));
  const doc::StepId box = d.add(test::box_primitive("1", "1", "1"));

  // A face as profile is refused before the axis is looked at (this one names a missing edge).
  doc::Revolve face = revolve(line, doc::RevolveFull{});
  face.profile = doc::TopoRef{doc::BodyId{box, 0}, doc::FaceName{}, std::nullopt};
  face.axis = doc::TopoRef{doc::BodyId{box, 0}, doc::EdgeName{}, std::nullopt};
  const doc::StepId f = d.add(face);
  EXPECT_EQ(d.said(f), "chyba: rotace plochy tělesa zatím není, vyber oblast náčrtu");

  const doc::StepId none = d.add(revolve(line, doc::RevolveFull{}));
  EXPECT_EQ(d.said(none), "chyba: náčrt nemá vybranou uzavřenou oblast");

  const doc::StepId bad_angle = d.add(revolve(line, doc::ExprText{"uhel"}));
  EXPECT_EQ(d.status(bad_angle).kind, doc::StepStatus::Kind::Error);
  EXPECT_EQ(d.body_count(), 1u);
}

} // namespace
} // namespace kovra::eval
