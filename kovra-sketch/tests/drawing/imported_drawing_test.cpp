// Imported drawings placed and turned into sketch entities: shared ends on the 1e-6 grid, the
// shapes that collapse or are dropped, arcs under mirrors and negative scales, centring over all
// layers and the layer flags.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kovra-sketch/src/drawing/drawing_layers.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::sketch {
namespace {

using drawing::Arc;
using drawing::Circle;
using drawing::Line;
using drawing::Polyline;

// Entity kinds in id order: 'P' point, 'L' line, 'C' circle, 'A' arc, 'S' spline.
std::string kinds(const SketchData& s) {
  std::string out;
  // The letters follow the order of the alternatives in the geometry variant, with '-' for index
  // 5; if that order changes, the string has to change with it.
  for (const SkEntity& e : s.entities)
    out.push_back("PLCAS-"[e.geom.index()]);
  return out;
}

TEST(DrawingToSketch, EntitiesAndSharedPoints) {
  struct Case {
    const char* name;
    std::vector<DrawingShape> shapes;
    std::string kinds;
  };
  const Case cases[] = {
      {"a rectangle of four lines: four points, four lines",
       {Line{{0, 0}, {4, 0}}, Line{{4, 0}, {4, 2}}, Line{{4, 2}, {0, 2}}, Line{{0, 2}, {0, 0}}},
       "PPLPLPLL"},
      {"ends a little off the grid still meet",
       {Line{{0, 0}, {1, 0}}, Line{{1.0000001, 0}, {2, 0}}},
       "PPLPL"},
      {"a degenerate line leaves its point", {Line{{3, 3}, {3, 3}}}, "P"},
      {"a closed polyline of four points: a spline ending on its first point",
       {Polyline{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
       "PPPS"},
      {"a closed two-point polyline is its single point", {Polyline{{{5, 5}, {5, 5}}}}, "P"},
      {"an open two-point polyline is a line", {Polyline{{{0, 0}, {1, 1}}}}, "PPL"},
      {"one point makes nothing", {Polyline{{{0, 0}}}, Polyline{}}, ""},
      {"an arc whose ends merge is a full circle with a new centre; the end stays a point",
       {Arc{{0, 0}, {1, 0}, {1, 0}}},
       "PPC"},
      {"an arc", {Arc{{0, 0}, {1, 0}, {0, 1}}}, "PPPA"},
      {"circles of radius 1e-6 or less are dropped", {Circle{1e-6, {0, 0}}, Circle{2e-6, {0, 0}}}, "PC"},
      {"centres are never merged", {Circle{1, {0, 0}}, Circle{2, {0, 0}}, Line{{0, 0}, {1, 0}}}, "PCPCPPL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = drawing_to_sketch_data(c.shapes);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(kinds(*s), c.kinds);
    EXPECT_TRUE(s->constraints.empty());
    EXPECT_TRUE(s->texts.empty());
  }
}

TEST(DrawingToSketch, IdsOfSharedEndsAndSplines) {
  auto rect = drawing_to_sketch_data(std::vector<DrawingShape>{Line{{0, 0}, {4, 0}}, Line{{4, 0}, {4, 2}},
                                                               Line{{4, 2}, {0, 2}}, Line{{0, 2}, {0, 0}}});
  ASSERT_TRUE(rect);
  // Entity 8 runs from (0, 2), which is point 6, back to (0, 0), point 1.
  EXPECT_EQ(std::get<geom::Line>(rect->entities[7].geom), (geom::Line{6, 1}));

  auto spline = drawing_to_sketch_data(std::vector<DrawingShape>{Polyline{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}});
  ASSERT_TRUE(spline);
  EXPECT_EQ(std::get<geom::Spline>(spline->entities[3].geom).pts, (std::vector<SkId>{1, 2, 3, 1}));

  // A shared point sits where its first user put it.
  auto shared =
      drawing_to_sketch_data(std::vector<DrawingShape>{Line{{0, 0}, {1.0000004, 0}}, Line{{1, 0}, {2, 0}}});
  ASSERT_TRUE(shared);
  EXPECT_EQ(std::get<geom::Point>(shared->entities[1].geom).p, (Vec2{1.0000004, 0}));
  // Entity 5, the second line, begins on point 2 of the first line and ends on point 4, the only
  // one it had to add.
  EXPECT_EQ(std::get<geom::Line>(shared->entities[4].geom), (geom::Line{2, 4}));
}

TEST(DrawingToSketch, PointsShareAKeyExactlyWhenTheyRoundToOneGridStep) {
  struct Case {
    double x1, x2;
    bool shared;
  };
  // Coordinates are keyed by the nearest multiple of 1e-6, not compared by distance: 1.0000003
  // goes to step 1000000 and 1.0000007 to step 1000001. In the last row -4e-7 is -0.4 steps and
  // rounds to a negative zero, which has to share the key of 0.
  const Case cases[] = {
      {1.0, 1.0000004, true},
      // 4e-7 apart, but on both sides of the half step 1.0000005.
      {1.0000003, 1.0000007, false},
      {-2.0000004, -1.9999996, true},
      {0.0, -4e-7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x2);
    auto s =
        drawing_to_sketch_data(std::vector<DrawingShape>{Line{{0, 5}, {c.x1, 0}}, Line{{c.x2, 0}, {0, 9}}});
    ASSERT_TRUE(s);
    // Two lines and their points: three points when the ends at x1 and x2 are one, four when they
    // are not.
    EXPECT_EQ(s->entities.size(), c.shared ? 5u : 6u);
  }
}

TEST(DrawingToSketch, ANumberThatIsNotFiniteIsRefused) {
  auto s = drawing_to_sketch_data(std::vector<DrawingShape>{Line{{0, 0}, {std::nan(""), 1}}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), kNonFiniteNumber);
}

// The point at that angle (degrees) on a circle about the origin.
Vec2 at_degrees(double r, double degrees) {
  const double t = degrees * std::numbers::pi / 180.0;
  return {r * std::cos(t), r * std::sin(t)};
}

TEST(DrawingPlacement, ArcsStayCounterClockwiseUnderMirrorsAndNegativeScales) {
  ImportedDrawing d;
  d.layers.push_back("0");
  d.curves.push_back({0, Arc{{0, 0}, {1, 0}, {0, 1}}}); // 0° → 90°
  struct Case {
    const char* name;
    bool flip_h, flip_v;
    double scale;
    double from, to;
  };
  // A mirror reverses the arc's direction, so start and end are swapped. flip_h sends 0° to 180°
  // and leaves 90° where it is, which would run clockwise, so the arc is given as 90° to 180°. Two
  // mirrors or a negative scale make a half-turn, which keeps the direction: 0° goes to 180° and
  // 90° to 270°, written here as -90°.
  const Case cases[] = {
      {"no mirror", false, false, 1, 0, 90},
      {"flip_h: 90° → 180°", true, false, 1, 90, 180},
      {"flip_v: -90° → 0°", false, true, 1, -90, 0},
      {"both flips are a half-turn without a swap", true, true, 1, 180, -90},
      {"a negative scale is a half-turn", false, false, -2, 180, -90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingPlacement p;
    p.flip_h = c.flip_h;
    p.flip_v = c.flip_v;
    p.scale = c.scale;
    const auto placed = drawing_place_curves(d, p);
    ASSERT_EQ(placed.size(), 1u);
    const Arc& a = std::get<Arc>(placed[0]);
    // A scale of -2 gives radius 2; its sign is already in the angles of the row.
    const double r = std::abs(c.scale);
    EXPECT_NEAR(a.start.x, at_degrees(r, c.from).x, 1e-12);
    EXPECT_NEAR(a.start.y, at_degrees(r, c.from).y, 1e-12);
    EXPECT_NEAR(a.end.x, at_degrees(r, c.to).x, 1e-12);
    EXPECT_NEAR(a.end.y, at_degrees(r, c.to).y, 1e-12);
    EXPECT_NEAR(length(a.start - a.center), std::abs(c.scale), 1e-12);
  }
}

TEST(DrawingPlacement, CentreScaleTurnAndShiftInThatOrder) {
  ImportedDrawing d;
  d.layers.push_back("0");
  d.curves.push_back({0, Line{{10, 10}, {14, 10}}}); // bounds centre (12, 10)
  d.curves.push_back({0, Circle{3, {12, 10}}});
  DrawingPlacement p;
  p.center = true;
  p.scale = 2;
  p.angle = std::numbers::pi / 2;
  p.offset_x = 100;
  p.offset_y = -1;
  // The line's other end, (14, 10), goes to (4, 0) scaled, (0, 4) turned and (100, 3) shifted. As
  // the shift comes last, it is neither doubled nor turned, and the circle's centre, being the
  // centre of the bounds, lands on the offset itself.
  const auto placed = drawing_place_curves(d, p);
  ASSERT_EQ(placed.size(), 2u);
  // The circle spans y 7 … 13 around the centre, so the centre is (12, 10); (10, 10) → (-4, 0)
  // after scaling → (0, -4) after the quarter turn → shifted.
  const Line& l = std::get<Line>(placed[0]);
  EXPECT_NEAR(l.a.x, 100, 1e-12);
  EXPECT_NEAR(l.a.y, -5, 1e-12);
  EXPECT_NEAR(l.b.x, 100, 1e-12);
  EXPECT_NEAR(l.b.y, 3, 1e-12);
  const Circle& c = std::get<Circle>(placed[1]);
  EXPECT_DOUBLE_EQ(c.radius, 6);
  EXPECT_NEAR(c.center.x, 100, 1e-12);
  EXPECT_NEAR(c.center.y, -1, 1e-12);
}

TEST(DrawingPlacement, LayersAreFilteredAfterCentringOverAllOfThem) {
  ImportedDrawing d;
  const std::size_t a = drawing_layer_index(d.layers, "A");
  const std::size_t b = drawing_layer_index(d.layers, "B");
  d.curves.push_back({a, Line{{0, 0}, {2, 0}}});
  d.curves.push_back({b, Line{{8, 0}, {10, 0}}});
  d.curves.push_back({5, Polyline{{{4, 4}, {6, 4}}}}); // a layer beyond the flags: always placed
  DrawingPlacement p;
  p.center = true;
  const std::vector<bool> only_a{true, false};
  // The three curves together span x 0 … 10 and y 0 … 4. Hiding a layer must not move the rest of
  // the drawing: from the two curves placed here alone the centre would be (3, 2), and they would
  // shift by 2 in x.
  const auto placed = drawing_place_curves(d, p, &only_a);
  ASSERT_EQ(placed.size(), 2u);
  // The centre (5, 2) comes from every layer, B's included.
  EXPECT_EQ(std::get<Line>(placed[0]).a, (Vec2{-5, -2}));
  EXPECT_EQ(std::get<Polyline>(placed[1]).points.front(), (Vec2{-1, 2}));
  EXPECT_EQ(drawing_counts(placed), (DrawingCounts{1, 0, 0, 1}));

  // With both flags off, the polyline on layer 5 is still placed, as there is no flag for it;
  // without a list of flags nothing is filtered.
  const std::vector<bool> none{false, false};
  EXPECT_EQ(drawing_place_curves(d, p, &none).size(), 1u);
  EXPECT_EQ(drawing_place_curves(d, p).size(), 3u);
}

TEST(DrawingPlacement, AnEmptyDrawingPlacesNothingAndCentresOnTheOrigin) {
  const ImportedDrawing empty;
  DrawingPlacement p;
  p.center = true;
  EXPECT_TRUE(drawing_place_curves(empty, p).empty());
  EXPECT_EQ(drawing_center(empty, true), (Vec2{0, 0}));
}

TEST(DrawingPlacement, ArcBoundsFollowTheArcNotItsCircle) {
  ImportedDrawing d;
  d.layers.push_back("0");
  // The upper half of the unit circle: y spans 0 … 1, so the centre is (0, 0.5).
  d.curves.push_back({0, Arc{{0, 0}, {1, 0}, {-1, 0}}});
  // The whole circle would span y -1 … 1 and put the centre at 0.
  const Vec2 c = drawing_center(d, true);
  EXPECT_NEAR(c.x, 0.0, 1e-12);
  EXPECT_NEAR(c.y, 0.5, 1e-12);
  // Equal ends are a full turn.
  d.curves[0].shape = Arc{{0, 0}, {1, 0}, {1, 0}};
  EXPECT_NEAR(drawing_center(d, true).y, 0.0, 1e-12);
}

ImportedDrawing drawing_of(std::vector<DrawingShape> shapes) {
  ImportedDrawing d;
  d.layers = {"0"};
  for (DrawingShape& s : shapes)
    d.curves.push_back({0, std::move(s)});
  return d;
}

TEST(DrawingSketchSize, TheBoundIsTheLargestSketchOfAnyPlacement) {
  struct Case {
    const char* name;
    std::vector<DrawingShape> shapes;
  };
  const Case cases[] = {
      {"a rectangle",
       {Line{{0, 0}, {4, 0}}, Line{{4, 0}, {4, 2}}, Line{{4, 2}, {0, 2}}, Line{{0, 2}, {0, 0}}}},
      {"ends on one grid cell, apart when scaled up", {Line{{0, 0}, {1, 0}}, Line{{1.0000001, 0}, {2, 0}}}},
      {"a degenerate line", {Line{{3, 3}, {3, 3}}}},
      {"-0 and 0 are one end", {Line{{-0.0, 0}, {1, 0}}, Line{{0, 0}, {0, 1}}}},
      {"a closed polyline", {Polyline{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}}},
      {"a closed two-point polyline", {Polyline{{{5, 5}, {5, 5}}}}},
      {"an open two-point polyline and one point", {Polyline{{{0, 0}, {1, 1}}}, Polyline{{{0, 0}}}}},
      {"arcs, one of them closed, sharing an end",
       {Arc{{0, 0}, {1, 0}, {1, 0}}, Arc{{0, 0}, {1, 0}, {0, 1}}}},
      {"circles, a tiny one among them", {Circle{1e-6, {0, 0}}, Circle{2, {0, 0}}, Line{{0, 0}, {1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedDrawing d = drawing_of(c.shapes);
    const std::size_t bound = drawing_sketch_entities_at_most(d);
    std::size_t largest = 0;
    // A tiny scale merges ends, a large one parts them: the ends 1 and 1.0000001 share a point at
    // scale 1, giving 5 entities, but at 1e4 they lie 0.001 apart and give 6. The circle of radius
    // 1e-6 appears only when scaled up, to 0.01.
    for (const double scale : {1e-7, 1.0, 1e4}) {
      DrawingPlacement placement;
      placement.scale = scale;
      auto s = drawing_to_sketch_data(drawing_place_curves(d, placement));
      ASSERT_TRUE(s) << s.error();
      EXPECT_LE(s->entities.size(), bound) << scale;
      largest = std::max(largest, s->entities.size());
    }
    // The bound must also be reached, not just kept: one that is too high would refuse drawings
    // that fit.
    EXPECT_EQ(largest, bound);
  }
}

TEST(DrawingSketchSize, ADrawingTooLargeForASketchIsNamedWithTheLimit) {
  struct Case {
    const char* name;
    std::size_t lines;
    bool chained; // each line starts where the one before ended
    std::optional<std::string> error;
  };
  // Separate lines make two points and a line each: 333333 · 3 = 999999 fits, 333334 · 3 = 1000002
  // does not. A chain of n lines has n + 1 points, so 2n + 1 entities: 999999 for 499999 lines,
  // 1000001 for 500000.
  const Case cases[] = {
      {"separate lines, three entities each, just within", 333'333, false, std::nullopt},
      {"one separate line more", 333'334, false,
       "DXF: výkres je pro náčrt příliš velký (prvků náčrtu: 1000002, nejvýše 1000000)"},
      {"a chain, two entities a line, just within", 499'999, true, std::nullopt},
      {"a chain one line longer", 500'000, true,
       "DXF: výkres je pro náčrt příliš velký (prvků náčrtu: 1000001, nejvýše 1000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedDrawing d;
    d.layers = {"0"};
    d.curves.reserve(c.lines);
    for (std::size_t i = 0; i < c.lines; ++i) {
      const auto x = static_cast<double>(i);
      // With length 1 a line ends exactly where the next one starts, as whole numbers of this size
      // are exact in a double; length 0.5 leaves a gap.
      d.curves.push_back({0, Line{{x, 0}, {x + (c.chained ? 1.0 : 0.5), 0}}});
    }
    EXPECT_EQ(drawing_too_large_for_sketch(d, "DXF"), c.error);
  }
  // A polyline longer than a spline may be is refused by the same count.
  ImportedDrawing d;
  d.layers = {"SVG"};
  Polyline long_one;
  // The <= makes one point more than the list may hold. The points all differ, so each counts one
  // and the spline one more: 1000002 for a limit of 1000000.
  for (std::size_t i = 0; i <= kMaxSketchListLength; ++i)
    long_one.points.push_back({static_cast<double>(i), 0});
  d.curves.push_back({0, std::move(long_one)});
  EXPECT_EQ(drawing_too_large_for_sketch(d, "SVG"),
            "SVG: výkres je pro náčrt příliš velký (prvků náčrtu: 1000002, nejvýše 1000000)");
}

} // namespace
} // namespace kovra::sketch
