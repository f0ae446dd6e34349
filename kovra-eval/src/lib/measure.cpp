// Measuring picks: gathering triangles and polylines from display data, face planarity, edge
// lengths (the kernel's exact line or circle where it may be asked), angles, and closest
// distances by brute force over points, segments and triangles.

#include "kovra-eval/src/lib/measure.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

using core::add;
using core::cross;
using core::dot;
using core::length;
using core::scaled;
using core::sub;

namespace {

constexpr double kDegPerRad = 57.29577951308232;
constexpr double kTwoPi = 2 * std::numbers::pi;

Vec3d widen(const occt::Vec3f& p) {
  return {p[0], p[1], p[2]};
}

Vec3d unit(const Vec3d& v) {
  return scaled(v, 1.0 / std::max(length(v), 1e-300));
}

double triangle_area(const MeasureTriangle& t) {
  return 0.5 * length(cross(sub(t[1], t[0]), sub(t[2], t[0])));
}

double total_area(std::span<const MeasureTriangle> triangles) {
  double area = 0;
  for (const MeasureTriangle& t : triangles)
    area += triangle_area(t);
  return area;
}

const features::BodyDisplay* display_of(const doc::CBody& body) {
  const GeomHolder* holder = body_geom_holder(body);
  return holder ? holder->display.get() : nullptr;
}

// Closest pair search -----------------------------------------------------------------------------

struct Best {
  MeasureDistance d;
  void offer(double distance, const Vec3d& on_first, const Vec3d& on_second) {
    if (!d.found || distance < d.distance) // ties keep the earlier pair
      d = MeasureDistance{true, distance, on_first, on_second};
  }
};

struct PickParts {
  std::vector<Vec3d> points;
  std::vector<MeasureSegment> segments;
  std::span<const MeasureTriangle> triangles;
};

std::vector<Vec3d> triangle_vertices(std::span<const MeasureTriangle> triangles) {
  std::vector<Vec3d> out;
  out.reserve(triangles.size() * 3);
  for (const MeasureTriangle& t : triangles)
    out.insert(out.end(), t.begin(), t.end());
  return out;
}

PickParts parts_of(const PickGeom& g) {
  PickParts out;
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, PickPoint>) {
          out.points = {p.point};
        } else if constexpr (std::is_same_v<T, PickEdge>) {
          out.points = p.polyline;
          out.segments = measure_polyline_segments(p.polyline);
        } else if constexpr (std::is_same_v<T, PickFaces> || std::is_same_v<T, PickPlanarFace>) {
          out.points = triangle_vertices(p.triangles);
          out.segments = measure_triangle_edges(p.triangles);
          out.triangles = p.triangles;
        } else if constexpr (std::is_same_v<T, PickSurface>) {
          out.points = triangle_vertices(p.triangles);
          out.segments = measure_triangle_edges(p.triangles);
        } else if constexpr (std::is_same_v<T, PickAxis>) {
          const Vec3d reach = scaled(p.direction, kMeasureAxisReach);
          out.segments = {MeasureSegment{sub(p.point, reach), add(p.point, reach)}};
        }
      },
      g);
  return out;
}

Vec3d closest_on_segment(const Vec3d& p, const MeasureSegment& s) {
  const Vec3d ab = sub(s[1], s[0]);
  const double len2 = dot(ab, ab);
  if (len2 <= 0)
    return s[0];
  const double t = std::clamp(dot(sub(p, s[0]), ab) / len2, 0.0, 1.0);
  return add(s[0], scaled(ab, t));
}

// The closest points of two segments (first on a, then on b).
std::pair<Vec3d, Vec3d> closest_segment_segment(const MeasureSegment& a, const MeasureSegment& b) {
  constexpr double eps = 1e-18;
  const Vec3d d1 = sub(a[1], a[0]);
  const Vec3d d2 = sub(b[1], b[0]);
  const Vec3d r = sub(a[0], b[0]);
  const double aa = dot(d1, d1);
  const double ee = dot(d2, d2);
  const double f = dot(d2, r);
  double s = 0;
  double t = 0;
  if (aa <= eps && ee <= eps)
    return {a[0], b[0]};
  if (aa <= eps) {
    t = std::clamp(f / ee, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (ee <= eps) {
      s = std::clamp(-c / aa, 0.0, 1.0);
    } else {
      const double bb = dot(d1, d2);
      const double denom = aa * ee - bb * bb;
      s = denom > eps ? std::clamp((bb * f - c * ee) / denom, 0.0, 1.0) : 0.0;
      t = (bb * s + f) / ee;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / aa, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((bb - c) / aa, 0.0, 1.0);
      }
    }
  }
  return {add(a[0], scaled(d1, s)), add(b[0], scaled(d2, t))};
}

// Where the segment passes through the triangle, if it does.
std::optional<Vec3d> segment_through_triangle(const MeasureSegment& s, const MeasureTriangle& t) {
  const Vec3d dir = sub(s[1], s[0]);
  const Vec3d e1 = sub(t[1], t[0]);
  const Vec3d e2 = sub(t[2], t[0]);
  const Vec3d p = cross(dir, e2);
  const double det = dot(e1, p);
  if (std::abs(det) < 1e-14)
    return std::nullopt;
  const Vec3d r = sub(s[0], t[0]);
  const double u = dot(r, p) / det;
  const Vec3d q = cross(r, e1);
  const double v = dot(dir, q) / det;
  const double along = dot(e2, q) / det;
  if (u < 0 || u > 1 || v < 0 || u + v > 1 || along < 0 || along > 1)
    return std::nullopt;
  return add(s[0], scaled(dir, along));
}

// The pick's point nearest to (or crossing) the plane.
MeasureDistance plane_against_points(const PickPlane& plane, std::span<const Vec3d> points) {
  if (points.empty())
    return {};
  double lo = 0, hi = 0, nearest_abs = 0;
  std::size_t nearest = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double sd = dot(sub(points[i], plane.point), plane.normal);
    if (i == 0 || sd < lo)
      lo = sd;
    if (i == 0 || sd > hi)
      hi = sd;
    if (i == 0 || std::abs(sd) < nearest_abs) {
      nearest_abs = std::abs(sd);
      nearest = i;
    }
  }
  const Vec3d& v = points[nearest];
  const Vec3d foot = sub(v, scaled(plane.normal, dot(sub(v, plane.point), plane.normal)));
  if (lo <= 0 && hi >= 0)
    return {true, 0.0, foot, foot};
  return {true, nearest_abs, foot, v};
}

} // namespace

// Gathering ------------------------------------------------------------------------------------------

std::vector<MeasureTriangle> measure_collect_candidates(const occt::RenderMesh& mesh,
                                                        std::optional<std::uint32_t> face) {
  std::vector<MeasureTriangle> out;
  const std::size_t count = mesh.indices.size() / 3;
  for (std::size_t t = 0; t < count; ++t) {
    if (face && (t >= mesh.triangle_faces.size() || mesh.triangle_faces[t] != *face))
      continue;
    MeasureTriangle tri;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t index = mesh.indices[3 * t + c];
      if (index >= mesh.positions.size())
        eval_fatal("trojúhelník odkazuje na neexistující vrchol");
      tri[c] = widen(mesh.positions[index]);
    }
    out.push_back(tri);
  }
  return out;
}

std::vector<Vec3d> picked_edge_length_part(const occt::EdgePolylines& edges, std::uint32_t edge) {
  std::vector<Vec3d> out;
  for (std::size_t k = 0; k < edges.polylines.size() && k < edges.edge_indices.size(); ++k)
    if (edges.edge_indices[k] == edge)
      for (const occt::Vec3f& p : edges.polylines[k])
        out.push_back(widen(p));
  return out;
}

std::vector<MeasureSegment> measure_polyline_segments(std::span<const Vec3d> points) {
  std::vector<MeasureSegment> out;
  for (std::size_t i = 1; i < points.size(); ++i)
    out.push_back({points[i - 1], points[i]});
  return out;
}

std::vector<MeasureSegment> measure_triangle_edges(std::span<const MeasureTriangle> triangles) {
  std::vector<MeasureSegment> out;
  out.reserve(triangles.size() * 3);
  for (const MeasureTriangle& t : triangles) {
    out.push_back({t[0], t[1]});
    out.push_back({t[1], t[2]});
    out.push_back({t[2], t[0]});
  }
  return out;
}

// Picks of a body ------------------------------------------------------------------------------------

PickGeom picked_faces_area(const doc::CBody& body) {
  PickFaces out;
  if (const features::BodyDisplay* display = display_of(body))
    out.triangles = measure_collect_candidates(display->mesh, std::nullopt);
  out.area = total_area(out.triangles);
  return out;
}

PickGeom picked_face_properties(const doc::CBody& body, std::uint32_t face) {
  std::vector<MeasureTriangle> triangles;
  if (const features::BodyDisplay* display = display_of(body))
    triangles = measure_collect_candidates(display->mesh, face);
  const double area = total_area(triangles);
  const MeasureTriangle* largest = nullptr;
  double largest_area = -1;
  for (const MeasureTriangle& t : triangles)
    if (const double a = triangle_area(t); a > largest_area) {
      largest_area = a;
      largest = &t;
    }
  if (largest) {
    const MeasureTriangle& t = *largest;
    const Vec3d n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    if (length(n) >= 1e-12) {
      const Vec3d normal = unit(n);
      const bool planar = std::ranges::all_of(triangles, [&](const MeasureTriangle& other) {
        return std::ranges::all_of(other, [&](const Vec3d& v) {
          return std::abs(dot(sub(v, t[0]), normal)) <= kMeasurePlanarTolerance;
        });
      });
      if (planar)
        return PickPlanarFace{std::move(triangles), area, t[0], normal, unit(sub(t[1], t[0]))};
    }
  }
  return PickFaces{std::move(triangles), area};
}

std::optional<PickGeom> picked_edge_length(const doc::CBody& body, std::uint32_t edge) {
  const features::BodyDisplay* display = display_of(body);
  if (!display)
    return std::nullopt;
  PickEdge out;
  out.polyline = picked_edge_length_part(display->edges, edge);
  if (out.polyline.size() < 2)
    return std::nullopt;
  double sampled = 0;
  for (std::size_t i = 1; i < out.polyline.size(); ++i)
    sampled += length(sub(out.polyline[i], out.polyline[i - 1]));

  // From the polyline: straight when every point keeps to the chord.
  const Vec3d& first = out.polyline.front();
  const Vec3d chord = sub(out.polyline.back(), first);
  out.start = first;
  out.direction = unit(chord);
  out.length = sampled;
  out.straight = length(chord) > 1e-9 && std::ranges::all_of(out.polyline, [&](const Vec3d& p) {
                   const Vec3d off = sub(p, first);
                   return length(sub(off, scaled(out.direction, dot(off, out.direction)))) <= 1e-4;
                 });

  const BodyGeom* geom = body_geom_ref(body);
  const ExactSolid* solid = geom ? geom_as_exact_on_thread(*geom) : nullptr;
  if (!solid)
    return out;
  const auto info =
      occt::shape_edge_curve_info(solid->shape_unchecked(), static_cast<std::int32_t>(edge) + 1);
  if (!info)
    return out;
  if (const auto* line = std::get_if<occt::LineEdgeInfo>(&*info)) {
    out.start = line->start;
    out.direction = unit(sub(line->end, line->start));
    out.length = length(sub(line->end, line->start));
    out.straight = true;
  } else if (const auto* circle = std::get_if<occt::CircleEdgeInfo>(&*info)) {
    out.straight = false;
    if (length(sub(circle->end, circle->start)) < 1e-9) {
      out.length = kTwoPi * circle->radius;
    } else {
      const Vec3d u = sub(circle->start, circle->center);
      const Vec3d v = sub(circle->end, circle->center);
      double angle = std::atan2(dot(cross(u, v), unit(circle->axis)), dot(u, v));
      if (angle < 0)
        angle += kTwoPi;
      if (angle <= 1e-9)
        angle += kTwoPi;
      const double one = angle * circle->radius;
      const double other = (kTwoPi - angle) * circle->radius;
      out.length = std::abs(one - sampled) <= std::abs(other - sampled) ? one : other;
    }
  }
  return out;
}

// Questions ------------------------------------------------------------------------------------------

namespace {

enum class DirKind { plane, line };
std::optional<std::pair<DirKind, Vec3d>> direction_of(const PickGeom& g) {
  if (const auto* f = std::get_if<PickPlanarFace>(&g))
    return std::pair{DirKind::plane, f->normal};
  if (const auto* p = std::get_if<PickPlane>(&g))
    return std::pair{DirKind::plane, p->normal};
  if (const auto* e = std::get_if<PickEdge>(&g); e && e->straight)
    return std::pair{DirKind::line, e->direction};
  if (const auto* a = std::get_if<PickAxis>(&g))
    return std::pair{DirKind::line, a->direction};
  return std::nullopt;
}

} // namespace

std::optional<double> measure_pick_direction(const PickGeom& a, const PickGeom& b) {
  const auto da = direction_of(a);
  const auto db = direction_of(b);
  if (!da || !db)
    return std::nullopt;
  const double angle =
      std::acos(std::min(std::abs(dot(unit(da->second), unit(db->second))), 1.0)) * kDegPerRad;
  return da->first == db->first ? angle : 90.0 - angle;
}

Vec3d closest_point_on_triangle(const Vec3d& p, const MeasureTriangle& t) {
  const Vec3d& a = t[0];
  const Vec3d& b = t[1];
  const Vec3d& c = t[2];
  const Vec3d ab = sub(b, a);
  const Vec3d ac = sub(c, a);
  const Vec3d ap = sub(p, a);
  const double d1 = dot(ab, ap);
  const double d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return a;
  const Vec3d bp = sub(p, b);
  const double d3 = dot(ab, bp);
  const double d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0)
    return add(a, scaled(ab, d1 / (d1 - d3)));
  const Vec3d cp = sub(p, c);
  const double d5 = dot(ab, cp);
  const double d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0)
    return add(a, scaled(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return add(b, scaled(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denom = va + vb + vc;
  if (!(std::abs(denom) > 0)) // a degenerate triangle: its nearest side
    return closest_on_segment(p, {a, b});
  const double v = vb / denom;
  const double w = vc / denom;
  return add(a, add(scaled(ab, v), scaled(ac, w)));
}

MeasureDistance plane_pick_distance(const PickPlane& plane, const PickGeom& other) {
  const Vec3d& p = plane.point;
  const Vec3d& n = plane.normal;
  if (const auto* q = std::get_if<PickPlane>(&other)) {
    if (length(cross(n, q->normal)) > 1e-9)
      return {true, 0.0, p, p};
    const double sd = dot(sub(q->point, p), n);
    return {true, std::abs(sd), sub(q->point, scaled(n, sd)), q->point};
  }
  if (const auto* axis = std::get_if<PickAxis>(&other)) {
    const double along = dot(n, axis->direction);
    const double sd = dot(sub(axis->point, p), n);
    if (std::abs(along) <= 1e-9)
      return {true, std::abs(sd), sub(axis->point, scaled(n, sd)), axis->point};
    const Vec3d meet = sub(axis->point, scaled(axis->direction, sd / along));
    return {true, 0.0, meet, meet};
  }
  return plane_against_points(plane, parts_of(other).points);
}

MeasureDistance measure_between_picks(const PickGeom& a, const PickGeom& b) {
  if (const auto* plane = std::get_if<PickPlane>(&a))
    return plane_pick_distance(*plane, b);
  if (const auto* plane = std::get_if<PickPlane>(&b)) {
    MeasureDistance d = plane_pick_distance(*plane, a);
    std::swap(d.on_first, d.on_second);
    return d;
  }
  const PickParts pa = parts_of(a);
  const PickParts pb = parts_of(b);
  Best best;
  if (!pb.points.empty() && !(!pa.segments.empty() && !pb.segments.empty()))
    for (const Vec3d& x : pa.points)
      for (const Vec3d& y : pb.points)
        best.offer(length(sub(x, y)), x, y);
  // A point of one pick against the segments and triangles of the other; `flip` when the point
  // belongs to the second pick.
  const auto point_against = [&](const PickParts& points, const PickParts& shapes, bool flip) {
    for (const Vec3d& x : points.points) {
      const auto offer = [&](const Vec3d& y) {
        const double dist = length(sub(x, y));
        flip ? best.offer(dist, y, x) : best.offer(dist, x, y);
      };
      for (const MeasureSegment& s : shapes.segments)
        offer(closest_on_segment(x, s));
      for (const MeasureTriangle& t : shapes.triangles)
        offer(closest_point_on_triangle(x, t));
    }
  };
  point_against(pa, pb, false);
  point_against(pb, pa, true);
  for (const MeasureSegment& s : pa.segments)
    for (const MeasureSegment& u : pb.segments) {
      const auto [x, y] = closest_segment_segment(s, u);
      best.offer(length(sub(x, y)), x, y);
    }
  for (const MeasureSegment& s : pa.segments)
    for (const MeasureTriangle& t : pb.triangles)
      if (const auto at = segment_through_triangle(s, t))
        best.offer(0.0, *at, *at);
  for (const MeasureSegment& s : pb.segments)
    for (const MeasureTriangle& t : pa.triangles)
      if (const auto at = segment_through_triangle(s, t))
        best.offer(0.0, *at, *at);
  return best.d;
}

} // namespace kovra::eval
