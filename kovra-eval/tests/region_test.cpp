// Sketch regions: flattening, area, containment, label points and the re-finding of stored
// region references, on profiles the real profile extraction makes.

#include "kovra-eval/src/region/region.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/src/profile/profiles.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::eval {
namespace {

using sketch::CProfile;
using sketch::CSeg;
using sketch::CSegArc;
using sketch::CSegCircle;
using sketch::CSegLine;
using sketch::EntityId;
using sketch::Vec2;

constexpr sketch::Plane kXy{0, 0, 0, 0, 0, 1, 1, 0, 0};

// Gives the segments consecutive ids from first_id, one each and in order, so sources[0][k] names
// the entity behind loops[0][k]. With first_id 5, four segments get 5, 6, 7, 8.
CProfile one_loop(std::vector<CSeg> segs, std::uint32_t first_id = 1) {
  CProfile p;
  p.plane = kXy;
  std::vector<std::uint32_t> ids;
  for (std::size_t k = 0; k < segs.size(); ++k)
    ids.push_back(first_id + static_cast<std::uint32_t>(k));
  p.loops.push_back(std::move(segs));
  p.sources.push_back(std::move(ids));
  return p;
}

// Walks the corners counter-clockwise when x0 < x1 and y0 < y1. Each side starts where the one
// before it ends and the last returns to (x0, y0), so the loop is closed.
std::vector<CSeg> square(double x0, double y0, double x1, double y1) {
  return {CSegLine{{x0, y0}, {x1, y0}}, CSegLine{{x1, y0}, {x1, y1}}, CSegLine{{x1, y1}, {x0, y1}},
          CSegLine{{x0, y1}, {x0, y0}}};
}

TEST(Region, CircleFlattensTo64PointsAndItsAreaIsThePolygons) {
  const CProfile disc = one_loop({CSegCircle{{3, 4}, 10}});
  const RegionPolylines loops = region_loops_polylines(disc);
  ASSERT_EQ(loops.size(), 1u);
  ASSERT_EQ(loops[0].size(), 64u);
  EXPECT_DOUBLE_EQ(loops[0][0][0], 13.0); // the first point at angle 0
  EXPECT_DOUBLE_EQ(loops[0][0][1], 4.0);
  // The area of 64 triangles with two sides of 10 and an angle of one 64th of a turn between them:
  // 64 · (100 / 2) · sin(2π/64) = 313.6548. The true disc has 314.159, so the 1e-9 tolerance would
  // fail if the area came from the circle's own formula.
  const double polygon = 32.0 * 100.0 * std::sin(2.0 * std::numbers::pi / 64.0);
  EXPECT_NEAR(region_area(loops), polygon, 1e-9);
  EXPECT_NEAR(region_area(loops), 313.6548, 1e-4);
}

// An arc gets its share of the 64 points of a full turn: half gives 32, a quarter 16, three
// quarters 48. The last case spans 0.001 rad, far less than one step of 2π/64 ≈ 0.098 rad, and
// still gives two points.
TEST(Region, ArcPointCounts) {
  struct Case {
    const char* what;
    CSegArc arc;
    std::size_t points;
  };
  // The arcs are written as start, end, centre and the counter-clockwise flag. The flag decides
  // which way round is taken: from (10, 0) to (0, 10) is a quarter when it is true and three
  // quarters when it is false.
  const Case cases[] = {
      {"half, ccw", {{10, 0}, {-10, 0}, {0, 0}, true}, 32},
      {"quarter, ccw", {{10, 0}, {0, 10}, {0, 0}, true}, 16},
      {"quarter, clockwise", {{0, 10}, {10, 0}, {0, 0}, false}, 16},
      {"three quarters, clockwise", {{10, 0}, {0, 10}, {0, 0}, false}, 48},
      {"very short", {{10, 0}, {10 * std::cos(0.001), 10 * std::sin(0.001)}, {0, 0}, true}, 2},
  };
  for (const Case& c : cases) {
    const LoopPolyline line = loop_polyline(std::vector<CSeg>{c.arc});
    EXPECT_EQ(line.size(), c.points) << c.what;
  }
  // The short arc: its start and the point halfway along it; the end point is left to the next
  // segment.
  const LoopPolyline shortest = loop_polyline(std::vector<CSeg>{cases[4].arc});
  EXPECT_NEAR(shortest[1][0], 10 * std::cos(0.0005), 1e-12);
  EXPECT_NEAR(shortest[1][1], 10 * std::sin(0.0005), 1e-12);
  // A clockwise arc runs through the lower half.
  const LoopPolyline cw = loop_polyline(std::vector<CSeg>{cases[3].arc});
  // The 270 degrees in 48 equal steps make 5.625 degrees each, so point 16 is at -90 degrees, that
  // is (0, -10). Run the wrong way, the arc would have a positive y here.
  EXPECT_LT(cw[16][1], 0.0);
}

TEST(Region, SplineGivesAllButItsLastPoint) {
  const CProfile p = one_loop({CSegLine{{0, 0}, {4, 0}}, sketch::CSegSpline{{{4, 0}, {2, 3}, {0, 0}}}});
  const RegionPolylines loops = region_loops_polylines(p);
  // The line gives only (0, 0), the spline (4, 0) and (2, 3). The spline's last point is the
  // loop's first one again, so leaving it out keeps the outline free of a repeated point.
  ASSERT_EQ(loops[0].size(), 3u);
  EXPECT_EQ(loops[0][2], (RegionPoint{2, 3}));
  EXPECT_TRUE(loop_polyline(std::vector<CSeg>{sketch::CSegSpline{{{1, 1}}}}).empty());
}

// The sides are half open: of two squares side by side, a point on the upright edge between them
// counts as inside the right one only, so it is not claimed twice.
TEST(Region, ContainmentOnTheSidesOfASquare) {
  const RegionPolylines sq = region_loops_polylines(one_loop(square(0, 0, 10, 10)));
  EXPECT_TRUE(region_contains_point(sq, {0, 5}));   // left side counts as inside
  EXPECT_FALSE(region_contains_point(sq, {10, 5})); // right side does not
  EXPECT_TRUE(region_contains_point(sq, {5, 5}));
  EXPECT_FALSE(region_contains_point(sq, {-1, 5}));
  // Neither a region without loops nor one whose outer loop has no points contains anything.
  EXPECT_FALSE(region_contains_point({}, {5, 5}));
  EXPECT_FALSE(region_contains_point(RegionPolylines{{}}, {5, 5}));
  // A hole; an empty hole loop is skipped.
  RegionPolylines ring = sq;
  // The first loop is the outer boundary and those after it are holes. (5, 5) lies within the
  // outer square but also within this hole, so it is outside the region; (2, 5) misses the hole.
  ring.push_back({{4, 4}, {4, 6}, {6, 6}, {6, 4}});
  ring.push_back({});
  EXPECT_FALSE(region_contains_point(ring, {5, 5}));
  EXPECT_TRUE(region_contains_point(ring, {2, 5}));
}

TEST(Region, AreaOfHolesIsSubtractedAndNotClamped) {
  EXPECT_EQ(region_area({}), 0.0);
  EXPECT_EQ(region_area(RegionPolylines{{}}), 0.0);
  const LoopPolyline small{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const LoopPolyline big{{0, 0}, {0, 3}, {3, 3}, {3, 0}}; // clockwise: the sign is ignored
  // The first loop's area less that of the others, each taken without sign: 9 - 1 = 8. Swapping
  // the loops gives 1 - 9 = -8, so a caller has to put the outer loop first.
  EXPECT_DOUBLE_EQ(region_area({big, small}), 8.0);
  EXPECT_DOUBLE_EQ(region_area({small, big}), -8.0);
}

TEST(Region, LabelPointIsInsideAndTheLargestTriangleWins) {
  // An L shape: the label point lies in the region.
  const RegionPolylines l_shape{{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}};
  const auto tris = region_triangulate(l_shape);
  // A simple outline of n points splits into n - 2 triangles, here 6 - 2.
  EXPECT_EQ(tris.size(), 4u);
  const auto label = region_label_point(l_shape, tris);
  ASSERT_TRUE(label.has_value());
  EXPECT_TRUE(region_contains_point(l_shape, *label));
  // Hand-made triangles: the largest wins, the last of equals, indices out of range skipped.
  const RegionPolylines pts{{{0, 0}, {3, 0}, {0, 3}, {6, 0}, {0, 6}}};
  // Triangle indices count through the region's points. {0, 1, 2} has area 4.5 and {0, 3, 4} has
  // 18, so the second wins and its centroid (0 + 6 + 0) / 3, (0 + 0 + 6) / 3 is the label point.
  // Index 9 is past the five points.
  EXPECT_EQ(region_label_point(pts, std::vector<RegionTriangle>{{0, 1, 2}, {0, 3, 4}, {0, 1, 9}}),
            (RegionPoint{2, 2}));
  EXPECT_EQ(region_label_point(pts, std::vector<RegionTriangle>{{0, 1, 2}, {0, 2, 1}}), (RegionPoint{1, 1}));
  // With its only triangle skipped, the region has no label point, which callers must be ready
  // for.
  EXPECT_FALSE(region_label_point(pts, std::vector<RegionTriangle>{{0, 1, 7}}).has_value());
  EXPECT_FALSE(region_label_point_of_loops({}).has_value());
}

TEST(Region, DegenerateLoopsGiveNoTrianglesAndAReferenceWithoutInsidePoint) {
  // A bow tie crosses itself; a loop with a repeated point cannot be triangulated either.
  const CProfile bow = one_loop({CSegLine{{0, 0}, {10, 10}}, CSegLine{{10, 10}, {10, 0}},
                                 CSegLine{{10, 0}, {0, 10}}, CSegLine{{0, 10}, {0, 0}}},
                                5);
  EXPECT_TRUE(region_triangulate(region_loops_polylines(bow)).empty());
  EXPECT_TRUE(region_triangulate({{{0, 0}, {5, 0}, {5, 0}, {5, 5}}}).empty());
  EXPECT_TRUE(region_triangulate({}).empty());
  // The ids are kept even though no label point can be found, so such a region can still be looked
  // up by its boundary entities alone.
  const doc::RegionRef ref = region_display_data(bow);
  EXPECT_EQ(ref.ids, (std::vector<std::uint64_t>{5, 6, 7, 8}));
  EXPECT_FALSE(ref.inside.has_value());
}

// Regions made by the real profile extraction of a solved sketch.
struct Sk {
  // Id 0 is the sketch's origin point and new entities are numbered from 1 on, points included. A
  // line made here takes three ids (two end points, then the line) and a circle two (its centre,
  // then the circle).
  sketch::SolvedSketch s = sketch::solved_sketch_new(kXy);
  EntityId point(double x, double y) { return sketch::solved_sketch_add_point(s, x, y); }
  // Each line gets end points of its own, even where it meets another line, so neighbouring lines
  // join only through equal coordinates.
  EntityId line(Vec2 a, Vec2 b) {
    const EntityId pa = point(a.x, a.y);
    const EntityId pb = point(b.x, b.y);
    return sketch::solved_sketch_add_line(s, pa, pb);
  }
  EntityId circle(Vec2 c, double r) { return sketch::solved_sketch_add_circle(s, point(c.x, c.y), r); }
  [[nodiscard]] std::vector<CProfile> profiles() const { return sketch::sketch_profiles(s); }
};

// Passes the ids on as given, unsorted and with repeats, so the tests can check that the matching
// copes with both.
doc::RegionRef ref_of(std::vector<std::uint64_t> ids, std::optional<doc::Point2> inside = std::nullopt) {
  return doc::RegionRef{std::move(ids), inside};
}

TEST(Region, ConcentricCirclesGiveARingAndADisc) {
  Sk sk;
  const EntityId outer = sketch::solved_sketch_add_circle(sk.s, 0, 10); // about the origin
  const EntityId inner = sketch::solved_sketch_add_circle(sk.s, 0, 5);
  ASSERT_EQ(outer, 1u);
  ASSERT_EQ(inner, 2u);
  const auto regions = sk.profiles();
  ASSERT_EQ(regions.size(), 2u);
  const auto disc = region_ref_match(regions, ref_of({2}));
  // Ids are compared as a set: {2, 1, 2} finds the ring bounded by 1 and 2. The whole set has to
  // agree, which is why {1} alone finds nothing below, even with the point (7, 0) inside the ring.
  const auto ring = region_ref_match(regions, ref_of({2, 1, 2}));
  ASSERT_TRUE(disc && ring);
  EXPECT_NE(*disc, *ring);
  EXPECT_EQ(region_boundary_entity_ids(regions[*disc]), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(region_boundary_entity_ids(regions[*ring]), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(regions[*ring].loops.size(), 2u);
  const double step = std::sin(2.0 * std::numbers::pi / 64.0);
  EXPECT_NEAR(region_area(region_loops_polylines(regions[*ring])), 32.0 * (100.0 - 25.0) * step, 1e-9);
  // Ids that match nothing find nothing, also with an inside point in some region.
  EXPECT_FALSE(region_ref_match(regions, ref_of({1}, doc::Point2{7, 0})).has_value());
  EXPECT_FALSE(region_ref_match(regions, ref_of({})).has_value());
  EXPECT_FALSE(region_ref_match({}, ref_of({1})).has_value());
}

TEST(Region, HalvesWithTheSameIdsAreToldApartByTheInsidePoint) {
  Sk sk;
  const EntityId c = sk.circle({0, 0}, 10);
  // The line runs past the circle at both ends; the overhanging pieces bound no area, so just the
  // two halves come out, both with the ids of the circle and the line.
  const EntityId l = sk.line({0, -12}, {0, 12});
  const auto regions = sk.profiles();
  ASSERT_EQ(regions.size(), 2u);
  const std::vector<std::uint64_t> ids{c, l};
  ASSERT_EQ(region_boundary_entity_ids(regions[0]), ids);
  ASSERT_EQ(region_boundary_entity_ids(regions[1]), ids);
  // The order in which the extraction returns the halves is not assumed; it is read here, and the
  // expected indices below follow from it.
  const bool first_is_left = region_contains_point(region_loops_polylines(regions[0]), {-5, 0});
  const std::size_t left = first_is_left ? 0 : 1;
  const std::size_t right = 1 - left;

  // Among regions with equal ids the one containing the inside point is taken, else the one whose
  // label point is nearest. A label lies within its own half, so (30, 0) is nearer the right one.
  // With no inside point the first candidate is taken.
  struct Case {
    const char* what;
    std::optional<doc::Point2> inside;
    std::size_t expected;
  };
  const Case cases[] = {
      {"no inside point: the first in order", std::nullopt, 0},
      {"inside the left half", doc::Point2{-5, 1}, left},
      {"inside the right half", doc::Point2{5, 1}, right},
      {"outside both, nearer the right label", doc::Point2{30, 0}, right},
      {"outside both, nearer the left label", doc::Point2{-30, 0}, left},
  };
  for (const Case& k : cases)
    EXPECT_EQ(region_ref_match(regions, ref_of(ids, k.inside)), k.expected) << k.what;

  // A reference without a label point (untriangulable) always takes the first candidate.
  EXPECT_EQ(region_ref_match(regions, ref_of({l, c, l})), 0u);
}

TEST(Region, AReferenceFindsTheSameAreaAfterAnEditReordersTheRegions) {
  // Two halves of a rectangle split by a line; the user picked the upper one.
  Sk before;
  // The sides get the ids 3, 6, 9 and 12, as each line's two end points come before it. The split
  // line below becomes 15, and the upper half is bounded by 6, 9, 12 and 15, the lower by 3, 6, 12
  // and 15.
  const auto r = std::vector<EntityId>{before.line({0, 0}, {20, 0}), before.line({20, 0}, {20, 10}),
                                       before.line({20, 10}, {0, 10}), before.line({0, 10}, {0, 0})};
  before.line({0, 5}, {20, 5});
  const auto regions_before = before.profiles();
  ASSERT_EQ(regions_before.size(), 2u);
  std::size_t upper = 0;
  for (std::size_t i = 0; i < regions_before.size(); ++i)
    if (region_contains_point(region_loops_polylines(regions_before[i]), {10, 8}))
      upper = i;
  const doc::RegionRef ref = region_display_data(regions_before[upper]);
  ASSERT_TRUE(ref.inside.has_value());
  EXPECT_EQ(region_ref_match(regions_before, ref), upper);

  // The edit: a circle (whose disc comes first among the regions) and the split line moved up.
  Sk after = before;
  after.circle({50, 50}, 3);
  // The split line was added right after the last side, its two end points first, hence 12 + 3 =
  // 15. Adding anything between those two lines would break this sum.
  const EntityId split = static_cast<EntityId>(r.back() + 3);
  const auto& ends = std::get<sketch::solved::Line>(after.s.entities.at(split).geom);
  // Both end points move, so the line stays level and still reaches from side to side. The ids do
  // not change, which the stored reference relies on.
  std::get<sketch::solved::Point>(after.s.entities.at(ends.a).geom).y = 7;
  std::get<sketch::solved::Point>(after.s.entities.at(ends.b).geom).y = 7;
  const auto regions_after = after.profiles();
  ASSERT_EQ(regions_after.size(), 3u);
  const auto found = region_ref_match(regions_after, ref);
  ASSERT_TRUE(found.has_value());
  const RegionPolylines loops = region_loops_polylines(regions_after[*found]);
  EXPECT_TRUE(region_contains_point(loops, {10, 9}));
  // The upper part now runs from y = 7 to y = 10 over a width of 20.
  EXPECT_NEAR(region_area(loops), 20.0 * 3.0, 1e-9);
}

TEST(Region, PickRegionsFollowTheSameRule) {
  const LoopPolyline a{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const LoopPolyline b{{10, 0}, {14, 0}, {14, 4}, {10, 4}};
  const std::vector<PickableRegion> picks{{{1, 2}, {a}}, {{3}, {b}}, {{1, 2}, {b}}};
  // The result is an index into the whole list, not among the candidates with matching ids.
  EXPECT_EQ(region_ref_match_for_pick(picks, ref_of({3})), 1u);
  EXPECT_EQ(region_ref_match_for_pick(picks, ref_of({2, 1})), 0u);
  // Entries 0 and 2 share their ids. (12, 2) is inside the square b, so entry 2 is taken; (20, 2)
  // on the next line is in neither, but b's label is nearer than a's.
  EXPECT_EQ(region_ref_match_for_pick(picks, ref_of({1, 2}, doc::Point2{12, 2})), 2u);
  EXPECT_EQ(region_ref_match_for_pick(picks, ref_of({1, 2}, doc::Point2{20, 2})), 2u);
  EXPECT_FALSE(region_ref_match_for_pick(picks, ref_of({4})).has_value());
  // Equally near label points: the earlier candidate wins.
  const std::vector<PickableRegion> twins{{{3}, {a}}, {{1, 2}, {b}}, {{1, 2}, {b}}};
  EXPECT_EQ(region_ref_match_for_pick(twins, ref_of({1, 2}, doc::Point2{30, 2})), 1u);
  // Candidates without a label point: the first one.
  const std::vector<PickableRegion> flat{{{1}, {{{0, 0}, {1, 1}}}}, {{1}, {{{5, 5}, {6, 6}}}}};
  // Loops of two points have no triangles and so no label to measure to. The second entry is not
  // chosen although the point lies on its segment.
  EXPECT_EQ(region_ref_match_for_pick(flat, ref_of({1}, doc::Point2{5.5, 5.5})), 0u);
}

} // namespace
} // namespace kovra::eval
