/*
 * Turns model-space points into window positions through the frame's view-projection matrix and
 * viewport rectangle, and shapes what is drawn or picked there. The plane corners and handle arcs
 * are built in model space first and then go through the same single-point projection, so they
 * share its rule for points behind the eye. The padlock shackle and the selection rectangle work
 * in screen coordinates from the start. Nothing is kept between calls.
 */
#include "kovra-app/src/app/view_state/geometry.hpp"

#include <imgui.h>

#include <numbers>

#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

// Divides by w and maps -1..1 onto the rectangle, flipping y because screen y grows downwards: in
// an 800 by 600 rectangle at 0, 0, a divided (0.5, 0.5) lands at (600, 150).
std::optional<ScreenPoint> project_to_screen(const ViewportMatrices& ctx, const Vec3f& p) noexcept {
  const Vec4f c = mat_apply(ctx.view_proj, {p[0], p[1], p[2], 1.0f});
  // Written as a negated "greater than" so that a NaN w is rejected too.
  if (!(c[3] > 1e-6f))
    return std::nullopt;
  const ViewportRect& r = ctx.rect;
  return ScreenPoint{r.min_x + (c[0] / c[3] + 1.0f) / 2.0f * (r.max_x - r.min_x),
                     r.min_y + (1.0f - c[1] / c[3]) / 2.0f * (r.max_y - r.min_y)};
}

// Points behind the eye are left out, so the result can be shorter than the input and its indices
// need not match.
std::vector<ScreenPoint> project_points_to_screen(const ViewportMatrices& ctx,
                                                  std::span<const Vec3d> points) {
  std::vector<ScreenPoint> out;
  out.reserve(points.size());
  for (const Vec3d& p : points)
    if (auto s = project_to_screen(
            ctx, {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}))
      out.push_back(*s);
  return out;
}

PlaneCorners plane_corners_on_screen(const ViewportMatrices& ctx,
                                     std::span<const std::array<float, 2>> coefficients, const Vec3f& u,
                                     const Vec3f& v, float size) {
  PlaneCorners out;
  for (const auto& [x, y] : coefficients) {
    const auto s = project_to_screen(ctx, vadd(vscale(u, x * size), vscale(v, y * size)));
    if (!s) {
      // One hidden corner ends the work; `points` then holds just the corners before it, so check
      // `behind` first.
      out.behind = true;
      break;
    }
    out.points.push_back(*s);
  }
  return out;
}

// Steps of 5 degrees with both ends included: start 0 with k 0 to 18 gives 19 points up to 90
// degrees. It is a true circle of radius rho when direction and reference are perpendicular unit
// vectors.
std::vector<ScreenPoint> handle_arc_points(const ViewportMatrices& ctx, const Vec3f& origin,
                                           const Vec3f& direction, const Vec3f& reference, float rho,
                                           float start_degrees, int k0, int k1) {
  const Vec3f w = vcross(direction, reference);
  std::vector<ScreenPoint> out;
  for (int k = k0; k <= k1; ++k) {
    const float alpha = (start_degrees + 5.0f * static_cast<float>(k)) * std::numbers::pi_v<float> / 180.0f;
    const Vec3f ring =
        vadd(origin, vscale(vadd(vscale(reference, std::cos(alpha)), vscale(w, std::sin(alpha))), rho));
    if (auto s = project_to_screen(ctx, ring))
      out.push_back(*s);
  }
  return out;
}

// Steps of 22.5 degrees: k = 0 is 3 left of the centre and 1 up, k = 4 the top at 5 up, k = 8 the
// right end.
std::vector<ScreenPoint> padlock_shackle_points(ScreenPoint centre, int k0, int k1) {
  std::vector<ScreenPoint> out;
  for (int k = k0; k <= k1; ++k) {
    const float theta = static_cast<float>(k) * std::numbers::pi_v<float> / 8.0f;
    out.push_back({centre[0] - 3.0f * std::cos(theta), centre[1] - 1.0f - 4.0f * std::sin(theta)});
  }
  return out;
}

// Only x decides; equal x counts as left to right.
SelectionRectStyle selection_rect_style(ScreenPoint start, ScreenPoint current) noexcept {
  if (start[0] <= current[0])
    return {{31, 111, 197}, 31, false};
  return {{42, 154, 58}, 31, true};
}

std::vector<std::array<ScreenPoint, 2>> dash_segments(ScreenPoint a, ScreenPoint b) {
  const std::array<ui::Point, 2> line{a, b};
  std::vector<std::array<ScreenPoint, 2>> out;
  for (const std::vector<ui::Point>& dash : ui::dash_polyline(line, 6.0f, 4.0f))
    out.push_back({dash.front(), dash.back()});
  return out;
}

void paint_selection_rect(ImDrawList& painter, ScreenPoint start, ScreenPoint current) {
  // Needs the unsorted points, as lo and hi lose the drag's direction.
  const SelectionRectStyle style = selection_rect_style(start, current);
  const ImVec2 lo{std::min(start[0], current[0]), std::min(start[1], current[1])};
  const ImVec2 hi{std::max(start[0], current[0]), std::max(start[1], current[1])};
  const auto [r, g, b] = style.colour;
  // The GUI blends straight alpha, so the colour goes in unscaled with the 12 % alpha; on screen
  // this is the premultiplied (0.12 · colour, 31).
  painter.AddRectFilled(lo, hi, IM_COL32(r, g, b, style.fill_alpha));
  const ImU32 line = IM_COL32(r, g, b, 255);
  if (!style.dashed) {
    painter.AddRect(lo, hi, line, 0.0f, 0, 1.0f);
    return;
  }
  const std::array<ScreenPoint, 4> corners{ScreenPoint{lo.x, lo.y}, ScreenPoint{hi.x, lo.y},
                                           ScreenPoint{hi.x, hi.y}, ScreenPoint{lo.x, hi.y}};
  // The modulo closes the outline; dashes start afresh at each corner.
  for (std::size_t i = 0; i < 4; ++i)
    for (const auto& [p, q] : dash_segments(corners[i], corners[(i + 1) % 4]))
      painter.AddLine({p[0], p[1]}, {q[0], q[1]}, line, 1.0f);
}

// A quad repeats its first corner, so its five points draw a closed outline.
std::vector<Vec3f> pick_shape_points(const PickShape& shape) {
  if (const auto* q = std::get_if<PickQuad>(&shape)) {
    const Vec3f& c = q->centre;
    const Vec3f& a = q->half_u;
    const Vec3f& b = q->half_v;
    const Vec3f first = vsub(vsub(c, a), b);
    return {first, vsub(vadd(c, a), b), vadd(vadd(c, a), b), vadd(vsub(c, a), b), first};
  }
  if (const auto* s = std::get_if<PickSegment>(&shape))
    return {s->a, s->b};
  return {std::get<PickPoint>(shape).p};
}

} // namespace kovra::app
