/*
 * Sweeps closed profiles along a path and compares the solids with volumes worked out by hand.
 * Small builders append segments to wires and gather wires into loops, the outer one first;
 * shape_sweep takes these with a path, an optional guide and the options. Results pass through
 * must, which records a failure and returns a null handle, so a test asserts the handle before it
 * measures the solid. Face-origin triples show which part of the profile a face came from, and
 * refused input is checked by its error text.
 */
#include "kovra-occt/src/shaping/sweep.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/shaping/profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::occt {
namespace {

using namespace shaping_test;
using Triple = std::array<std::int32_t, 3>;
using kovra::core::kPi;

// A circle about the z axis through (cx + r, cy, z).
WireData circle(double cx, double cy, double r, double z = 0, bool clockwise = false) {
  WireData w;
  // Equal start and end points stand for the full circle. The sign of the axis sets the direction
  // of travel, and holes are given clockwise, against the outer loop.
  wire_push_arc(w, {cx, cy, z}, {0, 0, clockwise ? -1.0 : 1.0}, {cx + r, cy, z}, {cx + r, cy, z});
  return w;
}

// A square of side a centred at the origin in the plane z.
WireData square(double a, double z = 0) {
  const double h = a / 2;
  WireData w;
  // The sides run counterclockwise, and each starts where the one before ended, so the wire
  // closes.
  wire_push_line(w, {-h, -h, z}, {h, -h, z});
  wire_push_line(w, {h, -h, z}, {h, h, z});
  wire_push_line(w, {h, h, z}, {-h, h, z});
  wire_push_line(w, {-h, h, z}, {-h, -h, z});
  return w;
}

LoopData loops(std::initializer_list<WireData> wires) {
  LoopData out;
  // The order of the wires is kept, and their index returns in the face origins of the swept
  // solid.
  for (const WireData& w : wires) {
    profile_data_append_loop(out, w);
  }
  return out;
}

WireData line_path(double length) {
  WireData w;
  // The path leaves the origin along z, at right angles to the profiles drawn in the plane z = 0.
  wire_push_line(w, {0, 0, 0}, {0, 0, length});
  return w;
}

TEST(Sweep, CircleAlongALineIsACylinder) {
  const ShapeHandle cyl = must(shape_sweep(loops({circle(0, 0, 2)}), line_path(10), std::nullopt, {}));
  ASSERT_TRUE(cyl);
  EXPECT_NEAR(shape_volume(cyl), kPi * 4 * 10, kPi * 4 * 10 * kExact);
  const std::vector<Triple> t = triples(cyl);
  // The first number of a triple tells the face's role: 5 the start cap, 6 the end cap, 4 a side.
  // For a side, the other two are the loop and the segment it was swept from.
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{5, 0, 0}), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{6, 0, 0}), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{4, 0, 0}), 1);
  // The start cap is the one at z = 0.
  for (std::int32_t f = 1; f <= shape_face_count(cyl); ++f) {
    // Triples lie in face order but count from 0, while face ids count from 1.
    if (t[static_cast<std::size_t>(f - 1)][0] == 5) {
      const auto info = shape_face_info(cyl, f);
      ASSERT_TRUE(info && std::holds_alternative<PlaneFaceInfo>(*info));
      EXPECT_NEAR(std::get<PlaneFaceInfo>(*info).centroid[2], 0, 1e-9);
    }
  }
}

TEST(Sweep, CircleAlongAQuarterArcIsAQuarterTorus) {
  WireData arc;
  // The arc turns about (10, 0, 0) and leaves the origin along +z, square to the profile. By
  // Pappus the volume is the area 4π times the quarter circumference 5π, that is 20π². The given
  // binormal is the normal of the arc's plane, so both modes must agree.
  wire_push_arc(arc, {10, 0, 0}, {0, 1, 0}, {0, 0, 0}, {10, 0, 10});
  for (const SweepMode mode : {SweepMode{SweepFrenet{}}, SweepMode{SweepBinormal{{0, 1, 0}}}}) {
    const ShapeHandle torus = must(shape_sweep(loops({circle(0, 0, 2)}), arc, std::nullopt, {mode}));
    ASSERT_TRUE(torus);
    EXPECT_NEAR(shape_volume(torus), kPi * kPi * 10 * 4 / 2, kPi * kPi * 10 * 4 / 2 * kExact);
  }
}

TEST(Sweep, FixedAndGuideCurveModes) {
  // A profile that keeps its orientation along a quarter arc: by Cavalieri the solid holds the
  // profile's area times the rise of the path.
  WireData arc;
  // The arc is 5π, about 15.7, long but rises only 10, so the volume of 40π tells this mode from
  // one that turns the profile.
  wire_push_arc(arc, {10, 0, 0}, {0, 1, 0}, {0, 0, 0}, {10, 0, 10});
  const ShapeHandle sheared = must(shape_sweep(loops({circle(0, 0, 2)}), arc, std::nullopt, {SweepFixed{}}));
  ASSERT_TRUE(sheared);
  EXPECT_NEAR(shape_volume(sheared), kPi * 4 * 10, kPi * 4 * 10 * kExact);

  // A guide curve beside a straight path holds the profile's turn: a cylinder.
  WireData guide;
  wire_push_line(guide, {5, 0, 0}, {5, 0, 10});
  const ShapeHandle cyl =
      must(shape_sweep(loops({circle(0, 0, 2)}), line_path(10), guide, {SweepGuideCurve{}}));
  ASSERT_TRUE(cyl);
  EXPECT_NEAR(shape_volume(cyl), kPi * 4 * 10, kPi * 4 * 10 * kExact);
}

TEST(Sweep, HolesAreCutInLoopOrder) {
  const LoopData profile = loops({square(20), circle(-5, 0, 2, 0, true), circle(5, 0, 2, 0, true)});
  const ShapeHandle solid = must(shape_sweep(profile, line_path(10), std::nullopt, {}));
  ASSERT_TRUE(solid);
  EXPECT_NEAR(shape_volume(solid), (400 - 2 * kPi * 4) * 10, (400 - 2 * kPi * 4) * 10 * kExact);
  const std::vector<Triple> t = triples(solid);
  // Four sides of the square, one side for each hole and two caps make 8 faces.
  ASSERT_EQ(t.size(), 8u);
  for (const Triple& want :
       {Triple{4, 1, 0}, Triple{4, 2, 0}, Triple{5, 0, 0}, Triple{6, 0, 0}, Triple{4, 0, 3}}) {
    EXPECT_EQ(std::count(t.begin(), t.end(), want), 1) << want[0] << "," << want[1] << "," << want[2];
  }
}

TEST(Sweep, TwistTaperAndFraction) {
  SweepOptions twisted;
  twisted.twist = 360;
  const ShapeHandle screw = must(shape_sweep(loops({square(4)}), line_path(20), std::nullopt, twisted));
  ASSERT_TRUE(screw);
  EXPECT_TRUE(shape_is_valid(screw));
  // A twist turns each cross-section about the path but leaves its area at 16, so the volume stays
  // 16 · 20 = 320.
  EXPECT_NEAR(shape_volume(screw), 16 * 20, 16 * 20 * kExact);

  // A taper widens the circle into a frustum: the end radius grows by tan(taper) · length.
  SweepOptions tapered;
  tapered.taper = 10;
  const ShapeHandle frustum =
      must(shape_sweep(loops({circle(0, 0, 2)}), line_path(10), std::nullopt, tapered));
  ASSERT_TRUE(frustum);
  // With a taper of 10 degrees the end radius is 2 + 0.1763 · 10, about 3.763, which gives a
  // frustum volume of about 269.
  const double r2 = 2 + std::tan(10 * kPi / 180) * 10;
  const double cone = kPi * 10 / 3 * (4 + 2 * r2 + r2 * r2);
  EXPECT_NEAR(shape_volume(frustum), cone, cone * kExact);

  // Half of two equal lines sweeps exactly the first; three quarters cut the second in its middle.
  WireData two;
  wire_push_line(two, {0, 0, 0}, {0, 0, 4});
  wire_push_line(two, {0, 0, 4}, {4, 0, 4});
  // The path is 8 long and the profile's area is 4, so a fraction f should give 32 · f: 0.125
  // stops 1 into the first line with volume 4, and 0.75 gives 24.
  for (const auto& [fraction, volume] :
       {std::pair{0.5, 4.0 * 4}, std::pair{1.0, 4.0 * 8}, std::pair{0.125, 4.0}, std::pair{0.75, 4.0 * 6}}) {
    SweepOptions part;
    part.fraction = fraction;
    const ShapeHandle s = must(shape_sweep(loops({square(2)}), two, std::nullopt, part));
    ASSERT_TRUE(s) << fraction;
    // The corner of the path is mitred: the sweep's volume is that of the straight parts.
    EXPECT_NEAR(shape_volume(s), volume, volume * kExact) << fraction;
  }
}

TEST(Sweep, RefusesItsOptions) {
  struct Case {
    SweepOptions options;
    const char* text;
  };
  // The options stand in the order mode, twist, taper, fraction. For the taper of -60 degrees the
  // radius 2 would shrink to nothing after 2 / tan 60°, about 1.15, well before the path ends at
  // 10.
  const Case cases[] = {
      {{SweepFrenet{}, 90, 5, 1}, "zúžení nejde kombinovat se zkroucením ani s vodicí křivkou"},
      {{SweepFrenet{}, 0, 89, 1}, "úhel zúžení musí být menší než 89 stupňů"},
      {{SweepFrenet{}, 0, -60, 1}, "zúžení by profil zmenšilo do bodu před koncem cesty"},
      {{SweepFrenet{}, 0, 0, 0}, "podíl cesty musí být větší než 0"},
      {{SweepGuideCurve{}, 0, 0, 1}, "chybí vodicí křivka"},
      {{SweepGuideScale{}, 0, 0, 1}, "chybí vodicí křivka"},
      {{SweepGuideFace{}, 0, 0, 1}, "chybí vodicí plocha"},
      {{SweepBinormal{{0, 0, 0}}, 0, 0, 1}, "nulový směr: binormála"},
      {{SweepFrenet{}, 1e9, 0, 1}, "zkroucení je příliš velké (nejvýš 100 otáček)"},
  };
  for (const Case& c : cases) {
    // No case passes a guide curve, which is what the two guide curve modes are refused for.
    EXPECT_EQ(error_text(shape_sweep(loops({circle(0, 0, 2)}), line_path(10), std::nullopt, c.options)),
              c.text);
  }
  EXPECT_EQ(error_text(shape_sweep(loops({circle(0, 0, 2)}), WireData{}, std::nullopt, {})), "prázdný drát");
}

TEST(Sweep, GuideFaceIdsAreChecked) {
  const ShapeHandle box = must(shape_make_box(10, 10, 10));
  // A box has faces 1 to 6, so 0 and 7 are the ids just outside the range on either side.
  EXPECT_EQ(error_text(shape_sweep_guide_face(loops({circle(0, 0, 1)}), line_path(10), box, 0, {})),
            "tažení: vodicí plocha 0 neexistuje");
  EXPECT_EQ(error_text(shape_sweep_guide_face(loops({circle(0, 0, 1)}), line_path(10), box, 7, {})),
            "tažení: vodicí plocha 7 neexistuje");
  // Face 1 is the box side x = 0, which holds the path along z.
  WireData on_side;
  wire_push_line(on_side, {0, 5, 0}, {0, 5, 10});
  const ShapeHandle on_face = must(shape_sweep_guide_face(loops({circle(0, 5, 1)}), on_side, box, 1, {}));
  ASSERT_TRUE(on_face);
  // The box only lends its face as a guide and adds nothing to the solid: area π times length 10.
  EXPECT_NEAR(shape_volume(on_face), kPi * 10, kPi * 10 * kExact);
}

TEST(Sweep, GuideScaleFollowsTheGuide) {
  // A guide at a constant distance keeps the profile's size.
  WireData guide;
  wire_push_line(guide, {3, 0, 0}, {3, 0, 10});
  SweepOptions scaled{SweepGuideScale{}, 0, 0, 1};
  const ShapeHandle cyl = must(shape_sweep(loops({circle(0, 0, 1)}), line_path(10), guide, scaled));
  ASSERT_TRUE(cyl);
  EXPECT_NEAR(shape_volume(cyl), kPi * 10, kPi * 10 * kExact);
  WireData touching;
  // This guide starts at the origin, just where the path does, so there is no starting distance to
  // measure the scale against.
  wire_push_line(touching, {0, 0, 0}, {4, 0, 10});
  EXPECT_EQ(error_text(shape_sweep(loops({circle(0, 0, 1)}), line_path(10), touching, scaled)),
            "vodicí křivka začíná na cestě, měřítko nejde určit");
}

TEST(Sweep, Cancelled) {
  // The flag is already set when the sweep starts, and it is declared before the scope so that it
  // outlives it. The same sweep succeeds in the cylinder test, so the error comes from the flag
  // alone.
  CancelFlag flag{1};
  const CancelFlagScope scope(&flag);
  EXPECT_EQ(error_text(shape_sweep(loops({circle(0, 0, 2)}), line_path(10), std::nullopt, {})), "zrušeno");
}

} // namespace
} // namespace kovra::occt
