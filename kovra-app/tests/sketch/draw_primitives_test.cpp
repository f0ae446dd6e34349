// The sketch drawing primitives against geometry: curves cut finely enough to stay within a
// quarter pixel, arcs that run the way their sweep says, polylines that vanish whole when a point
// is behind the eye, and text fills whose rows cover the letters and leave their counters open.

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app::tools::sketch {
namespace {

using kovra::core::kPi;
using test::kView;
using test::kXY;

// Sets the frame's pixel size for one scope, as `draw_sketch` does for a frame.
struct PixelSize {
  explicit PixelSize(double px) { sketch_pixel_size = px; }
  ~PixelSize() { sketch_pixel_size = 0.0; }
};

// Looking down at XY around the origin, x to the right and y up, with 0.05 units a pixel (600
// pixels of height show 2 · d · tan 15°).
SketchProjection top_down() {
  const double d = 0.05 * 600.0 / (2.0 * std::tan(15.0 * kPi / 180.0));
  const OrbitCamera c{{0, 0, 0},
                      static_cast<float>(-kPi / 2),
                      kPitchLimit,
                      static_cast<float>(d),
                      static_cast<float>(kPi / 6)};
  return sketch_projection(c, kView, kXY);
}

TEST(SketchPrimitives, SegmentsKeepTheChordWithinAQuarterPixel) {
  struct Case {
    double px, r;
    unsigned fixed; // 0: check the chord error instead
  };
  const Case cases[] = {
      {0.0, 5.0, 72},          // no pixel size yet
      {1.0, 0.0, 72},          // no radius
      {1.0, std::nan(""), 72}, // not a number
      {1.0, -3.0, 72},         // negative
      {1.0, 0.25, 8},          // a quarter pixel
      {1.0, 0.1, 8},           // below it
      {1e-4, 1e4, 720},        // clamped
      {1.0, 10.0, 0},          {0.05, 7.0, 0}, {0.5, 200.0, 0}, {0.1, 2.0, 0},
  };
  for (const Case& c : cases) {
    const PixelSize scope(c.px);
    const unsigned n = segments_per_turn(c.r);
    if (c.fixed != 0) {
      EXPECT_EQ(n, c.fixed) << "px " << c.px << " r " << c.r;
      continue;
    }
    // The sagitta of a chord over 2π / n: within the tolerance at n, beyond it at n − 1.
    const double tol = c.px * 0.25;
    const auto sagitta = [&](unsigned k) { return c.r * (1.0 - std::cos(kPi / k)); };
    EXPECT_LE(sagitta(n), tol * (1 + 1e-12)) << "r " << c.r;
    EXPECT_GT(sagitta(n - 1), tol) << "r " << c.r;
  }
}

TEST(SketchPrimitives, PixelSizeBelongsToTheThreadThatDrew) {
  const PixelSize scope(1.0);
  EXPECT_EQ(segments_per_turn(0.2), 8u);
  unsigned elsewhere = 0;
  std::thread([&] { elsewhere = segments_per_turn(0.2); }).join();
  EXPECT_EQ(elsewhere, 72u);
}

TEST(SketchPrimitives, ArcsRunAsTheirSweepSays) {
  const PixelSize scope(0.1);
  const Vec2 c{3, -2};
  struct Case {
    double start, sweep;
    double turn; // sign of the cross product of successive radii: + counter-clockwise
  };
  const Case cases[] = {
      {0.0, kPi / 2, 1.0}, {0.0, -kPi / 2, -1.0}, {1.0, 3 * kPi / 2, 1.0}, {-2.0, -0.3, -1.0}};
  const unsigned d = segments_per_turn(5.0);
  for (const Case& k : cases) {
    const std::vector<Vec2> p = sketch_arc_polyline(c, 5.0, k.start, k.sweep);
    const auto want =
        std::max<std::size_t>(4, static_cast<std::size_t>(std::ceil(std::abs(k.sweep) / (2 * kPi) * d)));
    ASSERT_EQ(p.size(), want + 1) << k.sweep;
    EXPECT_NEAR(p.front().x, c.x + 5 * std::cos(k.start), 1e-12);
    EXPECT_NEAR(p.back().x, c.x + 5 * std::cos(k.start + k.sweep), 1e-12);
    EXPECT_NEAR(p.back().y, c.y + 5 * std::sin(k.start + k.sweep), 1e-12);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      EXPECT_NEAR(kovra::sketch::length(p[i] - c), 5.0, 1e-12);
      EXPECT_GT(kovra::sketch::cross(p[i] - c, p[i + 1] - c) * k.turn, 0.0) << "segment " << i;
    }
  }
  // No sweep: the four segments of the least arc, all on the start point.
  const std::vector<Vec2> none = sketch_arc_polyline(c, 5.0, 0.5, 0.0);
  ASSERT_EQ(none.size(), 5u);
  for (const Vec2& q : none)
    EXPECT_EQ(q, none.front());
}

TEST(SketchPrimitives, CircleStartsAtAngleZeroWithAFullTurnOfSegments) {
  for (const double px : {0.0, 0.01, 1.0}) {
    const PixelSize scope(px);
    const std::vector<Vec2> p = sketch_circle_polyline({1, 1}, 4.0);
    ASSERT_EQ(p.size(), segments_per_turn(4.0) + 1) << px;
    EXPECT_NEAR(p.front().x, 5.0, 1e-12);
    EXPECT_NEAR(p.front().y, 1.0, 1e-12);
    EXPECT_NEAR(p.back().x, 5.0, 1e-12);
    EXPECT_NEAR(p.back().y, 1.0, 1e-12);
  }
}

// How many vertices a polyline adds to a real draw list.
int vertices_drawn(const SketchProjection& proj, const std::vector<Vec2>& points, SketchStroke stroke,
                   bool dashed) {
  platform::FakeFrameDriver driver;
  int added = -1;
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const int before = dl->VtxBuffer.Size;
    draw_sketch_polyline(*dl, proj, points, stroke, dashed);
    added = dl->VtxBuffer.Size - before;
  });
  driver.frame(app);
  return added;
}

TEST(SketchPrimitives, PolylineIsDrawnWholeOrNotAtAll) {
  const SketchProjection proj = top_down();
  const SketchStroke blue{1.7f, ui::premul(31, 111, 197, 255)};
  // 0.05 units a pixel: 0.25 units are 5 pixels, 1.5 units 30.
  const std::vector<Vec2> short_line{{0, 0}, {0.25, 0}};
  const std::vector<Vec2> long_line{{0, 0}, {1.5, 0}};
  const int one_line = vertices_drawn(proj, short_line, blue, false);
  EXPECT_GT(one_line, 0);
  EXPECT_EQ(vertices_drawn(proj, short_line, blue, true), one_line);    // shorter than a dash: one dash
  EXPECT_EQ(vertices_drawn(proj, long_line, blue, true), 3 * one_line); // 7 on, 4 off: 3 dashes in 30
  EXPECT_EQ(vertices_drawn(proj, {{0, 0}}, blue, false), 0);
  EXPECT_EQ(vertices_drawn(proj, long_line, {0.0f, blue.colour}, false), 0);
  EXPECT_EQ(vertices_drawn(proj, long_line, {1.7f, ui::premul(0, 0, 0, 0)}, false), 0);
  // A point behind the eye (the eye is 56 units above the origin) hides the whole polyline.
  core::PlaneFrame high = kXY;
  high[2] = 100.0;
  SketchProjection above = proj;
  above.plane = high;
  EXPECT_EQ(vertices_drawn(above, long_line, blue, false), 0);
}

// Whether the fill's triangles cover a screen point.
bool covered(const SketchTextFill& fill, float x, float y) {
  for (std::size_t t = 0; t + 2 < fill.indices.size(); t += 3) {
    const ui::Point& a = fill.vertices[fill.indices[t]].pos;
    const ui::Point& d = fill.vertices[fill.indices[t + 2]].pos; // (x0, y + s) of the first triangle
    const ui::Point& b = fill.vertices[fill.indices[t + 1]].pos;
    const float x0 = std::min({a[0], b[0], d[0]}), x1 = std::max({a[0], b[0], d[0]});
    const float y0 = std::min({a[1], b[1], d[1]}), y1 = std::max({a[1], b[1], d[1]});
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
      return true;
  }
  return false;
}

// One sketch unit a pixel, exactly: sketch (x, y) lands on screen (512 + x, 512 − y).
SketchProjection pixel_exact() {
  SketchProjection p;
  p.view_proj = Mat4{1.0f / 512, 0, 0, 0, 0, 1.0f / 512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  p.viewport = ViewportRect{0, 0, 1024, 1024};
  p.plane = kXY;
  return p;
}

kovra::sketch::TextLoop square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(SketchPrimitives, TextFillLeavesTheCountersOpen) {
  const SketchProjection proj = pixel_exact();
  // An "O": an outer square of 200 pixels round an inner one of 80, about the screen's (512, 512).
  const std::vector<kovra::sketch::TextLoop> o{square(-100, -100, 100, 100), square(-40, -40, 40, 40)};
  const ImU32 blue = ui::premul(31, 111, 197, 255);
  const SketchTextFill fill = sketch_text_fill(proj, o, 0.0f, 1024.0f, blue);
  ASSERT_EQ(fill.loops.size(), 2u);
  EXPECT_EQ(fill.rows, 200u); // one row a pixel
  EXPECT_DOUBLE_EQ(fill.row_height, 1.0);
  struct Probe {
    float x, y;
    bool inside;
  };
  const Probe probes[] = {
      {512, 512, false}, {480, 530, false},                                      // the counter
      {430, 512, true},  {590, 512, true},  {512, 430, true},  {512, 600, true}, // the ring
      {405, 512, false}, {620, 512, false}, {512, 405, false},                   // outside
  };
  for (const Probe& p : probes)
    EXPECT_EQ(covered(fill, p.x, p.y), p.inside) << p.x << ", " << p.y;
  for (const ui::MeshVertex& v : fill.vertices)
    EXPECT_EQ(v.colour, blue);
  // A loop of two points is no loop.
  const std::vector<kovra::sketch::TextLoop> with_stray{square(-5, -5, 5, 5), {{0, 0}, {1, 1}}};
  EXPECT_EQ(sketch_text_fill(proj, with_stray, 0.0f, 1024.0f, blue).loops.size(), 1u);
}

TEST(SketchPrimitives, TextFillRowsAndClip) {
  const SketchProjection proj = pixel_exact();
  const ImU32 blue = ui::premul(31, 111, 197, 255);
  struct Case {
    const char* name;
    kovra::sketch::TextLoop loop;
    float clip_top, clip_bottom;
    std::size_t rows;
    double row_height;
  };
  const Case cases[] = {
      {"3000 pixels high", square(-10, -1500, 10, 1500), -5000.0f, 5000.0f, 1500, 2.0},
      // Only the part inside the clip is filled.
      {"cut by the clip", square(-10, -1500, 10, 1500), 100.0f, 200.0f, 100, 1.0},
      {"starting between pixels", square(-10, 0, 10, 10.5), 0.0f, 1024.0f, 11, 1.0},
      {"wholly above the clip", square(-10, 100, 10, 200), 600.0f, 1024.0f, 0, 0.0},
      {"wholly below the clip", square(-10, -200, 10, -100), 0.0f, 500.0f, 0, 0.0},
  };
  for (const Case& c : cases) {
    const std::vector<kovra::sketch::TextLoop> loops{c.loop};
    const SketchTextFill fill = sketch_text_fill(proj, loops, c.clip_top, c.clip_bottom, blue);
    EXPECT_EQ(fill.rows, c.rows) << c.name;
    EXPECT_DOUBLE_EQ(fill.row_height, c.row_height) << c.name;
    if (c.rows == 0) {
      EXPECT_TRUE(fill.vertices.empty()) << c.name;
      EXPECT_TRUE(fill.loops.empty()) << c.name; // not even the outline
    } else {
      EXPECT_EQ(fill.indices.size(), 6 * c.rows) << c.name; // one rectangle a row
    }
  }
}

TEST(SketchPrimitives, PixelSizeOfAView) {
  const double d = 0.05 * 600.0 / (2.0 * std::tan(15.0 * kPi / 180.0));
  const OrbitCamera down{{0, 0, 0},
                         static_cast<float>(-kPi / 2),
                         kPitchLimit,
                         static_cast<float>(d),
                         static_cast<float>(kPi / 6)};
  EXPECT_NEAR(sketch_view_pixel_size(down, kView, kXY), 0.05, 1e-5);
  const OrbitCamera level{{0, 0, 0}, 0.7f, 0.0f, 100.0f, static_cast<float>(kPi / 6)};
  EXPECT_EQ(sketch_view_pixel_size(level, kView, kXY), 0.1);
}

} // namespace
} // namespace kovra::app::tools::sketch
