/*
 * Flattens profile loops into polylines, maps their points to (angle, axial) pairs on a cylinder
 * and passes these to the shape kernel, which builds the solid between two radii. The cylinder
 * numbers go through make_frame first, and its orthonormal axes serve both the mapping and the
 * kernel call, so both measure angles from the same direction. Loop order matters: the first loop
 * is made counter-clockwise, later ones clockwise. The same polylines also give the bounding box
 * for turning a profile, whose exact segments are kept.
 */
#include "kovra-features/src/modify/wrap.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-core/src/vec3.hpp"

#include <algorithm>
#include <cmath>

namespace kovra::features {
namespace {

using core::cross;
using core::dot;

using occt::Vec3;

using kovra::core::kPi;

struct CylFrame {
  Vec3 origin, a, x, y;
};

// The unit frame of the cylinder; false when the axis is zero or the x direction lies along it.
bool make_frame(const std::array<double, 9>& f, CylFrame& out) {
  const Vec3 axis{f[3], f[4], f[5]};
  const double la = std::sqrt(dot(axis, axis));
  if (la < 1e-12) {
    return false;
  }
  const Vec3 a{axis[0] / la, axis[1] / la, axis[2] / la};
  const Vec3 xd{f[6], f[7], f[8]};
  const double along = dot(xd, a);
  // Removing the part along the axis lets a tilted x direction through. For axis (0, 0, 1) and
  // direction (3, 0, 4) this leaves (3, 0, 0), scaled to (1, 0, 0) below.
  Vec3 x{xd[0] - a[0] * along, xd[1] - a[1] * along, xd[2] - a[2] * along};
  const double lx = std::sqrt(dot(x, x));
  if (lx < 1e-12) {
    return false;
  }
  x = {x[0] / lx, x[1] / lx, x[2] / lx};
  out = {{f[0], f[1], f[2]}, a, x, cross(a, x)};
  return true;
}

// Distance along y is taken as arc length, so 5 mm on a radius of 10 gives 0.5 rad. The component
// along x is dropped, so how far the sketch plane lies from the axis has no effect.
occt::Point2d wrap_point(const std::array<double, 9>& plane, const Point2& p, const CylFrame& f,
                         double radius) {
  const core::Point3d q = core::plane_to_world(plane, p.x, p.y);
  const Vec3 d{q[0] - f.origin[0], q[1] - f.origin[1], q[2] - f.origin[2]};
  return {dot(f.y, d) / radius, dot(f.a, d)};
}

// Emits the start of a segment but not its end, since the next segment of the loop begins there;
// segments must therefore come in loop order.
void add_polyline_points(const CSeg& seg, std::vector<Point2>& out) {
  if (const auto* line = std::get_if<CSegLine>(&seg)) {
    out.push_back(line->a);
  } else if (const auto* arc = std::get_if<CSegArc>(&seg)) {
    const double rho = std::hypot(arc->a.x - arc->c.x, arc->a.y - arc->c.y);
    const double a0 = std::atan2(arc->a.y - arc->c.y, arc->a.x - arc->c.x);
    double a1 = std::atan2(arc->b.y - arc->c.y, arc->b.x - arc->c.x);
    if (arc->ccw) {
      // The end angle is shifted until it lies past the start in the arc's direction.
      // Counter-clockwise from 90° to 0° becomes 90° to 360°, a sweep of 270°; coincident ends
      // become a full circle.
      while (a1 <= a0 + 1e-12) {
        a1 += 2 * kPi;
      }
    } else {
      while (a1 >= a0 - 1e-12) {
        a1 -= 2 * kPi;
      }
    }
    int n = static_cast<int>(std::ceil(std::fabs(a1 - a0) / 0.17453292519943295));
    // Short arcs still get two steps, so a point in the middle of the curve survives and the arc
    // does not collapse to its chord.
    if (n < 3) {
      n = 2;
    }
    for (int k = 0; k < n; ++k) {
      const double phi = a0 + k * (a1 - a0) / n;
      out.push_back({arc->c.x + rho * std::cos(phi), arc->c.y + rho * std::sin(phi)});
    }
  } else if (const auto* circle = std::get_if<CSegCircle>(&seg)) {
    for (int k = 0; k < 36; ++k) {
      const double phi = k * 2 * kPi / 36;
      out.push_back({circle->c.x + circle->r * std::cos(phi), circle->c.y + circle->r * std::sin(phi)});
    }
  } else {
    const auto& spline = std::get<CSegSpline>(seg);
    std::vector<core::Point2d> pts;
    for (const Point2& p : spline.pts) {
      pts.push_back({p.x, p.y});
    }
    const std::vector<core::Point2d> b = core::spline_to_beziers(pts);
    // Neighbouring cubics share an end point, hence the stride of three; t stops at 7/8 because t
    // = 1 is the first sample of the next piece.
    for (std::size_t i = 0; i + 3 < b.size(); i += 3) {
      for (int k = 0; k < 8; ++k) {
        const double t = k / 8.0;
        const double s = 1 - t;
        const double w0 = s * s * s;
        const double w1 = 3 * s * s * t;
        const double w2 = 3 * s * t * t;
        const double w3 = t * t * t;
        out.push_back({w0 * b[i][0] + w1 * b[i + 1][0] + w2 * b[i + 2][0] + w3 * b[i + 3][0],
                       w0 * b[i][1] + w1 * b[i + 1][1] + w2 * b[i + 2][1] + w3 * b[i + 3][1]});
      }
    }
  }
}

bool same_point(const Point2& a, const Point2& b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9;
}

} // namespace

std::vector<std::vector<Point2>> profile_loops_to_polylines(std::span<const CLoop> loops) {
  std::vector<std::vector<Point2>> result;
  for (const CLoop& loop : loops) {
    std::vector<Point2> raw;
    for (const CSeg& seg : loop) {
      add_polyline_points(seg, raw);
    }
    std::vector<Point2> merged;
    for (const Point2& p : raw) {
      if (merged.empty() || !same_point(merged.back(), p)) {
        merged.push_back(p);
      }
    }
    if (merged.size() > 1 && same_point(merged.back(), merged.front())) {
      merged.pop_back();
    }
    // A loop without points is stored too, so positions match the input; feature_wrap_on_cylinder
    // tells the outer loop by index 0.
    result.push_back(std::move(merged));
  }
  return result;
}

occt::Point2d wrap_point_to_cylinder(const std::array<double, 9>& plane, const Point2& point,
                                     const std::array<double, 9>& frame, double radius) {
  CylFrame f{};
  if (!make_frame(frame, f)) {
    return {0, 0};
  }
  return wrap_point(plane, point, f, radius);
}

FeatureResult<ShapeHandle> feature_wrap_on_cylinder(const CProfile& profile,
                                                    const std::array<double, 12>& cylinder, double r1,
                                                    double r2) {
  std::array<double, 9> frame{};
  std::copy_n(cylinder.begin(), 9, frame.begin());
  CylFrame f{};
  if (!make_frame(frame, f)) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  const double radius = cylinder[9];
  const std::vector<std::vector<Point2>> polylines = profile_loops_to_polylines(profile.loops);
  std::vector<std::vector<occt::Point2d>> loops;
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    if (polylines[i].size() <= 2) {
      continue;
    }
    std::vector<occt::Point2d> wrapped;
    for (const Point2& p : polylines[i]) {
      wrapped.push_back(wrap_point(profile.plane, p, f, radius));
    }
    // Orientation is measured after the mapping, because a sketch plane facing the other way
    // mirrors the loop in (angle, axial) coordinates.
    double area = 0;
    for (std::size_t k = 0; k < wrapped.size(); ++k) {
      const auto& a = wrapped[k];
      const auto& b = wrapped[(k + 1) % wrapped.size()];
      area += a[0] * b[1] - b[0] * a[1];
    }
    area /= 2;
    if ((i == 0 && !(area > 0)) || (i > 0 && area > 0)) {
      std::reverse(wrapped.begin(), wrapped.end());
    }
    loops.push_back(std::move(wrapped));
  }
  if (loops.empty()) {
    return std::unexpected(feature_input_error("profil nemá uzavřenou smyčku"));
  }
  // The limit is 0.95 π, or 171° to either side of the x direction, which keeps a gap at the back
  // of the cylinder. On a radius of 10 that allows about 29.8 mm each way.
  for (const occt::Point2d& p : loops.front()) {
    if (std::fabs(p[0]) > 2.9845130209103035) {
      return std::unexpected(feature_input_error("profil je širší než obvod válce"));
    }
  }
  const double frame_numbers[9] = {f.origin[0], f.origin[1], f.origin[2], f.a[0], f.a[1],
                                   f.a[2],      f.x[0],      f.x[1],      f.x[2]};
  auto solid = occt::shape_wrap_on_cylinder(frame_numbers, r1, r2, loops);
  if (!solid) {
    return std::unexpected(feature_text_to_string(std::move(solid.error())));
  }
  return std::move(*solid);
}

CProfile eval_emboss_step_part2(const CProfile& profile, double angle_deg, double dx, double dy) {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  bool any = false;
  for (const auto& line : profile_loops_to_polylines(profile.loops)) {
    for (const Point2& p : line) {
      min_x = any ? std::min(min_x, p.x) : p.x;
      max_x = any ? std::max(max_x, p.x) : p.x;
      min_y = any ? std::min(min_y, p.y) : p.y;
      max_y = any ? std::max(max_y, p.y) : p.y;
      any = true;
    }
  }
  // All loops share one pivot, so holes keep their place within the outline. With a box from (0,
  // 0) to (4, 2) the pivot is (2, 1), and 90° takes (4, 1) to (2, 3) before the shift.
  const Point2 pivot{(min_x + max_x) / 2, (min_y + max_y) / 2};
  const double t = angle_deg * kPi / 180;
  const double c = std::cos(t);
  const double s = std::sin(t);
  auto map = [&](Point2& p) {
    const double x = p.x - pivot.x;
    const double y = p.y - pivot.y;
    p = {pivot.x + c * x - s * y + dx, pivot.y + s * x + c * y + dy};
  };
  CProfile out = profile;
  for (CLoop& loop : out.loops) {
    for (CSeg& seg : loop) {
      if (auto* line = std::get_if<CSegLine>(&seg)) {
        map(line->a);
        map(line->b);
      } else if (auto* arc = std::get_if<CSegArc>(&seg)) {
        map(arc->a);
        map(arc->b);
        map(arc->c);
      } else if (auto* circle = std::get_if<CSegCircle>(&seg)) {
        map(circle->c);
      } else {
        for (Point2& p : std::get<CSegSpline>(seg).pts) {
          map(p);
        }
      }
    }
  }
  return out;
}

} // namespace kovra::features
