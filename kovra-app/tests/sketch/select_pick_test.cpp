// The Select tool's pick under the cursor on a sketch seen from above: labels over lines, glyphs
// over points (and points once glyphs are hidden), points before nearer curves, the origin left
// out, ties to the lower id, the exact size of a label's box and the box of a text.

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;

using test::kView;
using test::kXY;

OrbitCamera from_above() {
  OrbitCamera cam{Vec3f{0, 0, 0}, 0.0f, 0.0f, 100.0f, 0.5235988f};
  camera_look_along(cam, Vec3f{0, 0, -1});
  return cam;
}

class SelectPick : public ::testing::Test {
protected:
  SelectPick() : s(session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, kXY, {}, {}, {})) {}

  // A projection that fails is recorded and replaced by a default position, because gtest's ASSERT
  // macros need a function that returns void. The test then carries on, so the first failure it
  // reports is the one to read.
  ScreenPos screen(Vec2 p) const {
    const auto at = sketch_to_screen(camera_view_proj(cam, viewport_aspect(kView)), kView, kXY, p);
    EXPECT_TRUE(at);
    return at.value_or(ScreenPos{});
  }
  // Hands the picker the cursor twice, as a pixel and as the sketch point under it: the label and
  // glyph boxes tested below are measured in pixels, the reach to points and texts in sketch
  // millimetres.
  std::optional<SketchItemRef> pick_screen(ScreenPos at) const {
    const auto c = screen_to_sketch(cam, kView, kXY, at[0], at[1]);
    EXPECT_TRUE(c);
    return sketch_pick_at_cursor(s, cam, kView, at, c.value_or(Vec2{}), radius());
  }
  std::optional<SketchItemRef> pick(Vec2 p) const { return pick_screen(screen(p)); }
  // The pick radius in sketch millimetres at the view's centre.
  double radius() const { return sketch_pick_radius(cam, kView, kXY, 400, 300); }
  // Uses up three ids, the start, the end and then the line itself, and returns the last. 0 stands
  // for a failed add.
  SkId line(Vec2 a, Vec2 b) {
    const auto ids = sk::sketch_add_line_points(s.data, a, b);
    EXPECT_TRUE(ids);
    return ids ? ids->line : 0;
  }
  SkId point(Vec2 p) {
    const auto id = sk::sketch_add_point(s.data, p);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  // Writes the label position and the value straight into the stored constraint. c must be of a
  // kind that carries a value, as Length and Diameter do, since the pointer from
  // sk_constraint_value is written through. The returned index is what constraint() expects.
  std::size_t dimension(sk::SkConstraint c, Vec2 label, double value) {
    const auto index = sk::sketch_add_constraint(s.data, c);
    EXPECT_TRUE(index);
    s.data.constraints[*index].label = label;
    *sk::sk_constraint_value(s.data.constraints[*index].constraint) = value;
    return *index;
  }

  OrbitCamera cam = from_above();
  SketchSession s;
};

// The first field tells the kinds apart: 0 is an entity, named by the id in the second field; 1 is
// a constraint and 2 a text, both named by the index in the third.
SketchItemRef entity(SkId id) {
  return SketchItemRef{0, id, 0};
}
SketchItemRef constraint(std::size_t i) {
  return SketchItemRef{1, 0, i};
}

TEST_F(SelectPick, ALabelOverALineWinsUntilDimensionsAreHidden) {
  const SkId l = line({-20, 0}, {20, 0});
  // The label sits exactly on the line, so the cursor is at no distance from either and the label
  // has to win by rank.
  const std::size_t d = dimension(con::Length{l, {}}, {0, 0}, 40);
  EXPECT_EQ(pick({0, 0}), constraint(d));
  s.display.show_dimensions = false;
  EXPECT_EQ(pick({0, 0}), entity(l));
}

TEST_F(SelectPick, AGlyphOverAPointWinsWhileGlyphsAreShown) {
  const SkId l = line({-20, -10}, {20, -10});
  ASSERT_TRUE(sk::sketch_add_constraint(s.data, con::Horizontal{l}));
  // The glyph must be placed with the same camera and view as the pick. Its centre is then mapped
  // back to the sketch, so that the new point lies right under it and only rank can decide.
  const std::vector<GlyphPlacement> glyphs = place_constraint_glyphs(s, sketch_projection(cam, kView, kXY));
  ASSERT_EQ(glyphs.size(), 1u);
  const auto under = screen_to_sketch(cam, kView, kXY, glyphs[0].centre[0], glyphs[0].centre[1]);
  ASSERT_TRUE(under);
  const SkId p = point(*under);
  EXPECT_EQ(pick_screen(glyphs[0].centre), constraint(0));
  // Within 8 pixels of its centre in x and y, not beyond.
  EXPECT_EQ(pick_screen({glyphs[0].centre[0] + 7.9f, glyphs[0].centre[1] - 7.9f}), constraint(0));
  s.display.show_constraints = false;
  EXPECT_EQ(pick_screen(glyphs[0].centre), entity(p));
}

TEST_F(SelectPick, PointsBeforeCurvesTheOriginNeverTiesToTheLowerId) {
  // Distances are given as multiples of r, so the cases don't depend on the camera's scale.
  const double r = radius();
  struct Case {
    const char* what;
    std::vector<Vec2> points;
    std::vector<std::array<Vec2, 2>> lines;
    Vec2 at;
    std::optional<SketchItemRef> want;
  };
  const Case cases[] = {
      {"a point within r before a nearer line",
       {{0, 0.6 * r}},
       {{Vec2{-10, 0}, Vec2{10, 0}}},
       {0, 0.1 * r},
       entity(1)},
      {"a point beyond r: the line", {{0, 1.2 * r}}, {{Vec2{-10, 0}, Vec2{10, 0}}}, {0, 0.1 * r}, entity(4)},
      {"the origin: a line within r", {}, {{Vec2{-10, 0.3 * r}, Vec2{10, 0.3 * r}}}, {0, 0}, entity(3)},
      {"the origin alone: nothing", {}, {}, {0, 0}, std::nullopt},
      {"a point entity on the origin", {{0, 0}}, {}, {0, 0}, entity(1)},
      {"two points on one spot: the lower id", {{5, 5}, {5, 5}}, {}, {5, 5}, entity(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the ids at 1 again, which the expected ids rely on; for the same reason points go in
    // before lines.
    s.data = {};
    for (const Vec2 p : c.points)
      point(p);
    for (const auto& l : c.lines)
      line(l[0], l[1]);
    EXPECT_EQ(pick(c.at), c.want);
  }
}

TEST_F(SelectPick, ALabelBoxIsAsWideAsItsTextAndTwentyOnePixelsHigh) {
  const SkId l = line({-31.25, -20}, {31.25, -20});
  const auto circle = sk::sketch_add_circle(s.data, {0, 20}, 6.25);
  ASSERT_TRUE(circle);
  struct Case {
    const char* what;
    sk::SkConstraint c;
    double value;
    float half_width; // w / 2 + 2
  };
  // The half widths give w = 36.4 for the length and 48.4 for the diameter. Both texts have four
  // characters, so the extra 12 pixels don't come from the character count.
  const Case cases[] = {
      {"a length", con::Length{l, {}}, 62.5, 20.2f},
      {"a diameter", con::Diameter{circle->circle, {}}, 12.5, 26.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the first case's label would still lie at (0, 0), under the second one.
    s.data.constraints.clear();
    const std::size_t d = dimension(c.c, {0, 0}, c.value);
    const auto shown = dimension_display(s, d, sketch_view_pixel_size(cam, kView, kXY));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->label.size(), 4u) << shown->label;
    const ScreenPos at = screen({0, 0});
    // Probes 0.1 pixel to either side of each edge; half of 21 is 10.5, hence 10.4 and 10.6.
    for (const float side : {-1.0f, 1.0f}) {
      EXPECT_EQ(pick_screen({at[0] + side * (c.half_width - 0.1f), at[1]}), constraint(d));
      EXPECT_NE(pick_screen({at[0] + side * (c.half_width + 0.1f), at[1]}), constraint(d));
      EXPECT_EQ(pick_screen({at[0], at[1] + side * 10.4f}), constraint(d));
      EXPECT_NE(pick_screen({at[0], at[1] + side * 10.6f}), constraint(d));
    }
  }
}

TEST_F(SelectPick, ATextIsPickedInsideItsBoxWidenedByTheRadius) {
  const double r = radius();
  s.data.texts.push_back(sk::SkText{{10, 10}, 5, 0, "A", "Arial"});
  // Outlines are matched to texts by index. This triangle's box runs from (10, 10) to (14, 15),
  // and the first pick at (13.5, 14.5) is inside the box but outside the triangle, whose right
  // edge is at x = 12.2 there.
  s.text_outlines = {{{{10, 10}, {14, 10}, {12, 15}}}};
  line({-30, 0}, {30, 0});
  EXPECT_EQ(pick({13.5, 14.5}), (SketchItemRef{2, 0, 0}));
  EXPECT_EQ(pick({14 + 0.8 * r, 12}), (SketchItemRef{2, 0, 0}));
  EXPECT_EQ(pick({14 + 1.3 * r, 12}), std::nullopt);
  // A text without outline points is never hit.
  s.text_outlines = {{}};
  EXPECT_EQ(pick({12, 12}), std::nullopt);
}

} // namespace
} // namespace kovra::app::tools::sketch
