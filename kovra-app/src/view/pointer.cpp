// The pointer flow of the 3D view and the screen geometry of tool handles. Grips are placed anew
// every frame from the tool's handles, so a value the tool recomputes moves the grip at once;
// the grab offsets keep the pointer's relation to the handle from the moment it was grabbed, so
// the first drag frame reproduces the current value and the handle never jumps.

#include "kovra-app/src/view/pointer.hpp"

#include <cmath>

namespace kovra::app {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

ScreenPoint sub2(ScreenPoint a, ScreenPoint b) {
  return {a[0] - b[0], a[1] - b[1]};
}
float len2(ScreenPoint v) {
  return std::hypot(v[0], v[1]);
}

} // namespace

std::optional<HandleGrip> handle_grip(const ViewportMatrices& m, const ToolHandle& handle,
                                      const HandleInfo& info) {
  const Vec3f& origin = handle.base;
  const Vec3f& direction = handle.direction;
  if (info.drag_kind == kHandlePlanar) {
    const auto at = project_to_screen(m, origin);
    if (!at)
      return std::nullopt;
    return HandleGrip{*at, *at, {1.0f, 0.0f}};
  }
  if (info.drag_kind == kHandleRotation) {
    const Vec3f& reference = info.reference;
    const Vec3f k = vcross(direction, reference);
    const auto ring = [&](double degrees) {
      const auto a = static_cast<float>(degrees / kDegreesPerRadian);
      return vadd(origin, vscale(vadd(vscale(k, std::sin(a)), vscale(reference, std::cos(a))), info.radius));
    };
    const auto centre = project_to_screen(m, origin);
    const auto grip = project_to_screen(m, ring(handle.value));
    if (!centre || !grip)
      return std::nullopt;
    ScreenPoint dir{1.0f, 0.0f};
    if (const auto ahead = project_to_screen(m, ring(handle.value + 2.0))) {
      const ScreenPoint d = sub2(*ahead, *grip);
      if (const float l = len2(d); l > 0.001f)
        dir = {d[0] / l, d[1] / l};
    }
    return HandleGrip{*centre, *grip, dir};
  }
  const auto value = static_cast<float>(handle.value);
  const Vec3f tip = vadd(origin, vscale(direction, value));
  const auto so = project_to_screen(m, origin);
  const auto sb = project_to_screen(m, tip);
  if (!so || !sb)
    return std::nullopt;
  const Vec3f ahead = vadd(tip, vscale(direction, std::max(std::abs(value), 1.0f) * 0.01f));
  ScreenPoint v = sub2(*sb, *so);
  if (const auto st = project_to_screen(m, ahead))
    v = sub2(*st, *sb);
  if (const float l = len2(v); l > 0.001f)
    v = {v[0] / l, v[1] / l};
  else
    v = {0.0f, -1.0f};
  ScreenPoint grip = *sb;
  if (len2(sub2(*sb, *so)) < kLinearGripOffset) {
    const float side = handle.value < 0.0 ? -kLinearGripOffset : kLinearGripOffset;
    grip = {(*so)[0] + side * v[0], (*so)[1] + side * v[1]};
  }
  return HandleGrip{*so, grip, v};
}

std::optional<double> handle_axis_param(const Vec3f& origin, const Vec3f& direction, const Ray& ray) {
  const Vec3f w = vsub(origin, ray.origin);
  const float a = vdot(direction, direction);
  const float b = vdot(direction, ray.direction);
  const float c = vdot(ray.direction, ray.direction);
  const float den = a * c - b * b;
  if (std::abs(den) <= 0.000001f)
    return std::nullopt;
  return static_cast<double>((b * vdot(ray.direction, w) - c * vdot(direction, w)) / den);
}

std::optional<double> handle_angle_at_ray(const ToolHandle& handle, const Vec3f& reference, const Ray& ray) {
  const Vec3f& axis = handle.direction;
  const float den = vdot(ray.direction, axis);
  if (std::abs(den) < 0.0001f)
    return std::nullopt;
  const float t = vdot(vsub(handle.base, ray.origin), axis) / den;
  const Vec3f q = vsub(vadd(ray.origin, vscale(ray.direction, t)), handle.base);
  return std::atan2(static_cast<double>(vdot(vcross(axis, reference), q)),
                    static_cast<double>(vdot(reference, q))) *
         kDegreesPerRadian;
}

double linear_drag_value(double axis_param, double grab_offset, double snap_step) noexcept {
  double v = axis_param - grab_offset;
  if (snap_step > 0.0)
    v = std::round(v / snap_step) * snap_step;
  return v;
}

double rotation_drag_value(double angle, double grab_offset, double value) noexcept {
  const double x = angle - grab_offset - value;
  double r = std::fmod(x + 540.0, 360.0);
  if (r < 0.0)
    r += 360.0;
  r -= 180.0;
  return std::round((value + r) / 15.0) * 15.0;
}

} // namespace kovra::app
