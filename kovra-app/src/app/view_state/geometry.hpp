#pragma once

// Small stateless helpers shared by the viewport's handle drawing, origin planes, inspection
// marks, rectangle selection and picking: model points to screen points, the arc of an angle
// handle, the corners of an origin plane, the drawing order of the origin planes, the padlock
// glyph, the selection rectangle and the outline points of a construction element's pick shape.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kovra-app/src/app/view_state/camera.hpp"

struct ImDrawList;

namespace kovra::app {

using ScreenPoint = std::array<float, 2>; // GUI points, y downwards
using Vec3d = std::array<double, 3>;

// The distance of two screen points.
[[nodiscard]] inline float screen_distance(const ScreenPoint& a, const ScreenPoint& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The screen point of a model point for the frame's matrices, or nothing when the point is behind
// the eye (clip w ≤ 1e-6).
[[nodiscard]] std::optional<ScreenPoint> project_to_screen(const ViewportMatrices& ctx,
                                                           const Vec3f& p) noexcept;
// Points behind the eye are dropped.
[[nodiscard]] std::vector<ScreenPoint> project_points_to_screen(const ViewportMatrices& ctx,
                                                                std::span<const Vec3d> points);

struct PlaneCorners {
  std::vector<ScreenPoint> points; // ends before the first corner behind the eye
  bool behind = false;
};
// The corners x·s·u + y·s·v of a plane through the origin, for each coefficient pair in order.
[[nodiscard]] PlaneCorners plane_corners_on_screen(const ViewportMatrices& ctx,
                                                   std::span<const std::array<float, 2>> coefficients,
                                                   const Vec3f& u, const Vec3f& v, float size);

// |(a × b)·e|: how face-on the plane with axes a, b is seen from the eye e. A key that is not a
// number sorts last, so the order stays a strict weak one.
[[nodiscard]] inline float plane_facing_key(const Vec3f& a, const Vec3f& b, const Vec3f& eye) noexcept {
  const float k = std::abs(vdot(vcross(a, b), eye));
  return std::isnan(k) ? std::numeric_limits<float>::infinity() : k;
}
// Sorts the planes stably by ascending facing key: edge-on first, the most face-on plane last so
// that it is drawn on top. axes(plane) gives the plane's two axes as a pair.
template <class Plane, class AxesOf>
void order_planes_by_facing(std::vector<Plane>& planes, const Vec3f& eye, AxesOf axes) {
  std::ranges::stable_sort(planes, [&](const Plane& l, const Plane& r) {
    const auto [la, lb] = axes(l);
    const auto [ra, rb] = axes(r);
    return plane_facing_key(la, lb, eye) < plane_facing_key(ra, rb, eye);
  });
}

// The ring point at α = (start + 5k)° for k = k0 … k1 (inclusive), about the handle origin with
// w = direction × reference, radius rho; points behind the eye are left out.
[[nodiscard]] std::vector<ScreenPoint> handle_arc_points(const ViewportMatrices& ctx, const Vec3f& origin,
                                                         const Vec3f& direction, const Vec3f& reference,
                                                         float rho, float start_degrees, int k0, int k1);

// (x − 3 cos θ, y − 1 − 4 sin θ) with θ = kπ/8 for k = k0 … k1: with 0 … 8 the upper half of the
// padlock's shackle, right to left.
[[nodiscard]] std::vector<ScreenPoint> padlock_shackle_points(ScreenPoint centre, int k0, int k1);

// How the selection rectangle looks: dragged to the right (or straight) it is a blue window
// selection with a solid outline, to the left a green crossing selection with dashed sides.
struct SelectionRectStyle {
  std::array<std::uint8_t, 3> colour{};
  std::uint8_t fill_alpha = 31; // 12 %
  bool dashed = false;
  friend bool operator==(const SelectionRectStyle&, const SelectionRectStyle&) = default;
};
[[nodiscard]] SelectionRectStyle selection_rect_style(ScreenPoint start, ScreenPoint current) noexcept;
// The dashes of the segment a → b: 6 points drawn, 4 left out, starting at a; the last dash is
// cut at b.
[[nodiscard]] std::vector<std::array<ScreenPoint, 2>> dash_segments(ScreenPoint a, ScreenPoint b);
void paint_selection_rect(ImDrawList& painter, ScreenPoint start, ScreenPoint current);

// What a construction element is picked by: a quad about its centre with two half extents, a
// segment, or a point.
struct PickQuad {
  Vec3f centre{}, half_u{}, half_v{};
  friend bool operator==(const PickQuad&, const PickQuad&) = default;
};
struct PickSegment {
  Vec3f a{}, b{};
  friend bool operator==(const PickSegment&, const PickSegment&) = default;
};
struct PickPoint {
  Vec3f p{};
  friend bool operator==(const PickPoint&, const PickPoint&) = default;
};
using PickShape = std::variant<PickQuad, PickSegment, PickPoint>;
// The shape's outline as a polyline: a quad's four corners closed by the first again (5 points),
// a segment's two ends, a point alone.
[[nodiscard]] std::vector<Vec3f> pick_shape_points(const PickShape& shape);

} // namespace kovra::app
