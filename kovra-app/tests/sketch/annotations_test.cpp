// Constraint glyphs, dimension annotations and tool previews against the sketch's geometry: where
// glyphs go and how they stack, the lines, arrows and label of each dimension kind, the shape each
// tool previews through the cursor, and the scenes that show them on a real document.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/previews.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = sk::con;
using ui::premul;

using kovra::core::kPi;
using test::kXY;

// One sketch unit a pixel: sketch (x, y) lands on screen (512 + x, 512 − y).
SketchProjection pixel_exact() {
  // The diagonal matrix scales by 1/512 and the viewport is 1024 wide, so one unit spans 1024 / 2
  // / 512 = 1 pixel. The z column is zero and w stays 1, so no point lands behind the eye. Tests
  // that need hidden points replace view_proj and keep the rest.
  SketchProjection p;
  p.view_proj = Mat4{1.0f / 512, 0, 0, 0, 0, 1.0f / 512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  p.viewport = ViewportRect{0, 0, 1024, 1024};
  p.plane = kXY;
  return p;
}
// Expected screen positions are written in sketch units. Because y is flipped, adding 14 to y here
// means 14 pixels higher on the screen, which lets the tables below write a glyph's offset as
// plain additions.
ScreenPos at(double x, double y) {
  return {static_cast<float>(512 + x), static_cast<float>(512 - y)};
}

SkId point(sk::SketchData& d, Vec2 p) {
  return *sk::sketch_add_point(d, p);
}
SkId line(sk::SketchData& d, Vec2 a, Vec2 b) {
  return sk::sketch_add_line_points(d, a, b)->line;
}
// Appends straight to the list without a solve, so the geometry stays exactly where the test put
// it. The order of the calls also fixes the constraint indices that the glyph, selection and
// failure checks refer to.
void add(sk::SketchData& d, sk::SkConstraint c) {
  d.constraints.push_back(sk::SkCon{std::move(c), std::nullopt, false});
}

// Declared ahead of their definitions because the border and fill test below already uses them.
std::vector<ImU32> colours_drawn(const std::function<void(ImDrawList&)>& draw);
bool has(const std::vector<ImU32>& colours, ImU32 c);

// An expected placement: the index of the constraint in the sketch's list, the glyph's centre on
// screen, and the number its icon must carry in `painted`.
struct Glyph {
  std::size_t constraint;
  ScreenPos centre;
  std::uint8_t kind;
};

TEST(SketchGlyphs, PlacementTable) {
  struct Case {
    const char* name;
    std::function<void(sk::SketchData&)> build;
    std::vector<Glyph> glyphs;
  };
  // The numbers follow one pattern: the first glyph at an anchor sits 14 right and 14 up of it,
  // and each further one moves another 18 to the right. Offsets of 14, 32 and 50 are therefore
  // slots 0, 1 and 2 of a stack.
  const Case cases[] = {
      {"horizontal line: beside its middle",
       [](sk::SketchData& d) {
         add(d, con::Horizontal{line(d, {0, 0}, {20, 0})});
       },
       {{0, at(10 + 14, 14), 17}}},
      {"fix then coincident on one point: stacked to the right",
       [](sk::SketchData& d) {
         // Both constraints anchor at p (5, 5). The coincident comes second in the list, so it
         // takes slot 1 at 14 + 18 = 32. Its other point q at (40, 40) is free but is not chosen.
         const SkId p = point(d, {5, 5});
         const SkId q = point(d, {40, 40});
         add(d, con::Fix{p});
         add(d, con::Coincident{p, q});
       },
       {{0, at(5 + 14, 5 + 14), 14}, {1, at(5 + 32, 5 + 14), 9}}},
      {"parallel goes to the quieter line",
       [](sk::SketchData& d) {
         // Horizontal and Fix already fill two slots at the middle of a, (10, 0). The parallel
         // could anchor on either line and goes to the middle of b, (10, 35), where nothing is
         // stacked yet.
         const SkId a = line(d, {0, 0}, {20, 0});
         const SkId b = line(d, {0, 30}, {20, 40});
         add(d, con::Horizontal{a});
         add(d, con::Fix{a});
         add(d, con::Parallel{a, b});
       },
       {{0, at(24, 14), 17}, {1, at(42, 14), 14}, {2, at(10 + 14, 35 + 14), 15}}},
      {"line end and origin: at the end",
       [](sk::SketchData& d) {
         // The origin appears once as the first operand and once as the second. In both orders the
         // glyph goes to the line's end point, (3, 4) and then (20, 0), and not to the origin.
         const auto l = sk::sketch_add_line_points(d, {3, 4}, {20, 0});
         add(d, con::Coincident{sk::kOriginId, l->start});
         add(d, con::Coincident{l->end, sk::kOriginId});
       },
       {{0, at(3 + 14, 4 + 14), 9}, {1, at(20 + 14, 14), 9}}},
      {"point on a circle",
       [](sk::SketchData& d) {
         // The second operand is a curve and not a point, which changes the picture from 9 to 10.
         // The glyph still anchors at the point, (10, 0).
         const SkId c = sk::sketch_add_circle(d, {0, 0}, 10)->circle;
         add(d, con::Coincident{point(d, {10, 0}), c});
       },
       {{0, at(10 + 14, 14), 10}}},
      {"horizontal points: midway, none with a line",
       [](sk::SketchData& d) {
         // The end (10, 10) and p (30, 4) have their midpoint at (20, 7). The second constraint
         // names the line itself, which has no point position to take a midpoint from, so one
         // glyph is expected for two constraints.
         const auto l = sk::sketch_add_line_points(d, {0, 0}, {10, 10});
         const SkId p = point(d, {30, 4});
         add(d, con::HorizontalPoints{p, l->end});
         add(d, con::HorizontalPoints{p, l->line});
       },
       {{0, at(20 + 14, 7 + 14), 17}}},
      {"two spots 2 points apart are one",
       [](sk::SketchData& d) {
         // The middles are (10, 0) and (12, 0). The second glyph counts as stacked on the first
         // and takes slot 1, but measures it from its own anchor: 12 + 32 = 44, not 10 + 32.
         add(d, con::Horizontal{line(d, {0, 0}, {20, 0})});
         add(d, con::Horizontal{line(d, {2, 0}, {22, 0})});
       },
       {{0, at(24, 14), 17}, {1, at(12 + 32, 14), 17}}},
      {"arc with coincident ends: at its start",
       [](sk::SketchData& d) {
         // Start and end are both (0, 8), so the arc has no distinct middle to anchor at, and the
         // start is used instead.
         const auto arc = sk::sketch_add_center_arc(d, {0, 0}, {0, 8}, {0, 8});
         add(d, con::Fix{arc->arc});
       },
       {{0, at(0 + 14, 8 + 14), 14}}},
      {"dimensions get none",
       [](sk::SketchData& d) {
         add(d, con::Length{line(d, {0, 0}, {9, 0}), 9.0});
       },
       {}},
  };
  for (const Case& c : cases) {
    SketchSession s;
    c.build(s.data);
    const std::vector<GlyphPlacement> got = place_constraint_glyphs(s, pixel_exact());
    // Fatal on a mismatch, because the loop below indexes the expected list with the positions of
    // the actual one.
    ASSERT_EQ(got.size(), c.glyphs.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].constraint, c.glyphs[i].constraint) << c.name;
      EXPECT_NEAR(got[i].centre[0], c.glyphs[i].centre[0], 1e-3f) << c.name << " glyph " << i;
      EXPECT_NEAR(got[i].centre[1], c.glyphs[i].centre[1], 1e-3f) << c.name << " glyph " << i;
      EXPECT_EQ(static_cast<int>(got[i].icon.painted), c.glyphs[i].kind) << c.name;
      // Built-in glyphs are identified by their `painted` number alone. The id is filled for names
      // without a picture, as the next test shows with an unknown one.
      EXPECT_TRUE(got[i].icon.id.empty()) << c.name;
    }
  }
}

TEST(SketchGlyphs, NoGlyphWhereEveryAnchorIsBehindTheEye) {
  // w = x: everything at x ≤ 0 lies behind.
  SketchProjection behind = pixel_exact();
  // Read by columns, the first puts x into w and the second puts y into clip x. A point at x = −10
  // gets w = −10 and cannot be projected, while one at x = 15 gets w = 15 and can.
  behind.view_proj = Mat4{0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  SketchSession s;
  const SkId a = line(s.data, {-10, 0}, {-5, 0});
  const SkId b = line(s.data, {10, 0}, {20, 0});
  add(s.data, con::Horizontal{a});
  add(s.data, con::Parallel{a, b});
  const std::vector<GlyphPlacement> got = place_constraint_glyphs(s, behind);
  // The horizontal has its anchor on the hidden line alone and disappears. The parallel has a
  // second line to fall back on. The survivor keeps index 1, so indices refer to the constraint
  // list and not to the glyphs placed.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].constraint, 1u); // the parallel, at the line that can be seen
  EXPECT_EQ(glyph_icon_kind("c_symmetric"), 21);
  // An unknown name yields the marker value 255 from the lookup, but the icon built from it gets
  // picture 33 and keeps the name in its id.
  EXPECT_EQ(glyph_icon_kind("c_unknown"), 255);
  EXPECT_EQ(static_cast<int>(glyph_icon("c_unknown").painted), 33);
  EXPECT_EQ(glyph_icon("c_unknown").id, "c_unknown");
}

// Selection decides the fill, while the border is chosen by priority: failed wins over selected or
// hovered, and grey is left for a constraint in none of these states.
TEST(SketchGlyphs, BorderAndFillByState) {
  constexpr ImU32 kSelectedFill = premul(220, 232, 246, 255), kPlainFill = premul(232, 232, 232, 232);
  constexpr ImU32 kBlue = premul(61, 155, 255, 255), kRed = premul(192, 42, 34, 255);
  constexpr ImU32 kGrey = premul(160, 160, 160, 255);
  struct Case {
    const char* name;
    bool selected, hovered, failed;
    ImU32 fill, border;
  };
  const Case cases[] = {
      {"plain", false, false, false, kPlainFill, kGrey},
      {"hovered", false, true, false, kPlainFill, kBlue},
      {"selected", true, false, false, kSelectedFill, kBlue},
      {"selected and failed", true, false, true, kSelectedFill, kRed},
  };
  for (const Case& c : cases) {
    // A fresh session for each case, with one constraint at index 0. The selection and hover
    // references name it in their last field, and the conflict list holds the bare index.
    SketchSession s;
    add(s.data, con::Horizontal{line(s.data, {0, 0}, {20, 0})});
    if (c.selected)
      s.selection = {SketchItemRef{1, 0, 0}};
    if (c.hovered)
      s.hover = SketchItemRef{1, 0, 0};
    if (c.failed)
      s.solve.conflicting = {0};
    const std::vector<ImU32> drawn =
        colours_drawn([&](ImDrawList& dl) { draw_constraint_glyphs(dl, s, pixel_exact()); });
    EXPECT_TRUE(has(drawn, c.fill)) << c.name;
    EXPECT_TRUE(has(drawn, c.border)) << c.name;
    // Checking that the other two border colours are absent proves that one state wins, and that
    // borders are not drawn over one another.
    for (const ImU32 other : {kGrey, kBlue, kRed}) {
      if (other != c.border) {
        EXPECT_FALSE(has(drawn, other)) << c.name;
      }
    }
  }
}

// The end points are compared in order, so a segment drawn from B to A fails even though it would
// look the same on screen.
void expect_segment(const std::array<Vec2, 2>& got, Vec2 a, Vec2 b, const char* what) {
  EXPECT_NEAR(got[0].x, a.x, 1e-9) << what;
  EXPECT_NEAR(got[0].y, a.y, 1e-9) << what;
  EXPECT_NEAR(got[1].x, b.x, 1e-9) << what;
  EXPECT_NEAR(got[1].y, b.y, 1e-9) << what;
}

TEST(SketchDimensions, AlignedLengthWithAndWithoutALabel) {
  SketchSession s;
  const SkId l = line(s.data, {0, 0}, {100, 0});
  const sk::SkConstraint length = con::Length{l, 100.0};
  // At a pixel size of 0.5 the default offset is 13 units, the gaps 2.
  const auto g = dimension_geometry(s, length, std::nullopt, "100", 0.5);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->segments.size(), 3u);
  expect_segment(g->segments[0], {0, 2}, {0, 15}, "extension at A");
  expect_segment(g->segments[1], {100, 2}, {100, 15}, "extension at B");
  expect_segment(g->segments[2], {0, 13}, {100, 13}, "dimension line");
  ASSERT_EQ(g->arrows.size(), 2u);
  // Arrow directions point outwards, away from the middle of the dimension: −x at A and +x at B.
  EXPECT_EQ(g->arrows[0], std::make_pair(Vec2{0, 13}, Vec2{-1, 0}));
  EXPECT_EQ(g->arrows[1], std::make_pair(Vec2{100, 13}, Vec2{1, 0}));
  EXPECT_EQ(g->label_pos, (Vec2{50, 13}));
  EXPECT_EQ(g->label, "100");

  // The label's height sets the dimension line to y = −40, so the extensions turn downwards and
  // end 4 past it at −44. Its x of 150 lies outside 0 to 100, which adds a fourth segment from the
  // nearer end at 100 to the label.
  const auto dragged = dimension_geometry(s, length, Vec2{150, -40}, "100", 1.0);
  ASSERT_TRUE(dragged);
  ASSERT_EQ(dragged->segments.size(), 4u);
  expect_segment(dragged->segments[0], {0, -4}, {0, -44}, "extension at A");
  expect_segment(dragged->segments[1], {100, -4}, {100, -44}, "extension at B");
  expect_segment(dragged->segments[3], {100, -40}, {150, -40}, "to the label");
  EXPECT_EQ(dragged->label_pos, (Vec2{150, -40}));
}

TEST(SketchDimensions, KindsThatMakeNoAnnotation) {
  SketchSession s;
  const auto l = sk::sketch_add_line_points(s.data, {0, 0}, {10, 0});
  const SkId on_line = point(s.data, {5, 0});
  const SkId parallel = line(s.data, {0, 5}, {10, 5});
  // Each of these three has no direction to draw along: a point lying on its line is at distance
  // 0, parallel lines have no vertex, and the two points coincide. An empty result is expected,
  // not a degenerate shape.
  EXPECT_FALSE(dimension_geometry(s, con::Distance{on_line, l->line, 0.0}, std::nullopt, "0", 1.0));
  EXPECT_FALSE(dimension_geometry(s, con::Angle{l->line, parallel, 0.0}, std::nullopt, "0", 1.0));
  EXPECT_FALSE(aligned_dimension_geometry(std::nullopt, {3, 3}, {3, 3}, 1.0));
  // Off the line: from the point to its foot.
  const SkId off = point(s.data, {5, 8});
  // The default offset of 26 is applied along +x from the point's own x, so the dimension line
  // stands at 5 + 26 = 31.
  const auto d = dimension_geometry(s, con::Distance{off, l->line, 8.0}, std::nullopt, "8", 1.0);
  ASSERT_TRUE(d);
  // A = (5, 8) to its foot B = (5, 0) runs along −y, so the normal (−m.y, m.x) is +x.
  expect_segment(d->segments[2], {31, 8}, {31, 0}, "dimension line");
}

TEST(SketchDimensions, RadiusDiameterAndAxisDistances) {
  SketchSession s;
  const SkId circle = sk::sketch_add_circle(s.data, {0, 0}, 12.5)->circle;
  // The cosine and sine of 45°, the direction in which radius and diameter are drawn when no label
  // position is given.
  const double k = 0.7071067811865476;
  const auto r = dimension_geometry(s, con::Radius{circle, 12.5}, std::nullopt, "R12.5", 1.0);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->label_pos.x, 30.5 * k, 1e-12); // 18 beyond the rim at 45°
  EXPECT_NEAR(r->label_pos.y, 30.5 * k, 1e-12);
  ASSERT_EQ(r->segments.size(), 2u); // the radius and the leader
  expect_segment(r->segments[1], {12.5 * k, 12.5 * k}, {30.5 * k, 30.5 * k}, "leader");
  EXPECT_FALSE(r->diameter);
  const auto dm = dimension_geometry(s, con::Diameter{circle, 25.0}, std::nullopt, "25", 1.0);
  ASSERT_TRUE(dm);
  EXPECT_TRUE(dm->diameter);
  // A diameter runs from rim to rim through the centre, where a radius starts at the centre.
  expect_segment(dm->segments[0], {-12.5 * k, -12.5 * k}, {12.5 * k, 12.5 * k}, "diameter");
  // The estimated width is 6.6 a character plus 10 of padding, and the diameter flag adds another
  // 12. "R12.5" has five characters, giving 5 × 6.6 + 10 = 43.
  EXPECT_FLOAT_EQ(dimension_label_width("25", true) - dimension_label_width("25", false), 12.0f);
  EXPECT_FLOAT_EQ(dimension_label_width("R12.5", false), 5 * 6.6f + 10);

  // Horizontal distance between (0, 0) and (30, 10): the line 26 above the higher point; the
  // label dragged to the left of both adds a segment from A's foot.
  const SkId a = point(s.data, {0, 0}), b = point(s.data, {30, 10});
  const auto h = dimension_geometry(s, con::HDistance{a, b, 30.0}, std::nullopt, "30", 1.0);
  ASSERT_TRUE(h);
  // The higher point is at y = 10, so the line lies at 10 + 26 = 36 and both extensions end at 40.
  // They start 4 above their own points, at 4 and at 14.
  expect_segment(h->segments[0], {0, 4}, {0, 40}, "extension at A");
  expect_segment(h->segments[1], {30, 14}, {30, 40}, "extension at B");
  expect_segment(h->segments[2], {0, 36}, {30, 36}, "dimension line");
  EXPECT_EQ(h->arrows[0].second, (Vec2{-1, 0}));
  EXPECT_EQ(h->arrows[1].second, (Vec2{1, 0}));
  const auto left = dimension_geometry(s, con::HDistance{a, b, 30.0}, Vec2{-20, 5}, "30", 1.0);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->segments.size(), 4u);
  expect_segment(left->segments[3], {0, 5}, {-20, 5}, "to the label");
  // The label puts the line at y = 5, between the two points. A at y = 0 reaches up to it, while B
  // at y = 10 must reach down: from 10 − 4 = 6 to 5 − 4 = 1.
  expect_segment(left->segments[1], {30, 6}, {30, 1}, "extension at B, downwards");
}

TEST(SketchDimensions, AngleArcAroundTheVertex) {
  // This is a global that outlives a single test, so it is set before any arc is sampled and the
  // result does not depend on which test ran earlier.
  sketch_pixel_size = 0.0;
  SketchSession s;
  // Two lines meeting at (5, 5) from the right and from above, drawn away from the vertex.
  const SkId a = line(s.data, {5, 5}, {35, 5}), b = line(s.data, {5, 5}, {5, 15});
  const auto g = dimension_geometry(s, con::Angle{a, b, 90.0}, std::nullopt, "90 deg", 1.0);
  ASSERT_TRUE(g && g->arc);
  // The radius: half the shorter line (5) is less than 20 pixels.
  for (const Vec2& p : *g->arc)
    EXPECT_NEAR(sk::length(p - Vec2{5, 5}), 20.0, 1e-9);
  // The arc runs counter-clockwise from the first line to the second, from (25, 5) to (5, 25), a
  // quarter turn of radius 20 about (5, 5).
  EXPECT_NEAR(g->arc->front().x, 25, 1e-9);
  EXPECT_NEAR(g->arc->back().y, 25, 1e-9);
  ASSERT_EQ(g->arrows.size(), 2u);
  // The bound of 0.99 accepts a direction up to about 8° off the exact tangent.
  EXPECT_LT(g->arrows[0].second.y, -0.99); // backwards along the arc at its start
  EXPECT_LT(g->arrows[1].second.x, -0.99); // forwards at its end
  // The label sits on the bisector at 45°, 10 beyond the arc: a distance of 20 + 10 = 30 from the
  // vertex.
  const double k = 30.0 * 0.7071067811865476;
  EXPECT_NEAR(g->label_pos.x, 5 + k, 1e-9);
  EXPECT_NEAR(g->label_pos.y, 5 + k, 1e-9);
}

TEST(SketchDimensions, LabelTexts) {
  struct Case {
    const char* name;
    std::string expr; // the named dimension's expression; empty: a number
    bool driven;
    doc::Unit unit;
    std::string label;
  };
  // The value is shown in the document's unit. An expression that is just a number in that unit is
  // shown plainly, while other expressions get "fx: ". Driven dimensions put parentheses around
  // the whole text, prefix included.
  const Case cases[] = {
      {"number", "", false, doc::Unit::mm, "20"},
      {"driven", "", true, doc::Unit::mm, "(20)"},
      {"named plain value", "20 mm", false, doc::Unit::mm, "20"},
      {"named formula", "width / 2", false, doc::Unit::mm, "fx: 20"},
      {"another unit", "2 cm", false, doc::Unit::mm, "fx: 20"},
      {"the document's unit", "2 cm", false, doc::Unit::cm, "2"},
      {"driven formula", "w*2", true, doc::Unit::mm, "(fx: 20)"},
  };
  for (const Case& c : cases) {
    SketchSession s;
    s.doc_unit = c.unit;
    const SkId l = line(s.data, {0, 0}, {20, 0});
    // With an expression the constraint holds the name "d1" instead of a number. Neither `width`
    // nor `w` is defined in this session, yet the label must read 20, which is the length of the
    // line drawn.
    sk::Val v = 20.0;
    if (!c.expr.empty()) {
      s.dims.push_back(sk::SketchDim{"d1", sk::kUnitMm, c.expr});
      v = std::string("d1");
    }
    s.data.constraints.push_back(sk::SkCon{con::Length{l, v}, std::nullopt, c.driven});
    const auto g = dimension_display(s, 0, 1.0);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->label, c.label) << c.name;
  }
  SketchSession s;
  // The new session has no constraints, so index 0 is out of range and must give an empty result.
  EXPECT_FALSE(dimension_display(s, 0, 1.0));
  // Radii with their letter, angles with their unit, in a centimetre document.
  s.doc_unit = doc::Unit::cm;
  const SkId circle = sk::sketch_add_circle(s.data, {0, 0}, 12.5)->circle;
  const SkId a = line(s.data, {0, 0}, {10, 0}), b = line(s.data, {0, 0}, {0, 10});
  add(s.data, con::Radius{circle, 12.5});
  add(s.data, con::Angle{a, b, 90.0});
  // The radius is stored in millimetres, so 12.5 becomes 1.25 in a centimetre document. The angle
  // is not affected by the length unit.
  EXPECT_EQ(dimension_display(s, 0, 1.0)->label, "R1.25");
  EXPECT_EQ(dimension_display(s, 1, 1.0)->label, "90 deg");
}

// What one drawing pass adds to a draw list: the colours of its vertices.
std::vector<ImU32> colours_drawn(const std::function<void(ImDrawList&)>& draw) {
  // ImGui's draw lists can be filled only during a frame, so the drawing runs inside a small
  // application that the fake driver steps once.
  platform::FakeFrameDriver driver;
  std::vector<ImU32> colours;
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // Counting starts at the current end of the buffer, so vertices that were already in the
    // foreground list are not attributed to the pass under test.
    const int before = dl->VtxBuffer.Size;
    draw(*dl);
    for (int i = before; i < dl->VtxBuffer.Size; ++i)
      colours.push_back(dl->VtxBuffer[i].col);
  });
  driver.frame(app);
  return colours;
}
bool has(const std::vector<ImU32>& colours, ImU32 c) {
  return std::ranges::find(colours, c) != colours.end();
}

TEST(SketchDimensions, ColoursAndLabelsThatCannotBeShown) {
  constexpr ImU32 kRed = premul(192, 42, 34, 255), kGrey = premul(112, 116, 122, 255);
  constexpr ImU32 kBox = premul(216, 216, 216, 216);
  SketchSession s;
  const SkId l = line(s.data, {10, 0}, {10, 50});
  // Built by hand because `add` sets the last field to false, and a driven dimension is what gives
  // the grey colour here.
  s.data.constraints.push_back(sk::SkCon{con::Length{l, 50.0}, std::nullopt, true});
  const auto driven = colours_drawn([&](ImDrawList& dl) { draw_dimensions(dl, s, pixel_exact(), 1.0); });
  EXPECT_TRUE(has(driven, kGrey));
  EXPECT_TRUE(has(driven, kBox));
  s.failed_marks = {0};
  const auto failed = colours_drawn([&](ImDrawList& dl) { draw_dimensions(dl, s, pixel_exact(), 1.0); });
  EXPECT_TRUE(has(failed, kRed));
  // Failure replaces the grey of a driven dimension instead of being drawn on top of it.
  EXPECT_FALSE(has(failed, kGrey));
  // The dimension being edited leaves its label to the editor.
  s.dim_editor = DimEditorRequest{"50", 0, false};
  EXPECT_FALSE(has(colours_drawn([&](ImDrawList& dl) { draw_dimensions(dl, s, pixel_exact(), 1.0); }), kBox));
  // w = x: the label at x = −5 is behind the eye, the line at x = 10 is not.
  SketchProjection behind = pixel_exact();
  behind.view_proj = Mat4{0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Hand-made geometry places the segment and the label on opposite sides of the eye. The label
  // must be dropped on its own, without taking the visible segment with it.
  DimensionGeometry g;
  g.segments.push_back({Vec2{10, 0}, Vec2{10, 5}});
  g.label = "5";
  g.label_pos = {-5, 0};
  const auto drawn = colours_drawn([&](ImDrawList& dl) { draw_dimension(dl, behind, g, 1.0, kRed, true); });
  EXPECT_TRUE(has(drawn, kRed));
  EXPECT_FALSE(has(drawn, kBox));
}

// Fills in the tool's state as if the clicks had already been made, each a free snap tied to no
// entity and no axis. No click handling runs, so the sketch data stays empty unless the test adds
// to it.
SketchSession with_tool(SketchToolKind kind, std::vector<Vec2> clicks) {
  SketchSession s;
  s.tool.kind = kind;
  for (const Vec2& p : clicks)
    s.tool.points.push_back(SketchSnap{SnapKind::free, 0, p, AxisHint::none});
  return s;
}

TEST(SketchPreviews, ShapesThroughTheCursor) {
  sketch_pixel_size = 0.0; // 72 segments a turn
  EXPECT_TRUE(sketch_tool_preview(with_tool(SketchToolKind::Line, {}), {5, 5}).empty());
  const auto line1 = sketch_tool_preview(with_tool(SketchToolKind::Line, {{1, 1}}), {5, 5});
  ASSERT_EQ(line1.size(), 1u);
  EXPECT_EQ(line1[0], (std::vector<Vec2>{{1, 1}, {5, 5}}));
  SketchSession chain = with_tool(SketchToolKind::Line, {{1, 1}});
  const auto chained = sk::sketch_add_line_points(chain.data, {1, 1}, {7, 2});
  chain.tool.chain_active = true;
  // While a chain is active the preview starts at the chain's end point as stored in the sketch,
  // (7, 2), and not at the recorded click (1, 1).
  chain.tool.chain_end = chained->end;
  EXPECT_EQ(sketch_tool_preview(chain, {5, 5})[0], (std::vector<Vec2>{{7, 2}, {5, 5}}));

  // Two equal clicks define no edge, so there is no direction in which to raise a rectangle.
  EXPECT_TRUE(sketch_tool_preview(with_tool(SketchToolKind::Rect3, {{2, 2}, {2, 2}}), {5, 5}).empty());
  // Only the cursor's distance from the first edge counts: (4, 3) gives a height of 3, and its
  // position along the edge is ignored. The outline repeats its first corner to close.
  const auto rect3 = sketch_tool_preview(with_tool(SketchToolKind::Rect3, {{0, 0}, {10, 0}}), {4, 3});
  ASSERT_EQ(rect3.size(), 1u);
  EXPECT_EQ(rect3[0], (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 3}, {0, 3}, {0, 0}}));
  // No circle passes through three points on a line, so the preview falls back to the segment
  // between the two clicks.
  const auto collinear = sketch_tool_preview(with_tool(SketchToolKind::Circle3, {{0, 0}, {5, 0}}), {9, 0});
  ASSERT_EQ(collinear.size(), 1u);
  EXPECT_EQ(collinear[0], (std::vector<Vec2>{{0, 0}, {5, 0}}));
  const auto centre_rect = sketch_tool_preview(with_tool(SketchToolKind::RectCenter, {{0, 0}}), {4, 3});
  ASSERT_EQ(centre_rect.size(), 2u);
  // The second shape is the diagonal: the cursor's corner mirrored through the clicked centre,
  // joined to the cursor.
  EXPECT_EQ(centre_rect[1], (std::vector<Vec2>{{-4, -3}, {4, 3}}));

  // Just clockwise of the start: almost a full turn counter-clockwise.
  const auto arc = sketch_tool_preview(with_tool(SketchToolKind::ArcCenter, {{0, 0}, {10, 0}}),
                                       {10 * std::cos(-0.01), 10 * std::sin(-0.01)});
  ASSERT_EQ(arc.size(), 3u);
  // The sweep is 2π − 0.01, which needs all 72 steps of a turn, so 73 points. Point 36 is halfway,
  // at π − 0.005, where x is about −9.9999. A short clockwise arc would instead stay near x = 10.
  EXPECT_EQ(arc[0].size(), 73u);
  EXPECT_NEAR(std::atan2(arc[0].back().y, arc[0].back().x), -0.01, 1e-9);
  EXPECT_GT(arc[0][36].x, -10.001); // through the far side
  EXPECT_LT(arc[0][36].x, -9.99);

  SketchSession polygon = with_tool(SketchToolKind::Polygon, {{0, 0}});
  // The side count is held between 3 and 64. Two sides become a triangle of 4 points with the
  // closing one, and 100 become 64 sides with 65 points. The first corner follows the cursor.
  polygon.tool.polygon_sides = 2;
  const auto triangle = sketch_tool_preview(polygon, {4, 0});
  ASSERT_EQ(triangle.size(), 1u);
  EXPECT_EQ(triangle[0].size(), 4u);
  EXPECT_EQ(triangle[0][0], (Vec2{4, 0}));
  polygon.tool.polygon_sides = 100;
  EXPECT_EQ(sketch_tool_preview(polygon, {4, 0})[0].size(), 65u);

  // Arc through three points: from the first click to the second through the cursor.
  const auto arc3 = sketch_tool_preview(with_tool(SketchToolKind::Arc3, {{1, 0}, {-1, 0}}), {0, -1});
  ASSERT_EQ(arc3.size(), 1u);
  EXPECT_NEAR(arc3[0].front().x, 1, 1e-12);
  EXPECT_NEAR(arc3[0].back().x, -1, 1e-12);
  // The middle sample at (0, −1) shows that the arc takes the lower half through the cursor. Both
  // halves share the same end points, so checking those alone would not tell them apart.
  EXPECT_NEAR(arc3[0][arc3[0].size() / 2].y, -1, 1e-12);

  const auto slot = sketch_tool_preview(with_tool(SketchToolKind::Slot, {{0, 0}, {10, 0}}), {5, 2});
  ASSERT_EQ(slot.size(), 1u);
  // The distance is taken to the nearest part of the centre line: to (0, 0) left of it, to (10, 0)
  // right of it, and vertically in between. This checks the round ends and the straight sides with
  // one rule.
  for (const Vec2& p : slot[0]) {
    const double d = p.x < 0 ? sk::length(p) : p.x > 10 ? sk::length(p - Vec2{10, 0}) : std::abs(p.y);
    EXPECT_NEAR(d, 2.0, 1e-9); // everywhere half the width from the centre line
  }
  // The sketch is empty, so there is nothing at the click for the arc to be tangent to.
  EXPECT_TRUE(sketch_tool_preview(with_tool(SketchToolKind::ArcTangent, {{0, 0}}), {5, 5}).empty());
}

TEST(SketchPreviews, MarkersChipsDimensionAndBox) {
  constexpr ImU32 kMarker = premul(61, 155, 255, 255);
  SketchSession s = with_tool(SketchToolKind::Line, {});
  s.tool.hover_point = SketchSnap{SnapKind::point, 0, {0, 0}, AxisHint::horizontal};
  // One snap can carry two hints: it lies on a point and is also level with the previous click.
  // The point's chip comes first.
  EXPECT_EQ(sketch_snap_chips(s.tool.hover_point),
            (std::vector<std::string_view>{"c_coincident", "c_horizontal"}));
  EXPECT_TRUE(
      has(colours_drawn([&](ImDrawList& dl) { draw_tool_feedback(dl, s, pixel_exact(), 1.0, std::nullopt); }),
          kMarker));
  // The hover point is left in place, so the change of tool alone must remove the marker.
  s.tool.kind = SketchToolKind::Select;
  EXPECT_FALSE(
      has(colours_drawn([&](ImDrawList& dl) { draw_tool_feedback(dl, s, pixel_exact(), 1.0, std::nullopt); }),
          kMarker));

  // The dimension tool with a picked line: its length at the cursor, in blue.
  SketchSession dim = with_tool(SketchToolKind::Dimension, {});
  dim.tool.picks = {line(dim.data, {0, 0}, {30, 0})};
  dim.tool.hover_point = SketchSnap{SnapKind::free, 0, {15, 20}, AxisHint::none};
  const auto dimension =
      colours_drawn([&](ImDrawList& dl) { draw_tool_feedback(dl, dim, pixel_exact(), 1.0, std::nullopt); });
  EXPECT_TRUE(has(dimension, kMarker));
  EXPECT_TRUE(has(dimension, premul(216, 216, 216, 216)));
  // Two coincident points measure 0: nothing.
  SketchSession zero = with_tool(SketchToolKind::Dimension, {});
  // These are two separate points at one position. The snap is free, as in the case above, so the
  // absence of blue here also shows that the blue found there came from the dimension and not from
  // a cursor marker.
  zero.tool.picks = {point(zero.data, {3, 3}), point(zero.data, {3, 3})};
  zero.tool.hover_point = SketchSnap{SnapKind::free, 0, {15, 20}, AxisHint::none};
  EXPECT_FALSE(has(
      colours_drawn([&](ImDrawList& dl) { draw_tool_feedback(dl, zero, pixel_exact(), 1.0, std::nullopt); }),
      kMarker));

  // A box dragged to the left is the green crossing box, to the right the blue window box.
  SketchSession box = with_tool(SketchToolKind::Select, {});
  box.tool.drag = drag::BoxSelect{{300.0f, 300.0f}};
  const auto crossing = colours_drawn([&](ImDrawList& dl) {
    draw_tool_feedback(dl, box, pixel_exact(), 1.0, ScreenPos{200, 350});
  });
  EXPECT_TRUE(has(crossing, premul(42, 160, 74, 255)));
  // The fill has the border's colour scaled to an alpha of 31: 160 × 31 / 255 is about 19, and 42
  // and 74 become 5 and 9.
  EXPECT_TRUE(has(crossing, premul(5, 19, 9, 31)));
  const auto window = colours_drawn([&](ImDrawList& dl) {
    draw_tool_feedback(dl, box, pixel_exact(), 1.0, ScreenPos{400, 350});
  });
  EXPECT_TRUE(has(window, premul(61, 155, 255, 255)));
  EXPECT_TRUE(has(window, premul(7, 19, 31, 31)));
}

// Vertices of one colour drawn, with their bounds.
struct Drawn {
  // The bounds start inverted so that the first matching vertex sets them. If none matches they
  // stay at ±1e9, and a position check then fails instead of passing by accident.
  int count = 0;
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
};
Drawn drawn_of(const std::function<void(ImDrawList&)>& draw, ImU32 colour) {
  platform::FakeFrameDriver driver;
  Drawn d;
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const int before = dl->VtxBuffer.Size;
    draw(*dl);
    for (int i = before; i < dl->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = dl->VtxBuffer[i];
      if (v.col != colour)
        continue;
      ++d.count;
      d.min_x = std::min(d.min_x, v.pos.x), d.max_x = std::max(d.max_x, v.pos.x);
      d.min_y = std::min(d.min_y, v.pos.y), d.max_y = std::max(d.max_y, v.pos.y);
    }
  });
  driver.frame(app);
  return d;
}

TEST(SketchPreviews, ChipsStepRightAndConstructionDashesOnlyThePreview) {
  // On a point near the horizontal through the previous click: two chips from 12 to 46 points
  // right of the cursor and 10 to 26 below it.
  SketchSession s = with_tool(SketchToolKind::Line, {{-50, 0}});
  s.tool.hover_point = SketchSnap{SnapKind::point, 0, {20, 0}, AxisHint::horizontal};
  const auto feedback = [&](ImDrawList& dl) { draw_tool_feedback(dl, s, pixel_exact(), 1.0, std::nullopt); };
  // The cursor is at (532, 512) on screen, so the chips should span x from 544 to 578 and y from
  // 522 to 538. The height is that of one chip, which shows they stand side by side. The tolerance
  // leaves room for the width of the drawn edges.
  const Drawn chips = drawn_of(feedback, premul(154, 154, 154, 255));
  const ScreenPos cursor = at(20, 0);
  EXPECT_NEAR(chips.min_x, cursor[0] + 12, 1.5f);
  EXPECT_NEAR(chips.max_x, cursor[0] + 46, 1.5f);
  EXPECT_NEAR(chips.min_y, cursor[1] + 10, 1.5f);
  EXPECT_NEAR(chips.max_y, cursor[1] + 26, 1.5f);

  // A rectangle of 320 points round: one line solid, many dashes in construction mode.
  constexpr ImU32 kBlue = premul(31, 111, 197, 255);
  SketchSession rect = with_tool(SketchToolKind::Rect2, {{0, 0}});
  rect.tool.hover_point = SketchSnap{SnapKind::free, 0, {100, 60}, AxisHint::none};
  const auto draw_rect = [&](ImDrawList& dl) {
    draw_tool_feedback(dl, rect, pixel_exact(), 1.0, std::nullopt);
  };
  // The solid outline gives the count to compare with. Each dash brings its own vertices, so
  // dashing shows up as a much larger count of the same colour.
  const int solid = drawn_of(draw_rect, kBlue).count;
  rect.display.construction = true;
  EXPECT_GT(drawn_of(draw_rect, kBlue).count, solid + 100);
  // Without the cursor only the clicked point is drawn, the same disc either way.
  rect.tool.hover_point = SketchSnap{};
  // The construction flag is still on from the check above, so this count has to be taken before
  // it is switched off.
  const int disc_construction = drawn_of(draw_rect, kBlue).count;
  rect.display.construction = false;
  EXPECT_EQ(drawn_of(draw_rect, kBlue).count, disc_construction);
  // Without this, the equality above would also hold if nothing at all were drawn.
  EXPECT_GT(disc_construction, 0);
}

// The scenes of constraints and dimensions on a real document.
class SketchScenesTest : public ::testing::Test {
protected:
  // Builds the app, starts it, loads the numbered demo scene and draws one frame, in that order,
  // so a test reads the session and viewport as they are after the scene has been shown.
  void open(std::uint8_t variant) {
    app = test::make_app(driver);
    test::start(driver, *app);
    sketch_demo_scene(*app, variant);
    ASSERT_TRUE(app->sketch_session);
    driver.frame(*app);
  }
  // Declared before `app` because members are destroyed in reverse order: the application goes
  // first, while the driver it was made with still exists.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(SketchScenesTest, ConstraintsSceneShowsItsGlyphsWithTheEqualOneSelected) {
  open(1);
  const SketchSession& s = *app->sketch_session;
  EXPECT_FALSE(app->status);
  // Uses the app's own camera and viewport, so the glyphs found are those placed in the view the
  // scene opens with.
  const auto proj = sketch_projection(app->view.camera, app->viewport, s.plane);
  std::vector<int> kinds;
  std::size_t equal = 0;
  for (const GlyphPlacement& g : place_constraint_glyphs(s, proj)) {
    kinds.push_back(static_cast<int>(g.icon.painted));
    // Picture 20 belongs to the equal constraint. Its index is remembered here to be matched with
    // the selection below, and the list of expected pictures makes sure it was found.
    if (g.icon.painted == static_cast<PaintedIcon>(20))
      equal = g.constraint;
  }
  for (const int k : {9, 13, 17, 18, 19, 20})
    EXPECT_NE(std::ranges::find(kinds, k), kinds.end()) << "no glyph of picture " << k;
  ASSERT_EQ(s.selection.size(), 1u);
  EXPECT_EQ(s.selection[0], (SketchItemRef{1, 0, equal}));
  EXPECT_TRUE(s.failed_marks.empty());
  EXPECT_EQ(s.undo.size(), 4u); // one step a constraint
}

TEST_F(SketchScenesTest, DimensionedRectangleIsFullyDetermined) {
  open(3);
  const SketchSession& s = *app->sketch_session;
  // The count of degrees of freedom means something only when it is known, so that is checked
  // before it is compared with 0.
  EXPECT_TRUE(s.solve.dof_known);
  EXPECT_EQ(s.solve.dof, 0);
  EXPECT_FALSE(s.dim_editor);
  std::vector<std::string> labels;
  // Constraints that are not dimensions return no geometry and are skipped, so the labels come out
  // in the order in which the two dimensions stand in the list.
  for (std::size_t j = 0; j < s.data.constraints.size(); ++j)
    if (const auto g = dimension_display(s, j, 0.1))
      labels.push_back(g->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"50", "30"}));
  for (const SkId id : {5u, 6u, 7u, 8u}) // the four sides
    EXPECT_EQ(sketch_entity_colour(sketch_failed_ids(s), s, id), premul(20, 20, 20, 255)) << id;
}

TEST_F(SketchScenesTest, RefusedVerticalIsReportedAndMarked) {
  open(4);
  const SketchSession& s = *app->sketch_session;
  // Fatal when empty, because the message is dereferenced on the next line.
  ASSERT_TRUE(s.message);
  // The interface text is Czech, and "Svisle" means "vertically". Matching this one word leaves
  // the rest of the sentence free to change.
  EXPECT_NE(s.message->find("Svisle"), std::string::npos) << *s.message;
  EXPECT_TRUE(s.message_is_error);
  EXPECT_FALSE(s.failed_marks.empty());
  // The refusal leaves the constraint tool active, and it is reported through the session's own
  // message while the app's status stays empty.
  EXPECT_EQ(s.tool.kind, SketchToolKind::ConstraintHorVer);
  EXPECT_FALSE(app->status);
}

} // namespace
} // namespace kovra::app::tools::sketch
