#include "kovra-occt/src/shaping/loft.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/cancel.hpp"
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

// A square of side a centred on (cx, cy) in the plane z, counterclockwise about +z.
WireData square(double a, double z, double cx = 0, double cy = 0) {
  const double h = a / 2;
  const Vec3 p[] = {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}};
  WireData w;
  for (int i = 0; i < 4; ++i) {
    wire_push_line(w, p[i], p[(i + 1) % 4]);
  }
  return w;
}

WireData circle(double r, double z) {
  WireData w;
  wire_push_arc(w, {0, 0, z}, {0, 0, 1}, {r, 0, z}, {r, 0, z});
  return w;
}

LoftSectionData loops(std::initializer_list<WireData> wires) {
  LoopData out;
  for (const WireData& w : wires) {
    profile_data_append_loop(out, w);
  }
  return out;
}

int count_kind(const std::vector<Triple>& t, std::int32_t kind) {
  return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const Triple& x) { return x[0] == kind; }));
}

TEST(Loft, SquareToPointIsAPyramid) {
  const double a = 6, h = 9;
  const LoftSectionData sections[] = {loops({square(a, 0)}), LoftPoint{{0, 0, h}}};
  const ShapeHandle pyramid = must(shape_loft(sections, std::nullopt, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(pyramid);
  EXPECT_NEAR(shape_volume(pyramid), a * a * h / 3, 1e-6);
  const std::vector<Triple> t = triples(pyramid);
  EXPECT_EQ(count_kind(t, 4), 4);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{5, 0, 0}), 1);

  // The other way round the side faces are named after the square, the second section.
  const LoftSectionData reversed[] = {LoftPoint{{0, 0, h}}, loops({square(a, 0)})};
  const ShapeHandle down = must(shape_loft(reversed, std::nullopt, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(down);
  EXPECT_NEAR(shape_volume(down), a * a * h / 3, 1e-6);
  const std::vector<Triple> td = triples(down);
  for (std::int32_t e = 0; e < 4; ++e) {
    EXPECT_EQ(std::count(td.begin(), td.end(), Triple{4, 0, e}), 1) << e;
  }
  EXPECT_EQ(std::count(td.begin(), td.end(), Triple{6, 0, 0}), 1);
}

TEST(Loft, HolesAreLoftedAndCut) {
  WireData hole;
  wire_push_arc(hole, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {1, 0, 0});
  WireData hole_top;
  wire_push_arc(hole_top, {0, 0, 5}, {0, 0, -1}, {1, 0, 5}, {1, 0, 5});
  const LoftSectionData sections[] = {loops({square(6, 0), hole}), loops({square(6, 5), hole_top})};
  const ShapeHandle tube = must(shape_loft(sections, std::nullopt, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(tube);
  EXPECT_NEAR(shape_volume(tube), (36 - kPi) * 5, (36 - kPi) * 5 * kExact);
  const std::vector<Triple> t = triples(tube);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{4, 1, 0}), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{5, 0, 0}), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{6, 0, 0}), 1);
}

TEST(Loft, RefusesItsSections) {
  WireData hole;
  wire_push_arc(hole, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {1, 0, 0});
  struct Case {
    std::vector<LoftSectionData> sections;
    bool closed;
    std::string text;
  };
  const Case cases[] = {
      {{loops({square(4, 0)})}, false, "šablonování potřebuje aspoň 2 profily"},
      {{loops({square(4, 0)}), LoftPoint{{0, 0, 1}}, loops({square(4, 2)})},
       false,
       "bod může být jen první nebo poslední profil"},
      {{loops({square(4, 0)}), loops({square(6, 2), circle(1, 2)})},
       false,
       "všechny profily musí mít stejný počet děr"},
      {{LoftPoint{{0, 0, 0}}, LoftPoint{{0, 0, 1}}}, false, "aspoň jeden profil musí být oblast"},
      {{loops({square(4, 0), hole}), LoftPoint{{0, 0, 3}}}, false, "profil s dírami nejde táhnout do bodu"},
      {{loops({square(4, 0)}), loops({square(4, 3)})},
       true,
       "uzavřené šablonování potřebuje aspoň 3 profily"},
      {{LoftPoint{{0, 0, -2}}, loops({square(4, 0)}), loops({square(4, 3)})},
       true,
       "uzavřené šablonování nejde s bodem"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(shape_loft(c.sections, std::nullopt, std::nullopt, std::nullopt, c.closed)), c.text);
  }
  WireData line;
  wire_push_line(line, {0, 0, 0}, {0, 0, 6});
  const LoftSectionData three[] = {loops({square(4, 0)}), loops({square(4, 3)}), loops({square(4, 6)})};
  EXPECT_EQ(error_text(shape_loft(three, std::nullopt, std::nullopt, line, true)),
            "uzavřené šablonování nejde se středovou čárou");
}

TEST(Loft, ClosedRingOfThreeSections) {
  // Three squares (or circles) standing around the z axis at radius 10, 120° apart. The middle
  // section may start at another corner or run the other way round, as a sketch with another x
  // direction gives it: a ring pairs its sections as given, so without aligning them it folds.
  enum class Outline { square, circle };
  const auto ring = [](Outline outline, int turn, bool reversed) {
    std::vector<LoftSectionData> sections;
    for (int k = 0; k < 3; ++k) {
      const double phi = 2 * kPi * k / 3;
      const Vec3 radial = {std::cos(phi), std::sin(phi), 0};
      const auto at = [&](double r, double z) { return Vec3{radial[0] * r, radial[1] * r, z}; };
      const int first = k == 1 ? turn : 0;
      const bool back = k == 1 && reversed;
      WireData w;
      if (outline == Outline::square) {
        const Vec3 p[] = {at(9, -1), at(11, -1), at(11, 1), at(9, 1)};
        for (int i = 0; i < 4; ++i) {
          const int from = back ? first - i : first + i;
          const int to = back ? from - 1 : from + 1;
          wire_push_line(w, p[(from % 4 + 4) % 4], p[(to % 4 + 4) % 4]);
        }
      } else {
        const double a = kPi / 2 * first;
        const Vec3 start = at(10 + std::cos(a), std::sin(a));
        const Vec3 normal = {-radial[1] * (back ? -1 : 1), radial[0] * (back ? -1 : 1), 0};
        wire_push_arc(w, at(10, 0), normal, start, start);
      }
      sections.push_back(loops({w}));
    }
    return must(shape_loft(sections, std::nullopt, std::nullopt, std::nullopt, true));
  };
  for (const Outline outline : {Outline::square, Outline::circle}) {
    const double area = outline == Outline::square ? 4 : kPi;
    const ShapeHandle given = ring(outline, 0, false);
    ASSERT_TRUE(given);
    EXPECT_TRUE(shape_is_valid(given));
    // A smooth ring through three sections runs inside the circle through them, but not by much:
    // a torus of that section about radius 10 has 20π times its area. (A ring folded onto itself
    // by re-paired section vertices keeps under a third of that.)
    const double v = shape_volume(given);
    EXPECT_NEAR(v, area * 2 * kPi * 10, area * 2 * kPi * 10 * 0.2);
    EXPECT_EQ(shape_classify_point(given, std::vector<double>{10, 0, 0}).value(), PointPlace::Inside);
    EXPECT_EQ(count_kind(triples(given), 4), outline == Outline::square ? 4 : 1);
    for (const auto& [turn, reversed] : {std::pair{1, false}, std::pair{2, false}, std::pair{2, true}}) {
      const ShapeHandle turned = ring(outline, turn, reversed);
      ASSERT_TRUE(turned);
      EXPECT_NEAR(shape_volume(turned), v, v * kExact) << turn << (reversed ? " reversed" : "");
    }
  }
}

TEST(Loft, EndWeightsAndCenterline) {
  // Equal parallel squares: directions normal to both ends keep the loft a prism, so the
  // auxiliary copies must lie between the sections.
  const LoftSectionData sections[] = {loops({square(4, 0)}), loops({square(4, 8)})};
  for (const auto& [start, end] : {std::pair{0.0, 0.0}, std::pair{2.0, 1.0}}) {
    const ShapeHandle prism = must(shape_loft(sections, start, end, std::nullopt, false));
    ASSERT_TRUE(prism);
    EXPECT_NEAR(shape_volume(prism), 16 * 8, 16 * 8 * kExact) << start << ", " << end;
  }
  WireData line;
  wire_push_line(line, {0, 0, 0}, {0, 0, 8});
  const LoftSectionData circles[] = {loops({circle(2, 0)}), loops({circle(3, 8)})};
  const ShapeHandle cone = must(shape_loft(circles, std::nullopt, std::nullopt, line, false));
  ASSERT_TRUE(cone);
  EXPECT_NEAR(shape_volume(cone), kPi * 8 / 3 * (4 + 6 + 9), kPi * 8 / 3 * (4 + 6 + 9) * kExact);
}

// The second section of a frustum given as another sketch would give it: its loop starts at the
// opposite corner (the sketch's x direction points the other way), runs the other way round, or
// both. The kernel pairs the sections by their loops' start points and directions, so unless the
// bridge aligns them the side faces twist by half a turn and the solid shrinks.
TEST(Loft, SectionsGivenTurnedOrReversedAreAligned) {
  // A square of side a about the z axis in the plane z, from the corner at `first` (0 .. 3,
  // counterclockwise from (-a/2, -a/2)), counterclockwise or not.
  const auto turned_square = [](double a, double z, int first, bool clockwise) {
    const double h = a / 2;
    const Vec3 p[] = {{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}};
    WireData w;
    for (int k = 0; k < 4; ++k) {
      const int i = clockwise ? first - k : first + k;
      const int j = clockwise ? i - 1 : i + 1;
      wire_push_line(w, p[((i % 4) + 4) % 4], p[((j % 4) + 4) % 4]);
    }
    return w;
  };
  // A circle of radius r about the z axis in the plane z, starting at angle phi.
  const auto turned_circle = [](double r, double z, double phi, bool clockwise) {
    WireData w;
    const Vec3 start = {r * std::cos(phi), r * std::sin(phi), z};
    wire_push_arc(w, {0, 0, z}, {0, 0, clockwise ? -1.0 : 1.0}, start, start);
    return w;
  };
  const double h = 10;
  const double pyramid = h / 3 * (100 + 36 + 60);
  const double cone = kPi * h / 3 * (25 + 15 + 9);
  struct Case {
    const char* name;
    WireData bottom;
    WireData top;
    double volume;
  };
  const Case cases[] = {
      {"square as given", turned_square(10, 0, 0, false), turned_square(6, h, 0, false), pyramid},
      {"square turned by half", turned_square(10, 0, 0, false), turned_square(6, h, 2, false), pyramid},
      {"square reversed", turned_square(10, 0, 0, false), turned_square(6, h, 0, true), pyramid},
      {"square turned and reversed", turned_square(10, 0, 0, false), turned_square(6, h, 2, true), pyramid},
      {"square turned by a quarter", turned_square(10, 0, 0, false), turned_square(6, h, 1, false), pyramid},
      {"circle turned by half", turned_circle(5, 0, 0, false), turned_circle(3, h, kPi, false), cone},
      {"circle turned and reversed", turned_circle(5, 0, 0, false), turned_circle(3, h, kPi, true), cone},
      {"circle reversed", turned_circle(5, 0, 0.3, false), turned_circle(3, h, 0.3, true), cone},
  };
  for (const Case& c : cases) {
    const LoftSectionData sections[] = {loops({c.bottom}), loops({c.top})};
    const ShapeHandle solid = must(shape_loft(sections, std::nullopt, std::nullopt, std::nullopt, false));
    ASSERT_TRUE(solid) << c.name;
    EXPECT_NEAR(shape_volume(solid), c.volume, c.volume * kExact) << c.name;
    const std::vector<Triple> t = triples(solid);
    // The side faces keep the names of the first section's edges.
    EXPECT_EQ(count_kind(t, 4), c.volume == pyramid ? 4 : 1) << c.name;
    EXPECT_EQ(std::count(t.begin(), t.end(), Triple{5, 0, 0}), 1) << c.name;
    EXPECT_EQ(std::count(t.begin(), t.end(), Triple{6, 0, 0}), 1) << c.name;
  }
}

// One planar section: plane, profile length, profile.
void push_planar(std::vector<double>& out, const std::array<double, 9>& plane,
                 const std::vector<double>& profile, double length_shift = 0) {
  out.insert(out.end(), plane.begin(), plane.end());
  out.push_back(static_cast<double>(profile.size()) + length_shift);
  out.insert(out.end(), profile.begin(), profile.end());
}

TEST(LoftPlanar, RuledSquaresGiveAFrustum) {
  const double a = 10, b = 4, h = 6;
  std::vector<double> data{2};
  push_planar(data, kXY, rect_profile(-a / 2, -a / 2, a / 2, a / 2));
  push_planar(data, {0, 0, h, 0, 0, 1, 1, 0, 0}, square_with_hole(b, b / 2, b / 2, 1));
  // The second square's corner is at its plane's origin: shift it into the middle.
  std::vector<double> centred{2};
  push_planar(centred, kXY, rect_profile(-a / 2, -a / 2, a / 2, a / 2));
  push_planar(centred, {-b / 2, -b / 2, h, 0, 0, 1, 1, 0, 0}, square_with_hole(b, b / 2, b / 2, 1));
  const ShapeHandle frustum = must(shape_loft_planar(centred, true));
  ASSERT_TRUE(frustum);
  // The hole of the top section plays no part.
  EXPECT_NEAR(std::abs(shape_volume(frustum)), h / 3 * (a * a + b * b + a * b), 1e-6);
  const std::vector<Triple> t = triples(frustum);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{5, 0, 0}), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), Triple{6, 0, 0}), 1);
  for (std::int32_t tag = 0; tag < 4; ++tag) {
    EXPECT_EQ(std::count(t.begin(), t.end(), Triple{4, 0, tag}), 1) << tag;
  }
  EXPECT_TRUE(shape_loft_planar(data, false));
}

TEST(LoftPlanar, RefusesBrokenLists) {
  EXPECT_EQ(error_text(shape_loft_planar(std::vector<double>{}, true)), "profil: málo dat");
  EXPECT_EQ(error_text(shape_loft_planar(std::vector<double>{1}, true)),
            "šablonování potřebuje aspoň 2 profily");
  std::vector<double> longer{2};
  push_planar(longer, kXY, rect_profile(0, 0, 2, 2), 1);
  push_planar(longer, {0, 0, 3, 0, 0, 1, 1, 0, 0}, rect_profile(0, 0, 2, 2));
  EXPECT_EQ(error_text(shape_loft_planar(longer, true)), "šablonování: špatná délka dat profilu");
  const std::vector<double> cut{2, 0, 0, 0, 0};
  EXPECT_EQ(error_text(shape_loft_planar(cut, true)), "profil: málo dat");
}

TEST(Loft, Cancelled) {
  CancelFlag flag{1};
  const CancelFlagScope scope(&flag);
  const LoftSectionData sections[] = {loops({square(4, 0)}), loops({square(2, 3)})};
  EXPECT_EQ(error_text(shape_loft(sections, std::nullopt, std::nullopt, std::nullopt, false)), "zrušeno");
  std::vector<double> data{2};
  push_planar(data, kXY, rect_profile(0, 0, 2, 2));
  push_planar(data, {0, 0, 3, 0, 0, 1, 1, 0, 0}, rect_profile(0, 0, 2, 2));
  EXPECT_EQ(error_text(shape_loft_planar(data, true)), "zrušeno");
}

} // namespace
} // namespace kovra::occt
