// Screen ↔ sketch plane. The view's matrix is single precision (it is what the GPU draws with),
// so the picture and the picks agree; the ray is intersected with the plane in double precision,
// so that a point far from the origin still lands where the cursor is.

#include "kovra-app/src/tools/sketch/input/mapping.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-core/src/vec3.hpp"

namespace kovra::app::tools::sketch {

namespace {

using D3 = core::Vec3d;
using core::cross;
using core::dot;
using core::sub;

// m · (x, y, z, 1) in double precision, divided by its w.
D3 unproject(const Mat4& m, double x, double y, double z) noexcept {
  std::array<double, 4> r{};
  for (int row = 0; row < 4; ++row)
    r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
  return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

constexpr double kParallel = 1e-6;
constexpr double kBehind = 1e-6;
constexpr float kPickPixels = 8.0f;
constexpr float kPickProbe = 10.0f;
constexpr double kPickFallback = 0.8;

// The plane point under (x, y), through the inverse of the view's matrix.
std::optional<Vec2> plane_point(const Mat4& inverse, const ViewportRect& viewport,
                                const core::PlaneFrame& plane, float x, float y) {
  const double nx = (static_cast<double>(x) - viewport.min_x) / (viewport.max_x - viewport.min_x) * 2.0 - 1.0;
  const double ny = 1.0 - (static_cast<double>(y) - viewport.min_y) / (viewport.max_y - viewport.min_y) * 2.0;
  const D3 near = unproject(inverse, nx, ny, 0.0);
  const D3 far = unproject(inverse, nx, ny, 1.0);
  D3 d = sub(far, near);
  const double len = core::length(d);
  if (!(len > 0.0))
    return std::nullopt;
  d = {d[0] / len, d[1] / len, d[2] / len};
  const D3 origin{plane[0], plane[1], plane[2]};
  const D3 normal{plane[3], plane[4], plane[5]};
  const D3 xdir{plane[6], plane[7], plane[8]};
  const double denom = dot(d, normal);
  if (!(std::abs(denom) >= kParallel))
    return std::nullopt;
  const double t = dot(sub(origin, near), normal) / denom;
  // The ray leaves the plane behind it: above the horizon nothing of the plane is under the
  // cursor, and a point behind the eye would place geometry the user cannot see.
  if (!(t >= 0.0))
    return std::nullopt;
  const D3 p{near[0] + t * d[0], near[1] + t * d[1], near[2] + t * d[2]};
  const D3 rel = sub(p, origin);
  return Vec2{dot(rel, xdir), dot(rel, cross(normal, xdir))};
}

} // namespace

std::optional<Vec2> screen_to_sketch(const OrbitCamera& camera, const ViewportRect& viewport,
                                     const core::PlaneFrame& plane, float x, float y) {
  return plane_point(mat_inverse(camera_view_proj(camera, viewport_aspect(viewport))), viewport, plane, x, y);
}

std::optional<Vec2> screen_to_sketch(const App& app, const core::PlaneFrame& plane, float x, float y) {
  return screen_to_sketch(app.view.camera, app.viewport, plane, x, y);
}

std::optional<ScreenPos> sketch_to_screen(const Mat4& view_proj, const ViewportRect& viewport,
                                          const core::PlaneFrame& plane, Vec2 p) {
  const core::Point3d w = core::plane_to_world(plane, p.x, p.y);
  const Vec4f clip = mat_apply(
      view_proj, {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2]), 1.0f});
  if (!(clip[3] > kBehind))
    return std::nullopt;
  const float width = viewport.max_x - viewport.min_x;
  const float height = viewport.max_y - viewport.min_y;
  return ScreenPos{viewport.min_x + (clip[0] / clip[3] + 1.0f) * 0.5f * width,
                   viewport.min_y + (1.0f - clip[1] / clip[3]) * 0.5f * height};
}

double sketch_pick_radius(const OrbitCamera& camera, const ViewportRect& viewport,
                          const core::PlaneFrame& plane, float x, float y) {
  const Mat4 inverse = mat_inverse(camera_view_proj(camera, viewport_aspect(viewport)));
  const std::optional<Vec2> at = plane_point(inverse, viewport, plane, x, y);
  const std::optional<Vec2> beside = plane_point(inverse, viewport, plane, x + kPickProbe, y);
  if (!at || !beside)
    return kPickFallback;
  const double span = std::hypot(beside->x - at->x, beside->y - at->y) / kPickProbe;
  return kPickPixels * std::max(span, 1e-6);
}

double sketch_pick_radius(const App& app, const core::PlaneFrame& plane, float x, float y) {
  return sketch_pick_radius(app.view.camera, app.viewport, plane, x, y);
}

} // namespace kovra::app::tools::sketch
