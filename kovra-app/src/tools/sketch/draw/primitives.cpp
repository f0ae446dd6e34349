// The sketch drawing primitives. Curves are cut to the screen (a quarter pixel), not to the model,
// so a small circle far away costs 8 segments and a large one close up stays round; a text is
// filled by scanlines rather than triangulated, which takes letters with holes and overlapping
// loops as they come.

#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-core/src/angles.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>

namespace kovra::app::tools::sketch {

// Read by segments_per_turn, so circles and arcs cut on this thread follow the last value written
// here. Starting at 0 selects its fixed count of 72.
thread_local double sketch_pixel_size = 0.0;

namespace {

constexpr float kDash = 7.0f;
constexpr float kGap = 4.0f;
// A tall text gets taller rows instead of more of them: 3000 visible pixels are filled in rows of
// 2.
constexpr double kMaxTextRows = 1500.0;
constexpr float kTextOutlineWidth = 0.8f;

} // namespace

SketchProjection sketch_projection(const OrbitCamera& camera, const ViewportRect& viewport,
                                   const core::PlaneFrame& plane) {
  return SketchProjection{camera_view_proj(camera, viewport_aspect(viewport)), viewport, plane};
}

double sketch_view_pixel_size(const OrbitCamera& camera, const ViewportRect& viewport,
                              const core::PlaneFrame& plane) {
  const float cx = (viewport.min_x + viewport.max_x) / 2.0f;
  const float cy = (viewport.min_y + viewport.max_y) / 2.0f;
  // Measuring across 10 pixels and dividing evens out rounding; a span of 5 sketch units gives 0.5
  // per pixel.
  const auto p0 = screen_to_sketch(camera, viewport, plane, cx, cy);
  const auto p1 = screen_to_sketch(camera, viewport, plane, cx + 10.0f, cy);
  if (!p0 || !p1)
    return 0.1;
  // The floor keeps the result above zero, which segments_per_turn and the grid step need to
  // divide by it or to accept it at all.
  return std::max(std::hypot(p1->x - p0->x, p1->y - p0->y) / 10.0, 1e-6);
}

std::optional<std::vector<ui::Point>> sketch_polyline_to_screen(const SketchProjection& proj,
                                                                std::span<const Vec2> points) {
  std::vector<ui::Point> out;
  out.reserve(points.size());
  for (const Vec2& p : points) {
    // One point without a screen position drops the whole polyline, so callers never get a shape
    // with a vertex missing.
    const auto s = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p);
    if (!s)
      return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

void draw_sketch_polyline(ImDrawList& painter, const SketchProjection& proj, std::span<const Vec2> points,
                          SketchStroke stroke, bool dashed) {
  // The negated comparison also turns away a width that is not a number.
  if (points.size() < 2 || !(stroke.width > 0.0f) || stroke.colour == 0)
    return;
  const auto screen = sketch_polyline_to_screen(proj, points);
  if (!screen)
    return;
  if (dashed) {
    // Dashes are laid along screen points, so their length does not change with the zoom.
    ui::draw_dashed_polyline(painter, *screen, kDash, kGap, stroke.colour, stroke.width);
    return;
  }
  std::vector<ImVec2> path;
  path.reserve(screen->size());
  for (const ui::Point& p : *screen)
    path.emplace_back(p[0], p[1]);
  painter.AddPolyline(path.data(), static_cast<int>(path.size()), stroke.colour, ImDrawFlags_None,
                      stroke.width);
}

unsigned segments_per_turn(double r) {
  const double px = sketch_pixel_size;
  if (!(std::isfinite(r) && r > 0.0) || !(px > 0.0))
    return 72;
  // The middle of a chord lies r * (1 - cos(half)) inside the circle; setting that equal to tol
  // gives half, the half angle of one segment. With px 0.1 and r 10, tol is 0.025, half about
  // 0.0707 and n 45.
  const double tol = px * 0.25;
  // Beyond this test 1 - tol / r lies between 0 and 1, within the range acos accepts.
  if (r <= tol)
    return 8;
  const double half = std::acos(1.0 - tol / r);
  const double n = std::ceil(core::kTwoPi / (2.0 * half));
  // For a huge radius tol / r vanishes, half is 0 and n infinite; the clamp brings it to 720
  // before the cast, which could not take infinity.
  return static_cast<unsigned>(std::clamp(n, 8.0, 720.0));
}

std::vector<Vec2> sketch_arc_polyline(Vec2 centre, double r, double start, double sweep) {
  const double d = segments_per_turn(r);
  // The arc gets its share of a full turn, rounded up: a quarter turn at 45 segments per turn
  // takes 12.
  const double want = std::ceil(std::abs(sweep) / core::kTwoPi * d);
  // A sweep that is not a number still gets its points (they do not project, so nothing draws).
  const std::size_t n = std::isfinite(want) ? static_cast<std::size_t>(std::max(want, 4.0)) : 4;
  std::vector<Vec2> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double theta = start + sweep * static_cast<double>(i) / static_cast<double>(n);
    out.push_back(Vec2{centre.x + r * std::cos(theta), centre.y + r * std::sin(theta)});
  }
  return out;
}

std::vector<Vec2> sketch_circle_polyline(Vec2 centre, double r) {
  const unsigned n = segments_per_turn(r);
  std::vector<Vec2> out;
  out.reserve(n + 1);
  for (unsigned i = 0; i <= n; ++i) {
    const double theta = core::kTwoPi * i / n;
    // The closing point is computed from its angle, not copied, so it may differ from the first in
    // the last bits.
    out.push_back(Vec2{centre.x + r * std::cos(theta), centre.y + r * std::sin(theta)});
  }
  return out;
}

SketchTextFill sketch_text_fill(const SketchProjection& proj, std::span<const kovra::sketch::TextLoop> loops,
                                float clip_top, float clip_bottom, ImU32 colour) {
  SketchTextFill fill;
  // If no loop survives the checks below, these infinities make top exceed bottom and the fill
  // comes back empty.
  double lowest = INFINITY, highest = -INFINITY;
  for (const kovra::sketch::TextLoop& loop : loops) {
    if (loop.size() < 3)
      continue;
    auto screen = sketch_polyline_to_screen(proj, loop);
    if (!screen)
      continue;
    for (const ui::Point& p : *screen) {
      lowest = std::min<double>(lowest, p[1]);
      highest = std::max<double>(highest, p[1]);
    }
    fill.loops.push_back(std::move(*screen));
  }
  const double top = std::max<double>(lowest, clip_top);
  const double bottom = std::min<double>(highest, clip_bottom);
  if (!(top < bottom)) {
    // The loops go too, because fill_sketch_text would otherwise still outline them.
    fill.loops.clear();
    return fill;
  }
  const double step = std::max((bottom - top) / kMaxTextRows, 1.0);
  fill.row_height = step;
  const double first = std::floor(top);
  std::vector<double> crossings;
  for (std::size_t row = 0;; ++row) {
    // Each row is computed from the first rather than from the one before, so rounding does not
    // build up down the text.
    const double y = first + static_cast<double>(row) * step;
    if (!(y < bottom))
      break;
    ++fill.rows;
    // Edges are sampled at the middle of the row, and the rectangles then cover its full height.
    const double ys = y + step / 2.0;
    crossings.clear();
    for (const std::vector<ui::Point>& loop : fill.loops) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const ui::Point& a = loop[i];
        const ui::Point& b = loop[(i + 1) % loop.size()];
        const double ya = a[1], yb = b[1];
        // A vertex exactly on the scanline counts as the lower side for both of its edges. With
        // edges 0 to 10 and 10 to 20 and ys 10, only the second crosses, so the pairing below
        // stays even. Horizontal edges never pass, so yb - ya is not zero.
        if ((ys >= ya) != (ys >= yb))
          crossings.push_back(a[0] + (static_cast<double>(b[0]) - a[0]) * (ys - ya) / (yb - ya));
      }
    }
    // A plain less-than is no valid ordering once a value is not a number; strong_order ranks
    // every double.
    std::ranges::sort(crossings, [](double l, double r) { return std::strong_order(l, r) < 0; });
    const auto y0 = static_cast<float>(y), y1 = static_cast<float>(y + step);
    // Crossings at 10, 20, 30 and 40 fill 10 to 20 and 30 to 40, leaving the gap between as the
    // counter.
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const auto x0 = static_cast<float>(crossings[k]), x1 = static_cast<float>(crossings[k + 1]);
      // Indices count from the start of the whole mesh, so each rectangle adds its own offset; its
      // two triangles share the edge from top right to bottom left.
      const auto base = static_cast<std::uint32_t>(fill.vertices.size());
      fill.vertices.insert(fill.vertices.end(),
                           {ui::MeshVertex{{x0, y0}, colour}, ui::MeshVertex{{x1, y0}, colour},
                            ui::MeshVertex{{x0, y1}, colour}, ui::MeshVertex{{x1, y1}, colour}});
      fill.indices.insert(fill.indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
  }
  return fill;
}

void fill_sketch_text(ImDrawList& painter, const SketchProjection& proj,
                      std::span<const kovra::sketch::TextLoop> loops, ImU32 colour) {
  const SketchTextFill fill =
      sketch_text_fill(proj, loops, painter.GetClipRectMin().y, painter.GetClipRectMax().y, colour);
  if (!fill.indices.empty())
    ui::draw_mesh(painter, fill.vertices, fill.indices);
  std::vector<ImVec2> path;
  for (const std::vector<ui::Point>& loop : fill.loops) {
    path.clear();
    for (const ui::Point& p : loop)
      path.emplace_back(p[0], p[1]);
    // Runs over the edges of the fill, which step from row to row.
    painter.AddPolyline(path.data(), static_cast<int>(path.size()), colour, ImDrawFlags_Closed,
                        kTextOutlineWidth);
  }
}

} // namespace kovra::app::tools::sketch
