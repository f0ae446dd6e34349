/*
 * Checks solids swept from flat profiles or from a face of another solid, straight, tapered or
 * turned about an axis. Volumes are compared with closed formulas, and bounding boxes show which
 * way a sweep went. Face origins, read as triples, show whether each wall and end can still be
 * traced to the profile loop and edge, or to the edge of the source solid, that made it. Refusals
 * are compared by their exact text, which also fixes which check answers first when several would
 * fail.
 */
#include "kovra-occt/src/shaping/extrude.hpp"

#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/shaping/profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

namespace kovra::occt {
namespace {

using namespace shaping_test;
using Triple = std::array<std::int32_t, 3>;

// Works on its own copy and orders by first, then second, then third number, so a comparison does
// not depend on the order of the faces in the solid.
std::vector<Triple> sorted(std::vector<Triple> t) {
  std::sort(t.begin(), t.end());
  return t;
}

TEST(ExtrudeProfile, SpansAlongTheNormal) {
  struct Case {
    double d1, d2, zmin, zmax;
  };
  // d1 runs along the normal and d2 against it, so 10 and 3 span z = -3 to 10. A negative d1 puts
  // the solid below the plane.
  for (const Case& c : {Case{10, 0, 0, 10}, Case{5, 5, -5, 5}, Case{-10, 0, -10, 0}, Case{10, 3, -3, 10}}) {
    const ShapeHandle solid = must(shape_extrude_profile(kXY, rect_profile(0, 0, 4, 2), c.d1, c.d2, 0));
    ASSERT_TRUE(solid);
    const std::vector<double> box = shape_bounding_box_tight(solid);
    ASSERT_EQ(box.size(), 6u);
    EXPECT_NEAR(box[2], c.zmin, 1e-7) << c.d1 << ", " << c.d2;
    EXPECT_NEAR(box[5], c.zmax, 1e-7) << c.d1 << ", " << c.d2;
    // The profile area is 4 · 2 = 8. The length needs its absolute value because d1 = -10 still
    // gives a volume of 80.
    EXPECT_NEAR(shape_volume(solid), 8 * std::abs(c.d1 + c.d2), 1e-6);
  }
}

TEST(ExtrudeProfile, RefusesItsArguments) {
  struct Case {
    std::vector<double> plane;
    double d1, d2, taper;
    const char* text;
  };
  const std::vector<double> xy(kXY.begin(), kXY.end());
  // Lengths are refused by their sum, so 5 and -5 count as zero although neither is. In the last
  // case the taper moves each side in by tan 40° · 20, about 16.8, while a 10 wide square has only
  // 5 to give.
  const Case cases[] = {
      {xy, 5, -5, 0, "nulová délka vysunutí"},
      {{0, 0, 0, 0, 0, 1, 1, 0}, 5, 0, 0, "rovina potřebuje 9 čísel"},
      {xy, 5, 1, 5, "zkosení je jen pro vysunutí na jednu stranu"},
      {xy, 5, 0, 89, "úhel zkosení musí být menší než 89 stupňů"},
      {xy, 5, 0, -89, "úhel zkosení musí být menší než 89 stupňů"},
      {xy, std::numeric_limits<double>::infinity(), 0, 0, "délka vysunutí musí být konečné číslo"},
      {xy, std::numeric_limits<double>::quiet_NaN(), 0, 0, "délka vysunutí musí být konečné číslo"},
      // An outer loop that would shrink to nothing before the far end.
      {xy, 20, 0, 40, "odsazení profilu pro zkosení selhalo (úhel je moc velký?)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(shape_extrude_profile(c.plane, rect_profile(0, 0, 10, 10), c.d1, c.d2, c.taper)),
              c.text);
  }
  // 88.9 passes the angle check: a large square survives the offset.
  EXPECT_TRUE(shape_extrude_profile(kXY, rect_profile(-1000, -1000, 1000, 1000), 1, 0, 88.9));
  // Profile errors come before the length check.
  EXPECT_EQ(error_text(shape_extrude_profile(kXY, std::vector<double>{1}, 0, 0, 0)), "profil: málo dat");
  // A hole crossing the outer loop is the profile's fault, straight or tapered, with a good or a
  // zero length.
  std::vector<double> crossing = rect_profile(0, 0, 10, 10);
  // The first number becomes 2 because the numbers appended next add a second loop.
  crossing[0] = 2;
  crossing.insert(crossing.end(), {1, 0, 2, 10, 5, 3, 1});
  // The middle case also has a zero length, 5 - 5, so it passes only if the loops are checked
  // before the length.
  for (const auto& [d1, d2, taper] :
       {std::tuple{5.0, 0.0, 0.0}, std::tuple{5.0, -5.0, 0.0}, std::tuple{5.0, 0.0, 5.0}}) {
    EXPECT_EQ(error_text(shape_extrude_profile(kXY, crossing, d1, d2, taper)),
              "profil není platný (protínají se smyčky?)")
        << d1 << " " << d2 << " " << taper;
  }
}

TEST(ExtrudeProfile, SquareWithHoleNamesEveryFace) {
  const ShapeHandle solid = must(shape_extrude_profile(kXY, square_with_hole(10, 5, 5, 2), 4, 0, 0));
  ASSERT_TRUE(solid);
  EXPECT_EQ(shape_face_count(solid), 7);
  // Kind 4 is a wall, named by loop and edge; 5 and 6 are the two ends. Four outer walls, one hole
  // wall and two ends make the seven faces.
  const std::vector<Triple> expected = {{4, 0, 0}, {4, 0, 1}, {4, 0, 2}, {4, 0, 3},
                                        {4, 1, 0}, {5, 0, 0}, {6, 0, 0}};
  EXPECT_EQ(sorted(triples(solid)), expected);
  EXPECT_NEAR(shape_volume(solid), (100 - std::numbers::pi * 4) * 4, 1e-6);
}

TEST(ExtrudeProfile, TaperGivesAFrustumAndKeepsOrigins) {
  const double a = 40, h = 20;
  // How far each side moves in over the full height: tan 10° · 20 is about 3.53, which leaves a
  // top side of about 32.95.
  const double b = std::tan(10 * std::numbers::pi / 180) * h;
  const ShapeHandle solid = must(shape_extrude_profile(kXY, rect_profile(0, 0, a, a), h, 0, 10));
  ASSERT_TRUE(solid);
  const double top = a - 2 * b;
  // Frustum volume from the two end areas and their geometric mean, which for squares is a · top.
  EXPECT_NEAR(shape_volume(solid), h / 3 * (a * a + top * top + a * top), 1e-4);
  EXPECT_TRUE(shape_is_valid(solid));

  // With a hole the hole widens towards the top: the solid loses more than a cylinder.
  const ShapeHandle holed = must(shape_extrude_profile(kXY, square_with_hole(a, 20, 20, 5), h, 0, 10));
  ASSERT_TRUE(holed);
  EXPECT_LT(shape_volume(holed), shape_volume(solid) - std::numbers::pi * 25 * h);
  const std::vector<Triple> origins = triples(holed);
  // One triple per face, so no face is left without an origin.
  ASSERT_EQ(origins.size(), static_cast<std::size_t>(shape_face_count(holed)));
  for (const Triple& t :
       {Triple{5, 0, 0}, Triple{6, 0, 0}, Triple{4, 0, 0}, Triple{4, 0, 3}, Triple{4, 1, 0}}) {
    EXPECT_EQ(std::count(origins.begin(), origins.end(), t), 1) << t[0] << "," << t[1] << "," << t[2];
  }
}

TEST(ExtrudeUnion, UnitesOverlappingProfiles) {
  // The list starts with the number of profiles, and the profiles follow one after another.
  std::vector<double> list{2};
  const std::vector<double> a = rect_profile(0, 0, 10, 10);
  const std::vector<double> b = rect_profile(5, 5, 15, 15);
  list.insert(list.end(), a.begin(), a.end());
  list.insert(list.end(), b.begin(), b.end());
  const ShapeHandle solid = must(shape_extrude_union(kXY, list, 3, 0));
  ASSERT_TRUE(solid);
  EXPECT_EQ(shape_solid_count(solid), 1);
  // The squares share a 5 by 5 corner, which must count once: 100 + 100 - 25 = 175.
  EXPECT_NEAR(shape_volume(solid), (200 - 25) * 3, 1e-6);
  const std::vector<Triple> origins = triples(solid);
  EXPECT_EQ(std::count(origins.begin(), origins.end(), Triple{5, 0, 0}), 1);
  EXPECT_EQ(std::count(origins.begin(), origins.end(), Triple{6, 0, 0}), 1);
  // Eight walls: the outer edges of both squares, each named after its own square's loop.
  int first = 0, second = 0;
  for (const Triple& t : origins) {
    // Loops are numbered on through the list, so loop 0 is the first square and loop 1 the second.
    // The overlap shortens two edges of each square but removes none, hence four walls each.
    first += t[0] == 4 && t[1] == 0;
    second += t[0] == 4 && t[1] == 1;
  }
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 4);
}

TEST(ExtrudeUnion, OneProfileAndRefusals) {
  std::vector<double> list{1};
  const std::vector<double> p = square_with_hole(10, 5, 5, 2);
  list.insert(list.end(), p.begin(), p.end());
  const ShapeHandle solid = must(shape_extrude_union(kXY, list, 2, 0));
  ASSERT_TRUE(solid);
  EXPECT_EQ(shape_face_count(solid), 7);
  EXPECT_EQ(error_text(shape_extrude_union(kXY, std::vector<double>{0}, 2, 0)), "vysunutí bez profilu");
  EXPECT_EQ(error_text(shape_extrude_union(kXY, list, 2, -2)), "nulová délka vysunutí");
}

// The face of the shape whose outward normal is (0, 0, 1).
std::int32_t top_face(ShapeRef shape) {
  // Face ids start at 1, which leaves 0 free to mean that no such face was found. Callers must
  // check for it.
  for (std::int32_t f = 1; f <= shape_face_count(shape); ++f) {
    const auto info = shape_face_info(shape, f);
    if (info && std::holds_alternative<PlaneFaceInfo>(*info) &&
        std::get<PlaneFaceInfo>(*info).normal[2] > 0.999) {
      return f;
    }
  }
  return 0;
}

TEST(ExtrudeFace, BlockOnTopOfABox) {
  const double n[] = {0, 0, 0, 10, 6, 4};
  const ShapeHandle box = must(shape_make_primitive(0, n));
  const std::int32_t top = top_face(box);
  ASSERT_GT(top, 0);
  const ShapeHandle block = must(shape_extrude_face(box, top, 5, 0));
  ASSERT_TRUE(block);
  const std::vector<double> bb = shape_bounding_box_tight(block);
  EXPECT_NEAR(bb[2], 4, 1e-7);
  EXPECT_NEAR(bb[5], 9, 1e-7);
  // The top face is 10 by 6 and the block 5 high. It starts at z = 4, where the box ends, and does
  // not include the box.
  EXPECT_NEAR(shape_volume(block), 300, 1e-6);
  const std::vector<std::int32_t> top_edges = shape_face_edge_ids(box, top);
  int sides = 0;
  for (const Triple& t : triples(block)) {
    // Kind 2 marks a face made from an edge, and the third number is that edge's id in the source
    // box, not in the block.
    if (t[0] == 2) {
      ++sides;
      EXPECT_NE(std::find(top_edges.begin(), top_edges.end(), t[2]), top_edges.end());
    }
  }
  EXPECT_EQ(sides, 4);

  EXPECT_EQ(error_text(shape_extrude_face(box, 0, 5, 0)), "plocha neexistuje");
  // The box has six faces, so 0 and 7 are the nearest ids outside the range on either side.
  EXPECT_EQ(error_text(shape_extrude_face(box, 7, 5, 0)), "plocha neexistuje");
  EXPECT_EQ(error_text(shape_extrude_face(box, top, 5, -5)), "nulová délka vysunutí");
  const double c[] = {0, 0, 0, 0, 0, 1, 3, 5};
  const ShapeHandle cyl = must(shape_make_primitive(1, c));
  std::int32_t curved = 0;
  for (std::int32_t f = 1; f <= shape_face_count(cyl); ++f) {
    const auto info = shape_face_info(cyl, f);
    if (info && std::holds_alternative<CylinderFaceInfo>(*info)) {
      curved = f;
    }
  }
  ASSERT_GT(curved, 0);
  EXPECT_EQ(error_text(shape_extrude_face(cyl, curved, 5, 0)), "plocha není rovinná");
}

TEST(Revolve, FullTurnIsAnAnnulusWithoutEnds) {
  const double axis[] = {0, 0, 0, 0, 1, 0};
  // An angle 5e-10 short of 360 must close like a full turn, or the ring would get two end faces
  // and fail the kind check below.
  for (const double angle : {360.0, 359.9999999995, -360.0}) {
    const ShapeHandle ring = must(shape_revolve(kXY, rect_profile(5, 0, 10, 10), axis, angle));
    ASSERT_TRUE(ring);
    EXPECT_NEAR(shape_volume(ring), std::numbers::pi * (100 - 25) * 10, 1e-5);
    for (const Triple& t : triples(ring)) {
      EXPECT_EQ(t[0], 4);
    }
  }
}

TEST(Revolve, PartialTurnsAndRefusals) {
  const double axis[] = {0, 0, 0, 0, 1, 0};
  // About +y by +90 the profile at x > 0 turns towards −z; by −90 towards +z.
  const ShapeHandle plus = must(shape_revolve(kXY, rect_profile(5, 0, 10, 10), axis, 90));
  const ShapeHandle minus = must(shape_revolve(kXY, rect_profile(5, 0, 10, 10), axis, -90));
  ASSERT_TRUE(plus && minus);
  // A quarter of the full ring, whose section between radii 5 and 10 gives π · 75 and whose height
  // is 10.
  EXPECT_NEAR(shape_volume(plus), std::numbers::pi * 75 * 10 / 4, 1e-5);
  EXPECT_NEAR(shape_bounding_box_tight(plus)[2], -10, 1e-6);
  EXPECT_NEAR(shape_bounding_box_tight(minus)[5], 10, 1e-6);
  const std::vector<Triple> origins = triples(plus);
  // Unlike a full turn, a partial one leaves both ends open to view, and each must be named once.
  EXPECT_EQ(std::count(origins.begin(), origins.end(), Triple{5, 0, 0}), 1);
  EXPECT_EQ(std::count(origins.begin(), origins.end(), Triple{6, 0, 0}), 1);

  // The angle is not exactly zero; one this small is refused as if it were.
  EXPECT_EQ(error_text(shape_revolve(kXY, rect_profile(5, 0, 10, 10), axis, 1e-10)), "nulový úhel rotace");
  const double short_axis[] = {0, 0, 0, 0, 1};
  EXPECT_EQ(error_text(shape_revolve(kXY, rect_profile(5, 0, 10, 10), short_axis, 90)),
            "osa potřebuje 6 čísel");
  // The length check passes here, so the text comes from the kernel's own exception, turned into
  // an error with a prefix.
  const double zero_axis[] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(error_text(shape_revolve(kXY, rect_profile(5, 0, 10, 10), zero_axis, 90)),
            "rotace: gp_Dir() - input vector has zero norm");
}

TEST(Revolve, EdgeOnTheAxisLeavesNoUnnamedFace) {
  // A rectangle touching the axis: a solid cylinder whose faces all come from profile edges.
  const double axis[] = {0, 0, 0, 0, 1, 0};
  // The side at x = 0 lies on the axis and sweeps no area, so it must not leave a face without a
  // name.
  const ShapeHandle cyl = must(shape_revolve(kXY, rect_profile(0, 0, 5, 10), axis, 360));
  ASSERT_TRUE(cyl);
  EXPECT_NEAR(shape_volume(cyl), std::numbers::pi * 25 * 10, 1e-5);
  for (const Triple& t : triples(cyl)) {
    EXPECT_EQ(t[0], 4);
    EXPECT_EQ(t[1], 0);
  }
}

TEST(Extrude, CancelledBeforeTheKernelRuns) {
  // The flag is raised before the first call and the scope covers both. The arguments are
  // otherwise valid, so only the flag can cause the refusal.
  CancelFlag flag{1};
  const CancelFlagScope scope(&flag);
  EXPECT_EQ(error_text(shape_extrude_profile(kXY, rect_profile(0, 0, 4, 2), 3, 0, 0)), "zrušeno");
  const double axis[] = {0, 0, 0, 0, 1, 0};
  EXPECT_EQ(error_text(shape_revolve(kXY, rect_profile(5, 0, 10, 10), axis, 90)), "zrušeno");
}

} // namespace
} // namespace kovra::occt
