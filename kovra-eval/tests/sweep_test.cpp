// The sweep step through real designs: a circle of radius 2 swept along a line (a cylinder) and
// along a quarter arc (a torus segment by Pappus), the modes that the guides and the orientation
// choose with their warnings and refusals, a taper against its frustum, a guide curve that keeps
// or scales the profile, a guide face, several profiles, and the distance along the path.

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::Design;
using test::kPi;
using test::volume_of;

doc::StepId add_sketch(Design& d, const sketch::SketchData& data, doc::OriginPlane plane) {
  const doc::StepId id = d.add(test::sketch_record(data, plane));
  EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  return id;
}

// Circles of radius 2 on the XY plane at the centres.
doc::StepId circles(Design& d, std::initializer_list<sketch::Vec2> centres) {
  sketch::SketchData data;
  for (const sketch::Vec2& c : centres)
    EXPECT_TRUE(sketch::sketch_add_circle(data, c, 2));
  return add_sketch(d, data, doc::OriginPlane::xy);
}

// A line on the XZ plane (sketch y is world z): (a.x, 0, a.y) to (b.x, 0, b.y).
doc::StepId xz_line(Design& d, sketch::Vec2 a, sketch::Vec2 b) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, a, b));
  return add_sketch(d, data, doc::OriginPlane::xz);
}

doc::Sweep sweep(doc::StepId profile, doc::StepId path) {
  doc::Sweep s;
  s.profile = doc::ProfileSketch{doc::StepRef{profile}, {}};
  s.path = doc::PathSketch{doc::StepRef{path}, {}};
  return s;
}

double frustum(double r1, double r2, double h) {
  return kPi * h / 3 * (r1 * r1 + r1 * r2 + r2 * r2);
}

TEST(Sweep, CircleAlongALineAndAnArc) {
  {
    Design d;
    const doc::StepId id = d.add(sweep(circles(d, {{0, 0}}), xz_line(d, {0, 0}, {0, 50})));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Těleso1");
    EXPECT_NEAR(volume_of(*body) / (200 * kPi), 1, 1e-6);
    test::expect_box_near(test::box_of(*body), {-2, -2, 0, 2, 2, 50}, 1e-6);
  }
  {
    // A quarter of radius 10 about (10, 0, 0) that leaves the origin upwards: π · 2² · 10 · π/2.
    Design d;
    const doc::StepId profile = circles(d, {{0, 0}});
    sketch::SketchData data;
    EXPECT_TRUE(sketch::sketch_add_center_arc(data, {10, 0}, {10, 10}, {-1, 0}));
    const doc::StepId path = add_sketch(d, data, doc::OriginPlane::xz);
    const doc::StepId id = d.add(sweep(profile, path));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    EXPECT_NEAR(volume_of(*d.body({id, 0})) / (20 * kPi * kPi), 1, 1e-4);
  }
}

TEST(Sweep, ModesWarningsAndRefusals) {
  // A path 50 up the z axis; a guide 2 beside it, parallel; a box whose top face holds nothing of
  // the path (so a guide face is resolved but never swept along here).
  struct Case {
    const char* what;
    doc::SweepOrientation orientation;
    const char* twist;
    const char* taper;
    bool guide;
    bool guide_surface;
    std::string error;   // empty: the sweep succeeds
    std::string warning; // the one warning expected, or empty
    double volume;
    bool lost_surface = false; // the guide face names no face of the box
  };
  using O = doc::SweepOrientation;
  const double tapered = frustum(2, 2 + 50 * std::tan(5 * kPi / 180), 50);
  const Case cases[] = {
      {"perpendicular, twist below the limit", O::perpendicular, "5e-10", "5", false, false, "", "", tapered},
      {"perpendicular, twist and taper", O::perpendicular, "2e-9", "5", false, false,
       "zkroucení a zúžení zatím nejde kombinovat", "", 0},
      {"perpendicular, twist only", O::perpendicular, "30", "0", false, false, "", "", 200 * kPi},
      {"parallel, twist below the limit", O::parallel, "5e-10", "0", false, false, "", "", 200 * kPi},
      {"parallel, twist is dropped", O::parallel, "2e-9", "0", false, false, "",
       "zkroucení se u rovnoběžné orientace nepoužívá (jako Fusion)", 200 * kPi},
      {"parallel, twist dropped, taper kept", O::parallel, "30", "5", false, false, "",
       "zkroucení se u rovnoběžné orientace nepoužívá (jako Fusion)", tapered},
      {"guide curve, twist is dropped", O::perpendicular, "30", "0", true, false, "",
       "zkroucení se u tažení s vodicí křivkou nepoužívá (jako Fusion)", 200 * kPi},
      {"guide curve with taper", O::perpendicular, "0", "5", true, false,
       "zúžení nejde kombinovat s vodicí křivkou", "", 0},
      {"guide curve and guide face", O::perpendicular, "0", "0", true, true,
       "vodicí křivku a vodicí plochu nejde použít zároveň", "", 0},
      {"guide curve and a guide face that does not resolve", O::perpendicular, "0", "0", true, true,
       "plocha nenalezena", "", 0, true},
      {"guide face with taper", O::perpendicular, "30", "5", false, true,
       "zúžení nejde kombinovat s vodicí plochou", "zkroucení se u tažení s vodicí plochou nepoužívá", 0},
      {"an angle that does not evaluate", O::perpendicular, "nic", "0", false, false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId profile = circles(d, {{0, 0}});
    const doc::StepId path = xz_line(d, {0, 0}, {0, 50});
    const doc::StepId guide = xz_line(d, {2, 0}, {2, 50});
    const doc::StepId box =
        d.add(test::box_primitive("5", "5", "5", doc::OriginPlane::xy, {"20", "20", "0"}));
    doc::Sweep s = sweep(profile, path);
    s.orientation = c.orientation;
    s.twist = c.twist;
    s.taper = c.taper;
    if (c.guide)
      s.guide = doc::PathSketch{doc::StepRef{guide}, {}};
    if (c.guide_surface)
      s.guide_surface = doc::TopoRef{{box, 0}, d.body({box, 0})->elements->faces[0].name, std::nullopt};
    if (c.lost_surface)
      std::get<doc::FaceName>(s.guide_surface->name).role = "nic";
    const doc::StepId id = d.add(s);
    const doc::StepStatus st = d.status(id);
    if (!c.error.empty() || c.volume == 0) {
      ASSERT_EQ(st.kind, doc::StepStatus::Kind::Error);
      if (!c.error.empty()) {
        EXPECT_EQ(st.text, c.error);
      }
      EXPECT_EQ(d.body({id, 0}), nullptr);
      continue;
    }
    if (c.warning.empty()) {
      EXPECT_EQ(st.kind, doc::StepStatus::Kind::Done) << d.said(id);
    } else {
      EXPECT_EQ(st.kind, doc::StepStatus::Kind::Warning);
      EXPECT_EQ(st.text, c.warning);
    }
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(volume_of(*body) / c.volume, 1, 1e-4);
  }
}

TEST(Sweep, GuidesShapeTheSweep) {
  {
    // A guide that moves from 2 to 4 mm off the path scales the circle from radius 2 to 4.
    Design d;
    const doc::StepId profile = circles(d, {{0, 0}});
    const doc::StepId path = xz_line(d, {0, 0}, {0, 50});
    const doc::StepId guide = xz_line(d, {2, 0}, {4, 50});
    doc::Sweep s = sweep(profile, path);
    s.guide = doc::PathSketch{doc::StepRef{guide}, {}};
    for (const auto& [scaling, volume] : {std::pair{doc::SweepScaling::none, 200 * kPi},
                                          std::pair{doc::SweepScaling::scale, frustum(2, 4, 50)}}) {
      s.scaling = scaling;
      const doc::StepId id = d.add(s);
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      EXPECT_NEAR(volume_of(*d.body({id, 0})) / volume, 1, 2e-3) << int(scaling);
    }
  }
  {
    // A path along the top face of a block (z = 0), the face as guide: a straight cylinder 20 long.
    Design d;
    const doc::StepId block =
        d.add(test::box_primitive("20", "10", "10", doc::OriginPlane::xy, {"0", "-5", "-10"}));
    sketch::SketchData profile_data;
    EXPECT_TRUE(sketch::sketch_add_circle(profile_data, {0, 0}, 2));
    const doc::StepId profile = add_sketch(d, profile_data, doc::OriginPlane::yz);
    sketch::SketchData path_data;
    EXPECT_TRUE(sketch::sketch_add_line_points(path_data, {0, 0}, {20, 0}));
    const doc::StepId path = add_sketch(d, path_data, doc::OriginPlane::xy);
    const doc::CBody* b = d.body({block, 0});
    ASSERT_NE(b, nullptr);
    // The top face: the one whose kernel normal points up.
    const ExactSolid* solid = test::exact_of(*b);
    std::optional<doc::TopoRef> top;
    for (std::size_t k = 0; k < b->elements->faces.size(); ++k) {
      const auto info = occt::shape_face_info(solid->shape_unchecked(), static_cast<std::int32_t>(k + 1));
      const auto* plane = info ? std::get_if<occt::PlaneFaceInfo>(&*info) : nullptr;
      if (plane && plane->normal[2] > 0.999)
        top = doc::TopoRef{b->key, b->elements->faces[k].name, std::nullopt};
    }
    ASSERT_TRUE(top);
    doc::Sweep s = sweep(profile, path);
    s.guide_surface = top;
    s.twist = "10";
    const doc::StepId id = d.add(s);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Warning) << d.said(id);
    EXPECT_EQ(d.status(id).text, "zkroucení se u tažení s vodicí plochou nepoužívá");
    EXPECT_NEAR(volume_of(*d.body({id, 0})) / (80 * kPi), 1, 1e-4);
  }
}

TEST(Sweep, ProfilesDistanceAndOperation) {
  Design d;
  const doc::StepId profile = circles(d, {{0, 0}, {10, 0}});
  const doc::StepId path = xz_line(d, {0, 0}, {0, 50});
  struct Case {
    const char* distance;
    std::string error;
    double volume;
  };
  const Case cases[] = {
      {"1", "", 400 * kPi},
      {"0.5", "", 200 * kPi},
      {"1.0000000005", "", 400 * kPi},
      {"1.5", "vzdálenost podél cesty musí být v rozsahu 0 až 1", 0},
      {"0", "vzdálenost podél cesty musí být v rozsahu 0 až 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    doc::Sweep s = sweep(profile, path);
    s.distance = c.distance;
    const doc::StepId id = d.add(s);
    if (!c.error.empty()) {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
      EXPECT_EQ(d.status(id).text, c.error);
      continue;
    }
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    // Both circles end in one body.
    ASSERT_EQ(d.result(id)->bodies.size(), 1u);
    EXPECT_NEAR(volume_of(d.result(id)->bodies[0]) / c.volume, 1, 1e-6);
  }
  // Cut from a block: the two channels leave the block's volume less 2 · π · 4 · 10.
  const doc::StepId block =
      d.add(test::box_primitive("30", "10", "10", doc::OriginPlane::xy, {"-5", "-5", "0"}));
  doc::Sweep cut = sweep(profile, path);
  cut.operation = doc::Operation::cut;
  cut.targets = {doc::BodyId{block, 0}};
  const doc::StepId id = d.add(cut);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  EXPECT_NEAR(volume_of(*d.body({block, 0})), 3000 - 80 * kPi, 1e-6);
}

} // namespace
} // namespace kovra::eval
