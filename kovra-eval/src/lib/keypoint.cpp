// Resolving key points for the align and joint steps.

#include "kovra-eval/src/lib/keypoint.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-features/src/modify/construct.hpp"

namespace kovra::eval {

namespace {

// The 1e-12 floor keeps the division from blowing up on a degenerate vector. For example, (0, 3,
// 4) has length 5 and gives (0, 0.6, 0.8).
std::expected<doc::Vec3d, std::string> unit(const doc::Vec3d& v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len < 1e-12)
    return std::unexpected(std::string("nulový směr"));
  return doc::Vec3d{v[0] / len, v[1] / len, v[2] / len};
}

// Axis and plane key points are both built here, so a stored direction of either kind has passed
// the zero-length check and been scaled.
std::expected<KeyPoint, std::string> with_dir(KeyPointKind kind, const doc::Vec3d& point,
                                              const doc::Vec3d& dir) {
  auto u = unit(dir);
  if (!u)
    return std::unexpected(std::move(u.error()));
  return KeyPoint{kind, point, *u};
}

std::expected<KeyPoint, std::string> axis_keypoint(const doc::EvalContext& ctx, const doc::AxisRef& ref) {
  auto axis = resolve_axis_ref(ctx, ref);
  if (axis)
    return with_dir(KeyPointKind::axis, axis->origin, axis->dir);
  // Only an element reference can name a circular edge; the axis error stays in `axis` in case the
  // circle lookup fails as well.
  if (const auto* edge = std::get_if<doc::TopoRef>(&ref)) {
    // The kind changes to plane here, so callers must not assume that an axis reference gives an
    // axis key point.
    if (auto circle = edge_circle_of_ref(ctx, *edge))
      return with_dir(KeyPointKind::plane, circle->center, circle->normal);
  }
  return std::unexpected(std::move(axis.error()));
}

std::expected<KeyPoint, std::string> plane_keypoint(const doc::EvalContext& ctx, const doc::PlaneRef& ref) {
  const auto* face = std::get_if<doc::TopoRef>(&ref);
  auto plane = face ? resolve_planar_face_ref(ctx, *face) : resolve_plane_ref(ctx, ref);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  doc::Vec3d point = plane->origin;
  if (face) {
    // The face frame's origin is only some point of the plane; a key point on a face is where
    // the user sees it, the face's centroid.
    if (auto solid = exact_solid_of_ref(ctx, *face)) {
      // If the solid or the centroid can't be had, the frame's origin stays: it lies on the same
      // plane, so the key point is still valid.
      if (auto centroid = features::face_centroid(solid->solid->shape_unchecked(), solid->face_id))
        point = *centroid;
    }
  }
  return with_dir(KeyPointKind::plane, point, plane->normal);
}

} // namespace

std::expected<KeyPoint, std::string> resolve_keypoint(const doc::EvalContext& ctx, const doc::GeomRef& ref) {
  if (const auto* point = std::get_if<doc::PointRef>(&ref)) {
    auto p = resolve_point_ref(ctx, *point);
    if (!p)
      return std::unexpected(std::move(p.error()));
    // Built directly, since with_dir would reject the zero direction that marks a point.
    return KeyPoint{KeyPointKind::point, *p, {0, 0, 0}};
  }
  if (const auto* axis = std::get_if<doc::AxisRef>(&ref))
    return axis_keypoint(ctx, *axis);
  return plane_keypoint(ctx, std::get<doc::PlaneRef>(ref));
}

} // namespace kovra::eval
