// The painted pictures as shape lists: the frame's stroke unit and dot radius, the dashes, the
// pictures whose coordinates are fixed, the arrow head, and which colours a tint replaces.

#include "kovra-app/src/iconpack/painted_icons.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "kovra-app/src/ui/panel/widgets.hpp"

namespace kovra::app {
namespace {

// Checks the painted icons as plain lists of shapes, with no drawing surface involved. A test
// makes a frame, asks command_icon_shapes or tool_icon_shapes for a picture, picks out the shapes
// of one type and compares points, widths and colours. Many frames are 100 × 100, which makes the
// expected coordinates read as percentages of the frame, with y growing downwards. Frames based on
// 14 points check the scaling instead, because one stroke unit is a fourteenth of the width.
IconFrame frame_of(float w, float h, float x = 0.0f, float y = 0.0f) {
  return IconFrame{{x, y}, {x + w, y + h}};
}

// Returns copies in list order, so a temporary shape list can be passed in and indices such as
// faces[0] follow the order of that type within the picture. Shapes of other types are skipped,
// which is why some tests also check the size of the full list.
template <class T> std::vector<T> shapes_of(const IconShapes& shapes) {
  std::vector<T> out;
  for (const IconShape& s : shapes)
    if (const T* t = std::get_if<T>(&s))
      out.push_back(*t);
  return out;
}

// The tolerance is absolute, in points, and absorbs the float rounding of scaled coordinates.
void expect_point(Point p, float x, float y, const char* what) {
  EXPECT_NEAR(p[0], x, 1e-4f) << what;
  EXPECT_NEAR(p[1], y, 1e-4f) << what;
}

float length(Point a, Point b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

// The unit is the larger of 1 and width / 14: a width of 7 gives 0.5 and is raised to 1, while 42
// gives 3. The 14 × 28 frame stays at 1, since the height has no part in it.
TEST(PaintedIcons, StrokeUnitFollowsTheWidthAndNeverDropsBelowOnePoint) {
  struct Case {
    float w, h, s;
  };
  for (const Case& c : {Case{7, 7, 1}, Case{14, 14, 1}, Case{28, 28, 2}, Case{14, 28, 1}, Case{42, 14, 3}}) {
    const IconFrame f = frame_of(c.w, c.h);
    EXPECT_FLOAT_EQ(f.stroke_unit(), c.s) << c.w << " × " << c.h;
    // The undo arc is drawn at one stroke unit; 38's fillet arc at two.
    const auto undo = shapes_of<IconPolyline>(command_icon_shapes(f, PaintedIcon::Undo, std::nullopt));
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_FLOAT_EQ(undo[0].width, c.s);
    const auto fillet = shapes_of<IconPolyline>(command_icon_shapes(f, PaintedIcon::Fillet, std::nullopt));
    // The arc is the second polyline of the fillet picture, so the count is checked before index 1
    // is used. In the 28 point frame its width must be 4.
    ASSERT_EQ(fillet.size(), 2u);
    EXPECT_FLOAT_EQ(fillet[1].width, 2.0f * c.s);
  }
}

// Each axis is scaled by its own side: x is 10 + 0.5 · 14 = 17 and y is 20 + 0.2 · 28 = 25.6. The
// outline still follows the width alone.
TEST(PaintedIcons, TallFrameStretchesThePictureVertically) {
  // The top of the cube's top face: (0.5, 0.2) of a 14 × 28 frame at (10, 20).
  const auto faces =
      shapes_of<IconPolygon>(command_icon_shapes(frame_of(14, 28, 10, 20), PaintedIcon::Box, {}));
  ASSERT_EQ(faces.size(), 3u);
  expect_point(faces[0].points[1], 10 + 7.0f, 20 + 0.2f * 28, "top");
  EXPECT_FLOAT_EQ(faces[0].outline_width, 1.0f);
}

TEST(PaintedIcons, BoxHasItsThreeFaces) {
  const auto shapes = command_icon_shapes(frame_of(100, 100), PaintedIcon::Box, std::nullopt);
  const auto faces = shapes_of<IconPolygon>(shapes);
  ASSERT_EQ(faces.size(), 3u);
  // Equal to the face count, so the picture holds no shape besides the three polygons.
  ASSERT_EQ(shapes.size(), 3u);
  struct Face {
    std::array<Point, 4> points;
    Rgba fill;
  };
  // The faces are compared in list order, top, left and right, and each polygon's starting corner
  // counts too. Reordering the points fails the test even if the picture looks the same.
  const Face expected[] = {
      {{{{20, 35}, {50, 20}, {80, 35}, {50, 50}}}, kIconPale},
      {{{{20, 35}, {50, 50}, {50, 85}, {20, 70}}}, kIconLight},
      {{{{50, 50}, {80, 35}, {80, 70}, {50, 85}}}, kIconShade},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(faces[i].points.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
      expect_point(faces[i].points[k], expected[i].points[k][0], expected[i].points[k][1], "face");
    EXPECT_EQ(faces[i].fill, expected[i].fill);
    EXPECT_EQ(faces[i].outline, (Rgba{96, 102, 112, 255}));
    EXPECT_FLOAT_EQ(faces[i].outline_width, 100.0f / 14.0f);
  }
}

TEST(PaintedIcons, UndoAndRedoAreMirrorImagesAtTheirExactPoints) {
  const float pi = 3.14159265f;
  for (const bool redo : {false, true}) {
    const auto shapes =
        command_icon_shapes(frame_of(100, 100), redo ? PaintedIcon::Redo : PaintedIcon::Undo, {});
    ASSERT_EQ(shapes.size(), 2u);
    const auto& arc = std::get<IconPolyline>(shapes[0]);
    ASSERT_EQ(arc.points.size(), 13u);
    for (int k = 0; k <= 12; ++k) {
      // The angle runs from π to 2π in twelve steps, hence thirteen points. At k = 6 the sine is
      // -1 and y is 0.62 - 0.25 = 0.37, so the arc bulges upwards on the screen.
      const float a = pi * (1.0f + k / 12.0f);
      const float u = 0.55f + 0.25f * std::cos(a);
      // Redo mirrors x about the middle of the frame: the undo arc starts at u = 0.55 - 0.25 =
      // 0.30, the redo arc at 0.70. The y values are the same for both.
      expect_point(arc.points[k], 100 * (redo ? 1 - u : u), 100 * (0.62f + 0.25f * std::sin(a)), "arc");
    }
    const auto& arrow = std::get<IconArrow>(shapes[1]);
    // The arrow is mirrored in the same way, 42 to 58 and 22 to 78, so its direction turns with
    // the arc.
    expect_point(arrow.from, redo ? 58 : 42, 62, "arrow start");
    expect_point(arrow.to, redo ? 78 : 22, 66, "arrow end");
    EXPECT_EQ(arrow.colour, (Rgba{96, 102, 112, 255}));
  }
}

TEST(PaintedIcons, RectangleToolHasItsOutlineAndTwoHandleDots) {
  const auto shapes = tool_icon_shapes(frame_of(100, 100), PaintedIcon::RectTwoPoints, std::nullopt);
  ASSERT_EQ(shapes.size(), 3u);
  const auto& r = std::get<IconRect>(shapes[0]);
  expect_point(r.min, 15, 25, "min");
  expect_point(r.max, 85, 75, "max");
  // Alpha 0 stands for no fill; the rectangle is only an outline.
  EXPECT_EQ(r.fill.a, 0);
  EXPECT_FLOAT_EQ(r.outline_width, 1.3f * 100 / 14);
  EXPECT_EQ(r.outline, (Rgba{43, 124, 211, 255}));
  EXPECT_EQ(r.radius, 0.0f);
  const auto dots = shapes_of<IconCircle>(shapes);
  ASSERT_EQ(dots.size(), 2u);
  // With y growing downwards these are the lower left and upper right corners, the two ends of one
  // diagonal.
  expect_point(dots[0].centre, 15, 75, "dot");
  expect_point(dots[1].centre, 85, 25, "dot");
  EXPECT_EQ(dots[0].fill, (Rgba{232, 138, 26, 255}));
}

TEST(PaintedIcons, CentreCircleToolHasItsCircleRadiusAndCentreDot) {
  const auto shapes = tool_icon_shapes(frame_of(100, 100), PaintedIcon::CircleCenter, std::nullopt);
  ASSERT_EQ(shapes.size(), 3u);
  const auto& circle = std::get<IconPolyline>(shapes[0]);
  // Twenty-four steps of 15 degrees, with the last point at the start again to close the polyline.
  // Index 6 is therefore the quarter turn checked below.
  ASSERT_EQ(circle.points.size(), 25u);
  for (std::size_t k = 0; k < 25; ++k)
    EXPECT_NEAR(length(circle.points[k], {50, 50}), 36.0f, 1e-3f) << k;
  expect_point(circle.points[0], 86, 50, "angle 0");
  expect_point(circle.points[6], 50, 14, "a quarter turn is up on the screen");
  EXPECT_FLOAT_EQ(circle.width, 1.3f * 100 / 14);
  const auto& radius = std::get<IconLine>(shapes[1]);
  expect_point(radius.a, 50, 50, "radius start");
  // From the centre this is 25 across and 26 up, about 36.07 long, so the line ends practically on
  // the circle of radius 36.
  expect_point(radius.b, 75, 24, "radius end");
  EXPECT_EQ(radius.colour, (Rgba{58, 63, 71, 255}));
  EXPECT_FLOAT_EQ(radius.width, 100.0f / 14);
  expect_point(std::get<IconCircle>(shapes[2]).centre, 50, 50, "dot");
  // 4 and 5 draw that same circle first.
  for (auto other : {PaintedIcon::CircleTwoPoints, PaintedIcon::CircleThreePoints})
    EXPECT_EQ(std::get<IconPolyline>(tool_icon_shapes(frame_of(100, 100), other, {})[0]), circle);
}

// The radius is the larger of 1.5 and 0.07 · width. A width of 20 gives 1.4 and is still raised to
// 1.5, while 100 gives 7.
TEST(PaintedIcons, HandleDotsAreSevenHundredthsOfTheWidthButAtLeastOneAndAHalfPoints) {
  struct Case {
    float w, r;
  };
  for (const Case& c : {Case{14, 1.5f}, Case{20, 1.5f}, Case{100, 7.0f}}) {
    const auto dots =
        shapes_of<IconCircle>(tool_icon_shapes(frame_of(c.w, c.w), PaintedIcon::RectTwoPoints, {}));
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_FLOAT_EQ(dots[0].radius, c.r) << c.w;
  }
}

TEST(PaintedIcons, GuideDashesAtFourteenPoints) {
  // 4's diameter runs from (0.14, 0.5) to (0.86, 0.5): 10.08 points, dashes 2 long with 1.6 gaps.
  {
    const auto lines =
        shapes_of<IconLine>(tool_icon_shapes(frame_of(14, 14), PaintedIcon::CircleTwoPoints, {}));
    // The dashes start every 2 + 1.6 = 3.6 points. A fourth would start at 10.8, past the end at
    // 10.08, so it is left out.
    ASSERT_EQ(lines.size(), 3u); // 0–2, 3.6–5.6, 7.2–9.2 from the start
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].a[0], 0.14f * 14 + 3.6f * i, 1e-4f);
      EXPECT_NEAR(length(lines[i].a, lines[i].b), 2.0f, 1e-4f);
      EXPECT_FLOAT_EQ(lines[i].width, 1.0f);
    }
  }
  // 2's diagonal: 12.04 points, three whole dashes and a last one of 1.24 ending at the corner.
  const auto lines = shapes_of<IconLine>(tool_icon_shapes(frame_of(14, 14), PaintedIcon::RectCenter, {}));
  // The diagonal is √(9.8² + 7²), about 12.04, so a fourth dash does start at 10.8 and is cut off
  // at the corner instead of running on for its full 2 points.
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_NEAR(length(lines[i].a, lines[i].b), 2.0f, 1e-4f);
    EXPECT_NEAR(length(lines[i].b, lines[i + 1].a), 1.6f, 1e-4f);
  }
  const float total = std::hypot(0.7f * 14, 0.5f * 14);
  // Three full periods of 3.6 come before the last dash, which leaves 12.04 - 10.8, about 1.24.
  EXPECT_NEAR(length(lines.back().a, lines.back().b), total - 3 * 3.6f, 1e-3f);
  expect_point(lines.back().b, 0.85f * 14, 0.25f * 14, "corner");
}

TEST(DrawArrow, HeadIsAtMostThreePointNineTwoLong) {
  struct Case {
    Point from, to;
    float length, width;
  };
  // The head is 0.28 of the arrow's length, with the length capped at 14, so 0.28 · 14 = 3.92 is
  // the maximum. Its width is 1.2 times its own length: 3.92 gives 4.704 and 2.8 gives 3.36.
  const Case cases[] = {
      {{0, 0}, {100, 0}, 3.92f, 4.704f},
      {{10, 10}, {10, 20}, 2.8f, 3.36f}, // shorter than 14: 0.28 of its length
      {{5, 5}, {5, 5}, 0.0f, 0.0f},      // degenerate: all three at the point
  };
  for (const Case& c : cases) {
    const auto head = ui::arrow_head(c.from, c.to);
    expect_point(head[0], c.to[0], c.to[1], "tip");
    // The tip is head[0], and the other two points are the back corners. The midpoint between them
    // is where the head meets the shaft, so its distance to the tip is the head's length. For the
    // zero-length arrow a NaN would fail these checks.
    const Point base{(head[1][0] + head[2][0]) / 2, (head[1][1] + head[2][1]) / 2};
    EXPECT_NEAR(length(base, c.to), c.length, 1e-4f);
    EXPECT_NEAR(length(head[1], head[2]), c.width, 1e-4f);
  }
}

// The alpha is scaled together with the colour and the results are rounded: 43, 124, 211, 255
// times 0.7 is 30.1, 86.8, 147.7, 178.5, which gives 30, 87, 148, 179. A tint goes through the
// same scaling, so its alpha of 200 becomes 140.
TEST(PaintedIcons, CombinesAccentIsSeventyPercentOfAllFourChannels) {
  const auto rects = shapes_of<IconRect>(command_icon_shapes(frame_of(14, 14), PaintedIcon::Combine, {}));
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].fill, kIconLight);
  EXPECT_EQ(rects[1].fill, (Rgba{30, 87, 148, 179}));
  EXPECT_EQ(rects[1].radius, 1.0f);
  const Rgba tint{200, 0, 100, 200};
  const auto tinted = shapes_of<IconRect>(command_icon_shapes(frame_of(14, 14), PaintedIcon::Combine, tint));
  EXPECT_EQ(tinted[1].fill, (Rgba{140, 0, 70, 140}));
}

TEST(PaintedIcons, BoxAndSolidAreOneSplitAndMeshCutDifferOnlyInTheLine) {
  const IconFrame f = frame_of(28, 28, 3, 4);
  EXPECT_EQ(command_icon_shapes(f, PaintedIcon::Box, {}), command_icon_shapes(f, PaintedIcon::Solid, {}));
  // Not const, because the colour of its line is overwritten below before the two lists are
  // compared whole.
  auto split = command_icon_shapes(f, PaintedIcon::Split, {});
  const auto cut = command_icon_shapes(f, PaintedIcon::MeshCut, {});
  ASSERT_EQ(split.size(), cut.size());
  ASSERT_TRUE(std::holds_alternative<IconLine>(split.back()));
  EXPECT_EQ(std::get<IconLine>(split.back()).colour, (Rgba{43, 124, 211, 255}));
  EXPECT_EQ(std::get<IconLine>(cut.back()).colour, (Rgba{232, 138, 26, 255}));
  // With the one expected difference removed, equality of the full lists covers the remaining
  // points, widths, fills and order.
  std::get<IconLine>(split.back()).colour = std::get<IconLine>(cut.back()).colour;
  EXPECT_EQ(split, cut);
}

// Every colour a shape names, in order (alpha-0 colours are "no fill" and skipped).
std::vector<Rgba> colours(const IconShapes& shapes) {
  std::vector<Rgba> out;
  // Dropping alpha 0 here keeps unfilled shapes from adding a colour that belongs neither to the
  // inks nor to the fixed ones.
  auto add = [&](Rgba c) {
    if (c.a)
      out.push_back(c);
  };
  for (const IconShape& s : shapes)
    std::visit(
        [&](const auto& shape) {
          using T = std::decay_t<decltype(shape)>;
          // The member test is made at compile time for each shape type, so one visitor serves
          // both the types with a single colour and those with a fill and an outline.
          if constexpr (requires { shape.colour; })
            add(shape.colour);
          if constexpr (requires { shape.fill; }) {
            add(shape.fill);
            // An outline of zero width is not drawn, so its colour is left out.
            if (shape.outline_width > 0)
              add(shape.outline);
          }
          (void)sizeof(T);
        },
        s);
  return out;
}

TEST(PaintedIcons, TintReplacesTheInkAndLeavesTheFixedColours) {
  const Rgba tint{10, 200, 30, 255};
  // The colours are packed into integers so that they can be kept in an ordered set and looked up
  // directly.
  const std::set<std::uint32_t> fixed = [] {
    std::set<std::uint32_t> s;
    for (Rgba c : {kIconLight, kIconPale, kIconShade, kIconWhite, kIconPlaneFill, kIconSectionFace,
                   kIconRuler, kIconFolderFill, kIconFolderOutline, kIconHiddenGrey, kIconSnapGrey})
      s.insert(to_imu32(c));
    return s;
  }();
  // The last entry is the accent already scaled by 0.7, as the combine picture uses it. A new ink
  // colour has to be added here, or the loop below reports it as neither fixed nor ink.
  const std::set<std::uint32_t> inks = {to_imu32({43, 124, 211, 255}), to_imu32({96, 102, 112, 255}),
                                        to_imu32({58, 63, 71, 255}), to_imu32({232, 138, 26, 255}),
                                        to_imu32({30, 87, 148, 179})};
  const IconFrame f = frame_of(28, 28);
  for (int n = 0; n < kPaintedIconCount; ++n) {
    const auto plain = colours(command_icon_shapes(f, static_cast<PaintedIcon>(n), std::nullopt));
    const auto tinted = colours(command_icon_shapes(f, static_cast<PaintedIcon>(n), tint));
    ASSERT_FALSE(plain.empty()) << n;
    // The colours are compared pairwise by index, which works only if a tint changes neither the
    // number of shapes nor their order.
    ASSERT_EQ(plain.size(), tinted.size()) << n;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (fixed.contains(to_imu32(plain[i]))) {
        EXPECT_EQ(tinted[i], plain[i]) << "picture " << n << " colour " << i;
      } else {
        EXPECT_TRUE(inks.contains(to_imu32(plain[i]))) << "picture " << n << " colour " << i;
        // Two results are allowed, because the scaled accent turns into the scaled tint: (10, 200,
        // 30, 255) times 0.7 is (7, 140, 21, 179).
        EXPECT_TRUE(tinted[i] == tint || tinted[i] == scale_colour(tint, 0.7f))
            << "picture " << n << " colour " << i;
      }
    }
  }
  // The parts named as keeping their colours.
  struct Kept {
    PaintedIcon icon;
    Rgba colour;
  };
  // The loop above accepts either outcome by looking at the plain colour. This list pins
  // particular pictures, so a fixed colour that vanished from one of them would be noticed.
  for (const Kept& k :
       {Kept{PaintedIcon::Box, kIconPale}, Kept{PaintedIcon::Box, kIconLight},
        Kept{PaintedIcon::Box, kIconShade}, Kept{PaintedIcon::Document, kIconWhite},
        Kept{PaintedIcon::Folder, kIconFolderFill}, Kept{PaintedIcon::Folder, kIconFolderOutline},
        Kept{PaintedIcon::Hidden, kIconHiddenGrey}, Kept{PaintedIcon::Snap, kIconSnapGrey}}) {
    const auto c = colours(command_icon_shapes(f, k.icon, tint));
    EXPECT_NE(std::ranges::find(c, k.colour), c.end()) << static_cast<int>(k.icon);
  }
  // The hidden eye is all grey: nothing of it takes the tint.
  for (Rgba c : colours(command_icon_shapes(f, PaintedIcon::Hidden, tint)))
    EXPECT_EQ(c, kIconHiddenGrey);
}

// A number outside the pictures gives an empty list and no error, so a caller simply draws
// nothing. The tool function also returns nothing for Box, although the command function has a
// picture for it.
TEST(PaintedIcons, NumbersWithoutAPictureDrawNothing) {
  for (int n : {71, 100, 255})
    EXPECT_TRUE(command_icon_shapes(frame_of(14, 14), static_cast<PaintedIcon>(n), {}).empty()) << n;
  EXPECT_TRUE(tool_icon_shapes(frame_of(14, 14), PaintedIcon::Box, {}).empty());
}

} // namespace
} // namespace kovra::app
