/*
 * Derives planes, axes and points by vector algebra, either from what the kernel reports about one
 * face or edge or from planes and lines already made. Nearly all plane builders end in
 * plane_frame_from_normal, which normalises the normal and squares the x hint against it, so they
 * supply a normal and a preferred direction. Lengths under 1e-12 count as no direction, 1e-9 is
 * the usual limit for parallel input, and 1e-6 is the distance within which two lines count as
 * meeting.
 */
#include "kovra-features/src/modify/construct.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-occt/src/query.hpp"

#include <cmath>

namespace kovra::features {
namespace {

using core::cross;
using core::dot;
using core::length;

using occt::Vec3;

using kovra::core::kDegree;

Vec3 operator+(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 operator*(const Vec3& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}

// The returned std::unexpected converts to a FeatureResult of whatever value type, so one helper
// serves points, axes and planes.
std::unexpected<FeatureError> fail(const char* text) {
  return std::unexpected(feature_input_error(text));
}

FeatureResult<Vec3> unit(const Vec3& v) {
  const double len = length(v);
  if (len < 1e-12) {
    return fail("nulový směr");
  }
  return v * (1 / len);
}

// Picks a world axis well away from a unit v, so that a projection or cross product with it cannot
// vanish. With |v.x| below 0.9, the part of x across v is longer than 0.43.
Vec3 seed_axis(const Vec3& v) {
  return std::fabs(v[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
}
// Keeps x up to |v.x| of about 0.949, so a normal with x = 0.92 gets x here but y from seed_axis.
// Moving either limit would turn the x direction of frames built with it.
Vec3 face_hint(const Vec3& v) {
  return 1 - v[0] * v[0] > 0.1 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
}

// Turns v about the unit axis a by the angle (right-hand rule).
Vec3 turned(const Vec3& v, const Vec3& a, double angle_deg) {
  const double t = angle_deg * kDegree;
  // Both callers pass v perpendicular to a, where the last term is zero and the length of v is
  // kept.
  return v * std::cos(t) + cross(a, v) * std::sin(t) + a * (dot(a, v) * (1 - std::cos(t)));
}

} // namespace

// The hint need be neither unit nor perpendicular: its part along the normal is removed first.
// Hint (1, 0, 1) with normal z gives x direction (1, 0, 0).
FeatureResult<PlaneAxes> plane_frame_from_normal(const Vec3& origin, const Vec3& normal, const Vec3& hint) {
  const auto n = unit(normal);
  if (!n) {
    return std::unexpected(n.error());
  }
  Vec3 x = hint - *n * dot(hint, *n);
  // A zero hint, or one along the normal, leaves nothing to normalise, so a seed axis replaces it
  // instead of failing.
  if (length(x) < 1e-9) {
    const Vec3 s = seed_axis(*n);
    x = s - *n * dot(s, *n);
  }
  const auto xu = unit(x);
  if (!xu) {
    return std::unexpected(xu.error());
  }
  return PlaneAxes{origin, *n, *xu};
}

FeatureResult<PlaneAxes> plane_frame_through_point(const Vec3& point, const Vec3& direction) {
  const auto n = unit(direction);
  if (!n) {
    return std::unexpected(n.error());
  }
  // Points of one plane share this origin, so they give the same frame: (3, 4, 5) and (8, 0, 5)
  // with normal z both give (0, 0, 5).
  return plane_frame_from_normal(*n * dot(*n, point), *n, face_hint(*n));
}

FeatureResult<PlaneAxes> face_plane_frame(ShapeRef shape, std::int32_t face_id) {
  const auto info = occt::shape_face_info(shape, face_id);
  if (!info) {
    return fail("plocha neexistuje");
  }
  const auto* plane = std::get_if<occt::PlaneFaceInfo>(&*info);
  if (plane == nullptr) {
    return fail("plocha není rovinná");
  }
  const auto n = unit(plane->normal);
  if (!n) {
    return std::unexpected(n.error());
  }
  // The origin is the foot from the world origin, not the centroid, so it may lie off the face.
  return plane_frame_from_normal(*n * dot(*n, plane->centroid), *n, face_hint(*n));
}

FeatureResult<Vec3> face_centroid(ShapeRef shape, std::int32_t face_id) {
  const auto info = occt::shape_face_info(shape, face_id);
  if (!info) {
    return fail("plocha neexistuje");
  }
  // Compiles only while every alternative of the face info has a `centroid` member.
  return std::visit([](const auto& i) { return i.centroid; }, *info);
}

FeatureResult<AxisLine> face_axis(ShapeRef shape, std::int32_t face_id) {
  const auto info = occt::shape_face_info(shape, face_id);
  if (!info) {
    return fail("plocha neexistuje");
  }
  Vec3 origin{};
  Vec3 axis{};
  if (const auto* c = std::get_if<occt::CylinderFaceInfo>(&*info)) {
    origin = c->origin;
    axis = c->axis;
  } else if (const auto* k = std::get_if<occt::ConeFaceInfo>(&*info)) {
    origin = k->origin;
    axis = k->axis;
  } else if (const auto* t = std::get_if<occt::TorusFaceInfo>(&*info)) {
    origin = t->center;
    axis = t->axis;
  } else {
    return fail("plocha nemá osu");
  }
  const auto d = unit(axis);
  if (!d) {
    return std::unexpected(d.error());
  }
  return AxisLine{origin, *d};
}

// A missing face and a face of another kind give the same error here.
FeatureResult<Vec3> face_sphere_torus_center(ShapeRef shape, std::int32_t face_id) {
  const auto info = occt::shape_face_info(shape, face_id);
  if (info) {
    if (const auto* s = std::get_if<occt::SphereFaceInfo>(&*info)) {
      return s->center;
    }
    if (const auto* t = std::get_if<occt::TorusFaceInfo>(&*info)) {
      return t->center;
    }
  }
  return fail("plocha není koule ani torus");
}

FeatureResult<AxisLine> edge_axis(ShapeRef shape, std::int32_t edge_id) {
  const auto info = occt::shape_edge_curve_info(shape, edge_id);
  if (!info) {
    return fail("hrana neexistuje");
  }
  if (const auto* c = std::get_if<occt::CircleEdgeInfo>(&*info)) {
    const auto d = unit(c->axis);
    if (!d) {
      return std::unexpected(d.error());
    }
    return AxisLine{c->center, *d};
  }
  // Reads the edge again and refuses whatever is not a straight line.
  return line_edge_axis(shape, edge_id);
}

FeatureResult<AxisLine> line_edge_axis(ShapeRef shape, std::int32_t edge_id) {
  const auto info = occt::shape_edge_curve_info(shape, edge_id);
  if (!info) {
    return fail("hrana neexistuje");
  }
  const auto* line = std::get_if<occt::LineEdgeInfo>(&*info);
  if (line == nullptr) {
    return fail("hrana není úsečka");
  }
  // The direction runs from start to end, so swapping the ends flips the axis.
  const auto d = unit(line->end - line->start);
  if (!d) {
    return std::unexpected(d.error());
  }
  return AxisLine{line->start, *d};
}

FeatureResult<Vec3> edge_circle_info(ShapeRef shape, std::int32_t edge_id) {
  const auto info = occt::shape_edge_curve_info(shape, edge_id);
  if (info) {
    if (const auto* c = std::get_if<occt::CircleEdgeInfo>(&*info)) {
      return c->center;
    }
  }
  return fail("hrana není kružnice ani oblouk");
}

// The reference, freed of its part along the axis, marks angle 0. For a z axis through the world
// origin, radius 5, reference x and 90°, the frame has origin (0, 5, 0), normal y and x direction
// z.
FeatureResult<PlaneAxes> tangent_plane_frame(ShapeRef shape, std::int32_t face_id, double angle_deg,
                                             const Vec3& reference) {
  const auto info = occt::shape_face_info(shape, face_id);
  const auto* cylinder = info ? std::get_if<occt::CylinderFaceInfo>(&*info) : nullptr;
  if (cylinder == nullptr) {
    return fail("tečná rovina potřebuje válcovou plochu");
  }
  const auto a = unit(cylinder->axis);
  if (!a) {
    return std::unexpected(a.error());
  }
  Vec3 r = reference - *a * dot(reference, *a);
  // A reference along the axis marks no angle, so a repeatable perpendicular takes its place.
  if (length(r) < 1e-9) {
    r = cross(*a, seed_axis(*a));
  }
  const auto ru = unit(r);
  if (!ru) {
    return std::unexpected(ru.error());
  }
  const Vec3 turned_r = turned(*ru, *a, angle_deg);
  return plane_frame_from_normal(cylinder->origin + turned_r * cylinder->radius, turned_r, *a);
}

FeatureResult<PlaneAxes> plane_at_angle_frame(const PlaneAxes& base, const AxisLine& axis, double angle_deg) {
  const auto d = unit(axis.direction);
  if (!d) {
    return std::unexpected(d.error());
  }
  // Only the part of the normal across the axis is turned, so the new plane contains the axis even
  // when the base plane is tilted to it.
  const Vec3 v = base.normal - *d * dot(base.normal, *d);
  if (length(v) < 1e-9) {
    return fail("osa je kolmá k rovině");
  }
  const Vec3 vt = turned(v * (1 / length(v)), *d, angle_deg);
  return plane_frame_from_normal(axis.origin, vt, *d);
}

FeatureResult<PlaneAxes> plane_perpendicular_to_axis(const AxisLine& axis, const Vec3& point) {
  return plane_frame_from_normal(point, axis.direction, cross(axis.direction, seed_axis(axis.direction)));
}

FeatureResult<PlaneAxes> plane_through_edges(const AxisLine& a, const AxisLine& b) {
  const auto d1 = unit(a.direction);
  if (!d1) {
    return std::unexpected(d1.error());
  }
  const Vec3 delta = b.origin - a.origin;
  Vec3 n = cross(*d1, b.direction);
  if (length(n) >= 1e-9) {
    // This is the distance between the two lines, measured along their common normal.
    if (std::fabs(dot(delta, n) / length(n)) > 1e-6) {
      return fail("hrany neleží v jedné rovině");
    }
    return plane_frame_from_normal(a.origin, n, *d1);
  }
  // Parallel directions give no normal, so the vector joining the lines spans the plane with d1;
  // it adds nothing when the lines coincide.
  n = cross(*d1, delta);
  if (length(n) < 1e-9) {
    return fail("hrany leží na jedné přímce");
  }
  return plane_frame_from_normal(a.origin, n, *d1);
}

FeatureResult<PlaneAxes> plane_through_points(const Vec3& a, const Vec3& b, const Vec3& c) {
  // The order of the points sets the side of the normal: swapping b and c flips it.
  const Vec3 n = cross(b - a, c - a);
  if (length(n) < 1e-9) {
    return fail("body leží na jedné přímce");
  }
  return plane_frame_from_normal(a, n, b - a);
}

FeatureResult<PlaneAxes> midplane_frame(const PlaneAxes& a, const PlaneAxes& b) {
  const auto n1 = unit(a.normal);
  const auto n2 = unit(b.normal);
  if (!n1 || !n2) {
    return fail("nulový směr");
  }
  if (length(cross(*n1, *n2)) < 1e-9) {
    // Parallel planes, facing the same or opposite ways, meet halfway with the normal of a: z = 0
    // and z = 10 give z = 5.
    return PlaneAxes{a.origin + *n1 * (dot(b.origin - a.origin, *n1) / 2), a.normal, a.x_dir};
  }
  const auto line = planes_intersection_axis(a, b);
  if (!line) {
    return std::unexpected(line.error());
  }
  // Points at equal signed distance from both planes satisfy this normal. For x = 0 and y = 0 it
  // is (1, −1, 0), the plane y = x; flipping one input normal selects the other bisector.
  return plane_frame_from_normal(line->origin, *n1 - *n2, line->direction);
}

FeatureResult<AxisLine> planes_intersection_axis(const PlaneAxes& a, const PlaneAxes& b) {
  const auto n1 = unit(a.normal);
  const auto n2 = unit(b.normal);
  if (!n1 || !n2) {
    return fail("nulový směr");
  }
  const Vec3 d = cross(*n1, *n2);
  const double u = dot(d, d);
  if (u < 1e-18) {
    return fail("roviny jsou rovnoběžné");
  }
  const double h1 = dot(*n1, a.origin);
  const double h2 = dot(*n2, b.origin);
  // Both cross products are perpendicular to d, so this is the point of the line nearest the world
  // origin. Planes x = 2 and y = 3 give (2, 3, 0).
  return AxisLine{(cross(*n2, d) * h1 + cross(d, *n1) * h2) * (1 / u), d * (1 / std::sqrt(u))};
}

FeatureResult<AxisLine> axis_through_points(const Vec3& a, const Vec3& b) {
  const auto d = unit(b - a);
  if (!d) {
    return std::unexpected(d.error());
  }
  return AxisLine{a, *d};
}

FeatureResult<Vec3> edges_intersection_point(const AxisLine& a, const AxisLine& b) {
  const auto d1 = unit(a.direction);
  const auto d2 = unit(b.direction);
  if (!d1 || !d2) {
    return fail("nulový směr");
  }
  const double c = dot(*d1, *d2);
  // The squared sine of the angle between the lines, and the divisor of s and t below.
  const double m = 1 - c * c;
  if (std::fabs(m) < 1e-9) {
    return fail("hrany jsou rovnoběžné");
  }
  const Vec3 w = a.origin - b.origin;
  const double wa = dot(*d2, w);
  const double wb = dot(*d1, w);
  // The parameters of the closest points, with the lines taken as endless, so the meeting point
  // may lie beyond the ends of the edges.
  const double s = (c * wa - wb) / m;
  const double t = (wa - c * wb) / m;
  const Vec3 q1 = a.origin + *d1 * s;
  const Vec3 q2 = b.origin + *d2 * t;
  if (length(q1 - q2) > 1e-6) {
    return fail("hrany se neprotínají");
  }
  return (q1 + q2) * 0.5;
}

FeatureResult<Vec3> edge_plane_intersection_point(const AxisLine& line, const PlaneAxes& plane) {
  const auto d = unit(line.direction);
  if (!d) {
    return std::unexpected(d.error());
  }
  const double h = dot(*d, plane.normal);
  if (std::fabs(h) < 1e-9) {
    return fail("hrana je rovnoběžná s rovinou");
  }
  // The sum divides the offset along the normal by the slope h. From the origin along z to the
  // plane z = 5 it moves by 5.
  return line.origin + *d * (dot(plane.normal, plane.origin - line.origin) / h);
}

FeatureResult<Vec3> planes_intersection_point(const PlaneAxes& a, const PlaneAxes& b, const PlaneAxes& c) {
  const Vec3& n1 = a.normal;
  const Vec3& n2 = b.normal;
  const Vec3& n3 = c.normal;
  // Zero when two planes are parallel or all three normals lie in one plane. Otherwise Cramer's
  // rule applies: x = 1, y = 2 and z = 3 give (1, 2, 3).
  const double det = dot(n1, cross(n2, n3));
  if (std::fabs(det) < 1e-9) {
    return fail("roviny nemají jediný průsečík");
  }
  const double h1 = dot(n1, a.origin);
  const double h2 = dot(n2, b.origin);
  const double h3 = dot(n3, c.origin);
  return (cross(n2, n3) * h1 + cross(n3, n1) * h2 + cross(n1, n2) * h3) * (1 / det);
}

} // namespace kovra::features
