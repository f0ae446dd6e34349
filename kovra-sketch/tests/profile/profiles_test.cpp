/*
 * Checks the closed regions that sketch_profiles finds in a solved sketch: their loops, the source
 * ids of the segments, their order and their areas. Tests build a sketch through SketchFixture,
 * take its profiles and compare them with areas worked out by hand, using loop_area for one signed
 * loop and profile_area for a region less its holes. In a profile, loops[0] is the outer boundary
 * and later loops are holes, while sources has the same shape as loops, one entity id per segment.
 * The last test hashes the profiles of a large drawing, so that even a change in the last bit of a
 * coordinate shows.
 */
#include "kovra-sketch/src/profile/profiles.hpp"

#include <bit>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-sketch/tests/profile/profile_fixture.hpp"

namespace kovra::sketch {
namespace {

using test::kXyPlane;
using test::loop_area;
using test::profile_area;
using test::SketchFixture;

using kovra::core::kPi;

// Throws on a loop or segment index out of range, and on a segment of another kind, so a wrong
// shape fails the test instead of reading something else.
template <class T> const T& seg_as(const CProfile& p, std::size_t loop, std::size_t seg) {
  return std::get<T>(p.loops.at(loop).at(seg));
}

// Checks that each segment ends where the next one starts. The points may differ slightly, because
// curves are joined when their ends lie within the merge distance without being moved onto one
// point, hence the tolerance of twice that distance.
void expect_closed_chains(const CProfile& p) {
  for (const auto& loop : p.loops) {
    // A lone circle has no ends to compare.
    if (loop.size() == 1 && std::holds_alternative<CSegCircle>(loop[0])) {
      continue;
    }
    // Segments are stored in the direction the loop runs, so a is the start and b the end, for a
    // clockwise arc too. A circle inside a longer loop would make the final std::get throw.
    auto start = [](const CSeg& s) -> Vec2 {
      if (const auto* l = std::get_if<CSegLine>(&s)) {
        return l->a;
      }
      if (const auto* a = std::get_if<CSegArc>(&s)) {
        return a->a;
      }
      return std::get<CSegSpline>(s).pts.front();
    };
    auto end = [](const CSeg& s) -> Vec2 {
      if (const auto* l = std::get_if<CSegLine>(&s)) {
        return l->b;
      }
      if (const auto* a = std::get_if<CSegArc>(&s)) {
        return a->b;
      }
      return std::get<CSegSpline>(s).pts.back();
    };
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const Vec2 e = end(loop[k]);
      // The modulo joins the last segment to the first. In a loop of one closed spline it compares
      // the spline's end with its own start.
      const Vec2 s = start(loop[(k + 1) % loop.size()]);
      EXPECT_LT(std::hypot(e.x - s.x, e.y - s.y), 2 * kProfileMergeDistance);
    }
  }
}

// Covers three sketches' worth of nothing: an empty sketch, a loose point, and a square and a
// circle that would each bound a region if they were not construction geometry.
TEST(SketchProfiles, NothingClosedGivesNothing) {
  SketchFixture empty;
  EXPECT_TRUE(sketch_profiles(empty.s).empty());

  SketchFixture points_and_construction;
  points_and_construction.point(1, 1);
  for (EntityId id : points_and_construction.rect(0, 0, 2, 2)) {
    solved_sketch_set_construction(points_and_construction.s, id, true);
  }
  solved_sketch_set_construction(points_and_construction.s, points_and_construction.circle({5, 5}, 1), true);
  EXPECT_TRUE(sketch_profiles(points_and_construction.s).empty());
}

// The loop starts with the line of the lowest id and follows the rectangle, so sources lists the
// four ids in drawing order. The signed area of +6 shows that it runs counter-clockwise.
TEST(SketchProfiles, RectangleIsOneCounterClockwiseLoopWithOrderedSources) {
  SketchFixture f;
  const auto ids = f.rect(0, 0, 3, 2);
  f.point(1.5, 0); // a point on a side does not cut it
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 1u);
  const CProfile& p = profiles[0];
  EXPECT_EQ(p.plane, kXyPlane);
  ASSERT_EQ(p.loops.size(), 1u);
  ASSERT_EQ(p.loops[0].size(), 4u);
  EXPECT_EQ(p.sources, (std::vector<std::vector<std::uint32_t>>{{ids[0], ids[1], ids[2], ids[3]}}));
  EXPECT_EQ(seg_as<CSegLine>(p, 0, 0), (CSegLine{{0, 0}, {3, 0}}));
  EXPECT_EQ(seg_as<CSegLine>(p, 0, 2), (CSegLine{{3, 2}, {0, 2}}));
  EXPECT_DOUBLE_EQ(loop_area(p.loops[0]), 6.0);
}

TEST(SketchProfiles, CircleAloneAndInsideRectangle) {
  SketchFixture alone;
  const EntityId c0 = alone.circle({1, 2}, 0.5);
  const auto one = sketch_profiles(alone.s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].loops, (std::vector<std::vector<CSeg>>{{CSegCircle{{1, 2}, 0.5}}}));
  EXPECT_EQ(one[0].sources, (std::vector<std::vector<std::uint32_t>>{{c0}}));

  // The circle appears twice: as a disc of its own, and as the hole of the rectangle, which leaves
  // 100 - 4π.
  SketchFixture f;
  const auto rect = f.rect(0, 0, 10, 10);
  const EntityId c = f.circle({5, 5}, 2);
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 2u);
  // The disc first: standalone circles come before the faces of the graph.
  EXPECT_EQ(profiles[0].loops, (std::vector<std::vector<CSeg>>{{CSegCircle{{5, 5}, 2}}}));
  ASSERT_EQ(profiles[1].loops.size(), 2u);
  // The hole is the same segment value as the disc, since a circle segment has no direction. That
  // is why profile_area takes the absolute area of each loop instead of adding signed ones.
  EXPECT_EQ(profiles[1].loops[1], (std::vector<CSeg>{CSegCircle{{5, 5}, 2}}));
  EXPECT_EQ(profiles[1].sources,
            (std::vector<std::vector<std::uint32_t>>{{rect[0], rect[1], rect[2], rect[3]}, {c}}));
  EXPECT_NEAR(profile_area(profiles[1]), 100.0 - 4.0 * kPi, 1e-9);
}

// The larger circle gives only the ring, 4π - π = 3π, and no full disc beside it; regions do not
// overlap.
TEST(SketchProfiles, ConcentricCirclesGiveDiscAndRing) {
  SketchFixture f;
  const EntityId inner = f.circle({0, 0}, 1);
  const EntityId outer = f.circle({0, 0}, 2);
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].sources, (std::vector<std::vector<std::uint32_t>>{{inner}}));
  EXPECT_EQ(profiles[1].sources, (std::vector<std::vector<std::uint32_t>>{{outer}, {inner}}));
  EXPECT_NEAR(profile_area(profiles[1]), 3 * kPi, 1e-12);
}

TEST(SketchProfiles, NestedRectanglesTakeOnlyTheNextInnerAsHole) {
  SketchFixture f;
  const auto outer = f.rect(-3, -3, 3, 3);
  const auto middle = f.rect(-2, -2, 2, 2);
  const auto inner = f.rect(-1, -1, 1, 1);
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 3u);
  // Each region loses only the square directly inside it: 36 - 16 = 20, then 16 - 4 = 12, then the
  // innermost whole, 4. Taking the inner square out of the outer region as well would give 16
  // instead of 20.
  const double areas[] = {36 - 16, 16 - 4, 4};
  const EntityId firsts[] = {outer[0], middle[0], inner[0]};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(profiles[k].sources[0].front(), firsts[k]);
    // The innermost square contains nothing, so it has no hole loop.
    EXPECT_EQ(profiles[k].loops.size(), k < 2 ? 2u : 1u);
    EXPECT_NEAR(profile_area(profiles[k]), areas[k], 1e-12);
    if (profiles[k].loops.size() == 2) {
      EXPECT_LT(loop_area(profiles[k].loops[1]), 0.0); // holes run clockwise
    }
  }
}

// Many loops, nested three deep: every hole still goes to the smallest region around it (the
// regions are found through a tree of their boxes, not by trying each of them).
TEST(SketchProfiles, ManyNestedSquaresEachTakeTheNextInnerAsHole) {
  SketchFixture f;
  const auto outer = f.rect(0, 0, 200, 200);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      // Squares repeat every 10 units and are 8 wide, so neighbours stay 2 apart, and the last one
      // ends at 199, inside the outer side at 200. No loops touch, which keeps the nesting the
      // only thing tested.
      const double x = 10.0 * i + 1.0;
      const double y = 10.0 * j + 1.0;
      f.rect(x, y, x + 8, y + 8);
      f.rect(x + 2, y + 2, x + 6, y + 6);
    }
  }
  const auto profiles = sketch_profiles(f.s);
  // One outer region, 400 squares of side 8 and 400 of side 4 inside them: 1 + 400 + 400 = 801.
  ASSERT_EQ(profiles.size(), 801u);
  std::size_t big = 0, middle = 0, inner = 0;
  for (const CProfile& p : profiles) {
    const double area = profile_area(p);
    if (p.sources[0].front() == outer[0]) {
      ++big;
      // The outer boundary and 400 holes. The small squares are two levels down and must not be
      // among them.
      EXPECT_EQ(p.loops.size(), 401u);
      EXPECT_NEAR(area, 200.0 * 200.0 - 400 * 64.0, 1e-6);
    } else if (p.loops.size() == 2) {
      // The loop count tells the two kinds apart: a side-8 square has a hole and keeps 64 - 16 =
      // 48, while a side-4 square has a single loop and keeps 16.
      ++middle;
      EXPECT_NEAR(area, 64.0 - 16.0, 1e-9);
    } else {
      ++inner;
      EXPECT_EQ(p.loops.size(), 1u);
      EXPECT_NEAR(area, 16.0, 1e-9);
    }
  }
  EXPECT_EQ(big, 1u);
  EXPECT_EQ(middle, 400u);
  EXPECT_EQ(inner, 400u);
}

// The sides cross at (2, 1) and (1, 2). The overlap is the unit square between (1, 1) and (2, 2),
// and each rectangle keeps 4 - 1 = 3. The overlap is a region beside the others, not a hole in
// them.
TEST(SketchProfiles, OverlappingRectanglesGiveThreeRegions) {
  SketchFixture f;
  const auto a = f.rect(0, 0, 2, 2);
  const auto b = f.rect(1, 1, 3, 3);
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 3u);
  // A minus B, the overlap, B minus A: the order of their lowest half-edges.
  const double areas[] = {3, 1, 3};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(profiles[k].loops.size(), 1u);
    EXPECT_NEAR(loop_area(profiles[k].loops[0]), areas[k], 1e-12);
    expect_closed_chains(profiles[k]);
  }
  EXPECT_EQ(profiles[0].sources[0].front(), a[0]);
  // Counter-clockwise from (2, 1): up a's right side, left along its top to (1, 2), down b's left
  // side to (1, 1), and right along b's bottom. The loop starts at the lowest id, a[1].
  EXPECT_EQ(profiles[1].sources[0], (std::vector<std::uint32_t>{a[1], a[2], b[3], b[0]}));
}

TEST(SketchProfiles, CrossingCirclesGiveTwoCrescentsAndTheLens) {
  SketchFixture f;
  const EntityId c1 = f.circle({0, 0}, 1);
  const EntityId c2 = f.circle({1, 0}, 1);
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 3u);
  // Area common to two unit circles whose centres are 1 apart: 2π/3 - √3/2, about 1.228. Each
  // crescent keeps π less that, about 1.913.
  const double lens = 2 * std::acos(0.5) - 0.5 * std::sqrt(3.0);
  const double areas[] = {kPi - lens, lens, kPi - lens};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(profiles[k].loops.size(), 1u);
    ASSERT_EQ(profiles[k].loops[0].size(), 2u);
    for (const CSeg& s : profiles[k].loops[0]) {
      EXPECT_TRUE(std::holds_alternative<CSegArc>(s));
    }
    EXPECT_NEAR(loop_area(profiles[k].loops[0]), areas[k], 1e-9);
    expect_closed_chains(profiles[k]);
  }
  // The crescent and the lens are each bounded by one arc of either circle, so their source ids
  // are equal. Ids alone do not tell such regions apart; the loops do.
  EXPECT_EQ(profiles[0].sources[0], (std::vector<std::uint32_t>{c1, c2}));
  EXPECT_EQ(profiles[1].sources[0], (std::vector<std::uint32_t>{c1, c2}));
  // The arcs end at the crossings (0.5, ±√3/2).
  const auto& arc = seg_as<CSegArc>(profiles[0], 0, 0);
  EXPECT_NEAR(arc.a.x, 0.5, 1e-12);
  EXPECT_NEAR(std::abs(arc.a.y), std::sqrt(3.0) / 2, 1e-12);
}

// The line meets the bottom side at (2, 0) and splits it, so the loop has five segments and
// rect[0] is listed twice in a row. The line itself bounds nothing and is in no loop, and the area
// stays 4 × 2 = 8.
TEST(SketchProfiles, DanglingLineIsPrunedButStillCutsTheSide) {
  for (const double end_y : {-1.0, 1.0}) { // ends freely outside, or inside
    SCOPED_TRACE(end_y);
    SketchFixture f;
    const auto rect = f.rect(0, 0, 4, 2);
    f.line({2, 0}, {2, end_y});
    const auto profiles = sketch_profiles(f.s);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].sources,
              (std::vector<std::vector<std::uint32_t>>{{rect[0], rect[0], rect[1], rect[2], rect[3]}}));
    EXPECT_NEAR(loop_area(profiles[0].loops[0]), 8.0, 1e-12);
  }
}

// The bridge meets a's right side and b's left side at half height and splits both. Left in, it
// would tie the two outlines together; dropped, it leaves two unit squares of five segments each,
// with a[1] listed twice.
TEST(SketchProfiles, BridgeBetweenRectanglesIsDropped) {
  SketchFixture f;
  const auto a = f.rect(0, 0, 1, 1);
  const auto b = f.rect(3, 0, 4, 1);
  const EntityId bridge = f.line({1, 0.5}, {3, 0.5});
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 2u);
  for (const auto& p : profiles) {
    ASSERT_EQ(p.loops.size(), 1u);
    EXPECT_EQ(std::count(p.sources[0].begin(), p.sources[0].end(), bridge), 0);
    EXPECT_NEAR(loop_area(p.loops[0]), 1.0, 1e-12);
  }
  EXPECT_EQ(profiles[0].sources[0], (std::vector<std::uint32_t>{a[0], a[1], a[1], a[2], a[3]}));
  EXPECT_EQ(profiles[1].sources[0].size(), 5u);
  EXPECT_EQ(profiles[1].sources[0].front(), b[0]);
}

TEST(SketchProfiles, SharedSideBelongsToBothRegionsOnceEachWay) {
  SketchFixture f;
  const auto a = f.rect(0, 0, 1, 1);
  f.line({1, 0}, {2, 0});
  f.line({2, 0}, {2, 1});
  f.line({2, 1}, {1, 1});
  // It runs opposite to a[1], from top to bottom, and is still recognised as the same line. Both
  // regions then name a[1], the lower id, as their source.
  f.line({1, 1}, {1, 0}); // the same as a's right side: a duplicate
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 2u);
  std::vector<CSegLine> shared;
  for (const auto& p : profiles) {
    ASSERT_EQ(p.loops[0].size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      if (p.sources[0][k] == a[1]) {
        shared.push_back(std::get<CSegLine>(p.loops[0][k]));
      }
    }
  }
  // Both loops run counter-clockwise, so the left region goes up the shared side and the right one
  // goes down it: the same two points in swapped order.
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].a, shared[1].b);
  EXPECT_EQ(shared[0].b, shared[1].a);
}

TEST(SketchProfiles, IdenticalLinesKeepTheLowerId) {
  SketchFixture f;
  const auto rect = f.rect(0, 0, 1, 1);
  // Repeats the top side, rect[2]. The sources must name the original, and no extra region may
  // appear between the two copies.
  f.line({1, 1}, {0, 1});
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].sources[0], (std::vector<std::uint32_t>{rect[0], rect[1], rect[2], rect[3]}));
}

TEST(SketchProfiles, PolylineClosesOnlyWithinTheMergeDistance) {
  struct Row {
    double gap;
    std::size_t profiles;
  };
  // The last line stops short of the first one's start by the gap. At 1e-4 it is beyond the merge
  // distance of about 1e-5 and the outline stays open; at 3e-6 the ends join and give one region.
  for (const Row row : {Row{1e-4, 0}, Row{3e-6, 1}}) {
    SCOPED_TRACE(row.gap);
    SketchFixture f;
    f.line({0, 0}, {2, 0});
    f.line({2, 0}, {2, 2});
    f.line({2, 2}, {0, 2});
    f.line({0, 2}, {0, row.gap});
    EXPECT_EQ(sketch_profiles(f.s).size(), row.profiles);
  }
}

TEST(SketchProfiles, ClosedSplineIsMadeCounterClockwise) {
  SketchFixture f;
  // The ends are 2e-6 apart, within the merge distance, so the spline closes on itself. The points
  // run clockwise, up the left side first.
  const std::vector<Vec2> cw{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 2e-6}};
  const EntityId id = f.spline(cw);
  f.line({0.5, -1}, {0.5, 3}); // crosses it, cuts nothing, and is pruned
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 1u);
  ASSERT_EQ(profiles[0].loops.size(), 1u);
  EXPECT_EQ(profiles[0].sources, (std::vector<std::vector<std::uint32_t>>{{id}}));
  const std::vector<Vec2> ccw(cw.rbegin(), cw.rend());
  // The same points in reverse order, compared exactly: turning the loop round neither recomputes
  // a point nor drops the near-duplicate at the end.
  EXPECT_EQ(seg_as<CSegSpline>(profiles[0], 0, 0).pts, ccw);
}

// The circles touch at (1, 0), and the line touches its circle at (0, 1). A touch cuts nothing, so
// the loops stay single circle segments instead of arcs, and the tangent line adds no region.
TEST(SketchProfiles, TouchingCurvesLeaveCirclesWhole) {
  SketchFixture touching;
  touching.circle({0, 0}, 1);
  touching.circle({2, 0}, 1);
  const auto discs = sketch_profiles(touching.s);
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_EQ(discs[0].loops, (std::vector<std::vector<CSeg>>{{CSegCircle{{0, 0}, 1}}}));
  EXPECT_EQ(discs[1].loops, (std::vector<std::vector<CSeg>>{{CSegCircle{{2, 0}, 1}}}));

  SketchFixture tangent;
  tangent.circle({0, 0}, 1);
  tangent.line({-2, 1}, {2, 1});
  const auto one = sketch_profiles(tangent.s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].loops, (std::vector<std::vector<CSeg>>{{CSegCircle{{0, 0}, 1}}}));
}

TEST(SketchProfiles, ArcAndLineMakeASlotShapedRegion) {
  // A half disc: an arc from (1, 0) counter-clockwise to (-1, 0) closed by the diameter.
  SketchFixture f;
  const EntityId arc = f.arc({0, 0}, {1, 0}, {-1, 0});
  const EntityId chord = f.line({-1, 0}, {1, 0});
  const auto profiles = sketch_profiles(f.s);
  ASSERT_EQ(profiles.size(), 1u);
  // The arc comes first because it was added first and has the lower id. The arc and the chord
  // already run counter-clockwise as drawn, so neither is turned round.
  EXPECT_EQ(profiles[0].sources[0], (std::vector<std::uint32_t>{arc, chord}));
  EXPECT_NEAR(loop_area(profiles[0].loops[0]), kPi / 2, 1e-12);
  EXPECT_TRUE(seg_as<CSegArc>(profiles[0], 0, 0).ccw);
}

// Crossing circles, lines, an arc and a spline give a dense arrangement in which an unstable order
// would show. The second run works on a copy of the sketch, so the result may not depend on where
// the entities lie in memory, and the comparison is exact.
TEST(SketchProfiles, SameSketchGivesTheSameListEveryTime) {
  SketchFixture f;
  f.rect(-10, -10, 10, 10);
  for (int i = 0; i < 6; ++i) {
    const double x = -6 + 2.5 * i;
    f.circle({x, 0.3 * i}, 1.7);
    f.line({x, -9}, {x + 1, 9});
  }
  f.arc({0, 5}, {3, 5}, {-3, 5});
  f.spline({{-8, -8}, {-7, -6}, {-5, -7}, {-8, -8}});
  const auto first = sketch_profiles(f.s);
  EXPECT_GT(first.size(), 10u);
  SolvedSketch copy = f.s;
  EXPECT_EQ(sketch_profiles(copy), first);
  double total = 0;
  for (const auto& p : first) {
    expect_closed_chains(p);
    // A region bounded by one closed spline is left out of the sum, because segment_area_term
    // gives 0 for splines.
    if (p.sources[0].size() > 1 || !std::holds_alternative<CSegSpline>(p.loops[0][0])) {
      total += profile_area(p);
    }
  }
  EXPECT_GT(total, 0.0);
}

// Every number (bit for bit), id and loop of the profiles, in order.
std::uint64_t profiles_fingerprint(const std::vector<CProfile>& profiles) {
  core::Fnv1a64 h;
  // Hashes the bits, not a rounded value, so a difference in the last place changes the
  // fingerprint, and so does 0.0 turning into -0.0.
  const auto number = [&](double v) { h.update_u64_le(std::bit_cast<std::uint64_t>(v)); };
  const auto point = [&](Vec2 p) {
    number(p.x);
    number(p.y);
  };
  for (const CProfile& p : profiles) {
    // The counts of loops and segments go in before their contents, so moving a segment from one
    // loop to the next changes the hash even when the numbers follow in the same order.
    h.update_u64_le(p.loops.size());
    for (std::size_t l = 0; l < p.loops.size(); ++l) {
      h.update_u64_le(p.loops[l].size());
      for (std::size_t k = 0; k < p.loops[l].size(); ++k) {
        const CSeg& seg = p.loops[l][k];
        // The position of the type within the CSeg variant is hashed, so reordering its
        // alternatives changes the fingerprint although no region changes.
        h.update_u64_le(seg.index());
        // Uses at() so that sources with fewer loops or segments than the geometry throws here.
        h.update_u32_le(p.sources.at(l).at(k));
        if (const auto* line = std::get_if<CSegLine>(&seg)) {
          point(line->a);
          point(line->b);
        } else if (const auto* arc = std::get_if<CSegArc>(&seg)) {
          point(arc->a);
          point(arc->b);
          point(arc->c);
          h.update_u64_le(arc->ccw ? 1 : 0);
        } else if (const auto* circle = std::get_if<CSegCircle>(&seg)) {
          point(circle->c);
          number(circle->r);
        } else {
          for (const Vec2 q : std::get<CSegSpline>(seg).pts)
            point(q);
        }
      }
    }
  }
  return h.value();
}

// A drawing of cells, each with loops that touch (shared corners, a side laid twice, chains of
// open splines whose ends meet), cross (lines through circles, overlapping rectangles, an arc
// across a side) and nest (squares in squares, a circle and a closed spline inside), with dangling
// ends and open chains between them. Its fingerprint was taken from the search as it was before
// its vertex and edge tables were made flat: the profiles, their order and every last bit of their
// numbers must stay the same.
TEST(SketchProfiles, ADrawingOfTouchingCrossingAndNestedLoopsGivesTheEarlierProfiles) {
  SketchFixture f;
  for (int cell = 0; cell < 24; ++cell) {
    // Six columns and four rows, 30 apart, each cell shifted a little more than the last so that
    // coordinates are rarely round. Cell 7 is in column 1, row 1, at x = 30 + 0.7 = 30.7 and y =
    // 30 - 0.35 = 29.65.
    const double x = 30.0 * (cell % 6) + 0.1 * cell, y = 30.0 * (cell / 6) - 0.05 * cell;
    f.rect(x, y, x + 20, y + 20);
    f.rect(x + 3, y + 3, x + 17, y + 17); // nested
    f.rect(x + 6, y + 6, x + 11, y + 11);
    f.rect(x + 11, y + 11, x + 14, y + 14);                     // touches the one before at a corner
    f.line({x + 6, y + 6}, {x + 11, y + 6});                    // one side again
    f.circle({x + 8.5, y + 8.5}, 1.0 + 0.01 * cell);            // inside a square
    f.circle({x + 20, y + 10}, 2.5);                            // across the outer side
    f.line({x - 2, y + 1 + 0.3 * cell / 6.0}, {x + 4, y + 2});  // across two sides, dangling
    // The arc runs counter-clockwise from x + 13 to x + 7 with its centre on the top side, so both
    // its ends lie on that side and cut it.
    f.arc({x + 10, y + 20}, {x + 13, y + 20}, {x + 7, y + 20}); // a half disc over the top side
    f.rect(x + 21, y + 15, x + 26, y + 19);                     // overlaps the circle on the side
    // Four open splines whose ends meet: one loop of four curves, and a closed spline in it.
    const double cx = x + 14, cy = y + 6;
    // Each spline starts at the point where the one before ends, and the fourth returns to (cx,
    // cy). Splines are not cut at crossings, so they can form a loop only through their ends.
    f.spline({{cx, cy}, {cx + 1, cy - 0.4}, {cx + 2, cy}});
    f.spline({{cx + 2, cy}, {cx + 2.4, cy + 1}, {cx + 2, cy + 2}});
    f.spline({{cx + 2, cy + 2}, {cx + 1, cy + 2.4}, {cx, cy + 2}});
    f.spline({{cx, cy + 2}, {cx - 0.4, cy + 1}, {cx, cy}});
    // First and last points are equal, so this spline is a loop by itself and lies as a hole in
    // the region of the four.
    f.spline({{cx + 0.8, cy + 0.8}, {cx + 1.2, cy + 0.9}, {cx + 1.1, cy + 1.3}, {cx + 0.8, cy + 0.8}});
    // An open chain that closes nothing.
    f.spline({{x + 24, y + 2}, {x + 25, y + 3}, {x + 26, y + 2}});
    // Starts where the spline above ends, so the two join, but the far ends stay free and the
    // chain is in no profile.
    f.spline({{x + 26, y + 2}, {x + 27, y + 1}, {x + 28, y + 2}});
  }
  const auto profiles = sketch_profiles(f.s);
  // Runs before the fingerprint because it can point to a broken loop, while a different hash says
  // only that something changed.
  for (const CProfile& p : profiles)
    expect_closed_chains(p);
  // Source ids follow from the order of the fixture calls above, so reordering those calls or
  // changing a coordinate changes this value even when the search itself is untouched.
  EXPECT_EQ(profiles_fingerprint(profiles), 0xe6464944b169e45fULL);
}

} // namespace
} // namespace kovra::sketch
