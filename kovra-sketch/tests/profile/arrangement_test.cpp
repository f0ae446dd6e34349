/*
 * Checks how arrange_curves turns the entities of a solved sketch into pieces cut where the curves
 * meet, each carrying the id of its source entity, with circles that nothing cuts listed apart.
 * Each arrangement test builds its sketch through SketchFixture, arranges it, and then reads the
 * pieces of one entity through lines_of or arcs_of, or compares the uncut circles. The limits
 * matter as much as the cuts: degenerate entities, touching curves and cuts that nearly coincide.
 * The angle helper is tested on its own at the end.
 */
#include "kovra-sketch/src/profile/arrangement.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/tests/profile/profile_fixture.hpp"

namespace kovra::sketch {
namespace {

using test::SketchFixture;

using kovra::core::kPi;

// Keeps the order of the pieces, so the tests also check that parts follow the line from its
// start. A piece with this id that is not a line makes std::get throw, which fails the test.
std::vector<curve::Line> lines_of(const Arrangement& a, EntityId id) {
  std::vector<curve::Line> out;
  for (const CurvePiece& p : a.pieces) {
    if (p.id == id) {
      out.push_back(std::get<curve::Line>(p.geom));
    }
  }
  return out;
}

// A circle that nothing cuts has no piece here: it is in Arrangement::circles, and the result is
// empty.
std::vector<curve::Arc> arcs_of(const Arrangement& a, EntityId id) {
  std::vector<curve::Arc> out;
  for (const CurvePiece& p : a.pieces) {
    if (p.id == id) {
      out.push_back(std::get<curve::Arc>(p.geom));
    }
  }
  return out;
}

// Compared exactly on purpose: the constant is a double just below the literal 1e-5, and replacing
// it by that literal would shift the merge limit.
TEST(ArrangeCurves, MergeDistanceIsTheComputedProduct) {
  EXPECT_EQ(kProfileMergeDistance, 9.999999999999999e-6);
  EXPECT_LT(kProfileMergeDistance, 1e-5);
}

// Each entity has one defect: a coordinate or radius that is not finite, a size of 1e-6 or less, a
// single spline point, or the construction flag. Comparing with an empty Arrangement shows that
// none leaves a piece or a circle behind.
TEST(ArrangeCurves, UnusableEntitiesAreLeftOut) {
  SketchFixture f;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  f.line({0, 0}, {nan, 1});
  f.circle({inf, 0}, 1);
  f.circle({0, 0}, 1e-6);
  f.circle({0, 0}, nan);
  f.line({1, 1}, {1 + 1e-7, 1});
  f.arc({0, 0}, {1e-7, 0}, {0, 1e-7});
  f.spline({{0, 0}});
  solved_sketch_set_construction(f.s, f.line({5, 5}, {6, 6}), true);
  EXPECT_EQ(arrange_curves(f.s.entities), Arrangement{});
}

// Id 999 names nothing and l names a line, so both lines start at (0, 0) and are still arranged,
// not dropped.
TEST(ArrangeCurves, MissingAndNonPointIdsCountAsTheOrigin) {
  SketchFixture f;
  const EntityId b = f.point(2, 0);
  const EntityId l = solved_sketch_add_line(f.s, 999, b);
  const EntityId l2 = solved_sketch_add_line(f.s, l, f.point(0, 3)); // a line id used as a point
  const Arrangement a = arrange_curves(f.s.entities);
  EXPECT_EQ(lines_of(a, l), (std::vector<curve::Line>{{{0, 0}, {2, 0}}}));
  EXPECT_EQ(lines_of(a, l2), (std::vector<curve::Line>{{{0, 0}, {0, 3}}}));
}

TEST(ArrangeCurves, ArcGeometry) {
  // End point back at the start: a whole turn, handed over as an uncut circle.
  SketchFixture closed;
  // On radius 2 the end is 1e-8 past the start, an angle of about 5e-9; read literally, the arc
  // would be almost nothing instead of a full turn.
  const EntityId c = closed.arc({1, 1}, {3, 1}, {3, 1 + 1e-8});
  EXPECT_EQ(arrange_curves(closed.s.entities).circles, (std::vector<UncutCircle>{{{1, 1}, 2, c}}));

  // The end point only fixes the end angle; the radius comes from the start point.
  SketchFixture off;
  const EntityId a = off.arc({0, 0}, {2, 0}, {0, 5});
  const auto arcs = arcs_of(arrange_curves(off.s.entities), a);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_DOUBLE_EQ(arcs[0].r, 2.0);
  EXPECT_DOUBLE_EQ(arcs[0].start, 0.0);
  EXPECT_DOUBLE_EQ(arcs[0].sweep, kPi / 2);
}

// The stem ends on the base at (1, 0), which cuts the base in two but not the stem, as the point
// is its own end. The corner at (4, 0) is an end of both lines and cuts neither.
TEST(ArrangeCurves, CornerAndTee) {
  SketchFixture f;
  const EntityId base = f.line({0, 0}, {4, 0});
  const EntityId corner = f.line({4, 0}, {4, 3});
  const EntityId stem = f.line({1, 3}, {1, 0}); // a T onto the base
  const Arrangement a = arrange_curves(f.s.entities);
  EXPECT_EQ(lines_of(a, base), (std::vector<curve::Line>{{{0, 0}, {1, 0}}, {{1, 0}, {4, 0}}}));
  EXPECT_EQ(lines_of(a, corner).size(), 1u);
  EXPECT_EQ(lines_of(a, stem), (std::vector<curve::Line>{{{1, 3}, {1, 0}}}));
}

// The common stretch from (1, 0) to (2, 0) stays in both lists: duplicates are not removed at this
// stage.
TEST(ArrangeCurves, OverlappingCollinearLinesCutEachOtherAtTheirEnds) {
  SketchFixture f;
  const EntityId l1 = f.line({0, 0}, {2, 0});
  const EntityId l2 = f.line({1, 0}, {3, 0});
  const Arrangement a = arrange_curves(f.s.entities);
  EXPECT_EQ(lines_of(a, l1), (std::vector<curve::Line>{{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}}));
  EXPECT_EQ(lines_of(a, l2), (std::vector<curve::Line>{{{1, 0}, {2, 0}}, {{2, 0}, {3, 0}}}));
}

// The two curves meet at the spline's middle point (0.2, 0), yet each stays one piece.
TEST(ArrangeCurves, SplinesNeitherCutNorAreCut) {
  SketchFixture f;
  const EntityId s = f.spline({{0, -1}, {0.2, 0}, {0, 1}});
  const EntityId l = f.line({-1, 0}, {1, 0});
  const Arrangement a = arrange_curves(f.s.entities);
  ASSERT_EQ(a.pieces.size(), 2u);
  EXPECT_EQ(a.pieces[0].id, s);
  EXPECT_EQ(std::get<curve::Spline>(a.pieces[0].geom).points.size(), 3u);
  EXPECT_EQ(lines_of(a, l).size(), 1u);
}

TEST(ArrangeCurves, CircleCutByASecantButNotByATangent) {
  SketchFixture f;
  const EntityId c = f.circle({0, 0}, 1);
  f.line({-2, 0}, {2, 0});
  const auto arcs = arcs_of(arrange_curves(f.s.entities), c);
  ASSERT_EQ(arcs.size(), 2u);
  // From the smallest angle counter-clockwise: 0 → π, then π → 2π.
  EXPECT_DOUBLE_EQ(arcs[0].start, 0.0);
  EXPECT_DOUBLE_EQ(arcs[0].sweep, kPi);
  EXPECT_DOUBLE_EQ(arcs[1].start, kPi);
  EXPECT_DOUBLE_EQ(arcs[1].start + arcs[1].sweep, 2 * kPi);

  // The line y = -1 meets the circle only at (0, -1). One touching point gives no cut, so the
  // circle stays whole.
  SketchFixture t;
  const EntityId ct = t.circle({0, 0}, 1);
  t.line({-2, -1}, {2, -1});
  const Arrangement at = arrange_curves(t.s.entities);
  EXPECT_EQ(at.circles, (std::vector<UncutCircle>{{{0, 0}, 1, ct}}));
}

// The arcs run from 0 to π and from π/2 to 3π/2 on the unit circle, so they overlap each other and
// that circle, and still nothing is cut.
TEST(ArrangeCurves, CurvesOnOneCentreNeverCutEachOther) {
  SketchFixture f;
  f.circle({0, 0}, 1);
  f.circle({0, 0}, 2);
  const EntityId a1 = f.arc({0, 0}, {1, 0}, {-1, 0});
  const EntityId a2 = f.arc({0, 0}, {0, 1}, {0, -1});
  const Arrangement a = arrange_curves(f.s.entities);
  EXPECT_EQ(a.circles.size(), 2u);
  EXPECT_EQ(arcs_of(a, a1).size(), 1u);
  EXPECT_EQ(arcs_of(a, a2).size(), 1u);
}

// Of the four crossings only the one at x = 5 counts, leaving two parts. The outer ends are
// compared exactly: they must stay the line's own ends and not move to a nearby cut.
TEST(ArrangeCurves, CutsTooCloseToAnEndOrEachOtherMakeNoPart) {
  SketchFixture f;
  const EntityId base = f.line({0, 0}, {10, 0});
  f.line({5e-7, -1}, {5e-7, 1});           // 5e-7 from the start
  f.line({5, -1}, {5, 1});                 // a real cut
  f.line({5 + 5e-7, -1}, {5 + 5e-7, 1});   // 5e-7 after it
  f.line({10 - 5e-7, -1}, {10 - 5e-7, 1}); // 5e-7 before the end
  const auto parts = lines_of(arrange_curves(f.s.entities), base);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].a, (Vec2{0, 0}));
  EXPECT_EQ(parts[1].b, (Vec2{10, 0}));
  EXPECT_EQ(parts[0].b, (Vec2{5, 0})); // the cut just after 5 is absorbed
}

// The diagonal starts at the centre, so it crosses the arc once. The crossing is computed and gets
// a tolerance; the last part must still end at the arc's own end angle.
TEST(ArrangeCurves, ArcCutAtAKnownCrossing) {
  // Quarter arc of radius 2 cut by the diagonal y = x at 45°.
  SketchFixture f;
  const EntityId a = f.arc({0, 0}, {2, 0}, {0, 2});
  f.line({0, 0}, {3, 3});
  const auto arcs = arcs_of(arrange_curves(f.s.entities), a);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_NEAR(arcs[0].sweep, kPi / 4, 1e-12);
  EXPECT_DOUBLE_EQ(arcs[1].start + arcs[1].sweep, kPi / 2);
}

// The result lies in [0, 2π): a full turn gives 0, and 5π drops two turns to give π. NaN passes
// through as NaN.
TEST(ArrangeCurves, NormalizeAngle) {
  EXPECT_DOUBLE_EQ(normalize_angle(-kPi / 2), 1.5 * kPi);
  EXPECT_DOUBLE_EQ(normalize_angle(5 * kPi), kPi);
  EXPECT_EQ(normalize_angle(2 * kPi), 0.0);
  EXPECT_EQ(normalize_angle(-1e-300), 0.0); // -1e-300 + 2π rounds to 2π, which wraps to 0
  EXPECT_TRUE(std::isnan(normalize_angle(std::numeric_limits<double>::quiet_NaN())));
}

} // namespace
} // namespace kovra::sketch
