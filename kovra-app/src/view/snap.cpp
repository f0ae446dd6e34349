// Snap points of a face. The search runs once per face the cursor enters, so it may walk the
// face's triangles a few times; what keeps it cheap is the bounding-box test that rejects the
// body's other edges before any triangle is looked at, and the early stop of the
// point-to-triangle scan at the first close triangle.

#include "kovra-app/src/app/view_state/snap.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

namespace {

// Finds the snap points of a body's face and resolves a picked face, edge or vertex to its point.
// `snap_search` gathers the face's triangles, offers the centre of a flat face, then keeps the
// edges that lie on those triangles and adds each one's midpoint or circle centre and its end
// vertices. `pick_feature_point` starts from a selection item instead and uses the same centroid
// and edge classification. Vertex numbers are positions in the cached vertex list, so both must
// read the same `DocViewCache`.
float length(const Vec3f& v) {
  return std::sqrt(vdot(v, v));
}

// The distance of p from the triangle (its interior, edges and corners), by the region of the
// triangle's plane that p projects into.
float point_triangle_distance(const Vec3f& p, const FaceTriangle& tri) {
  const Vec3f& a = tri[0];
  const Vec3f& b = tri[1];
  const Vec3f& c = tri[2];
  const Vec3f ab = vsub(b, a), ac = vsub(c, a), ap = vsub(p, a);
  const float d1 = vdot(ab, ap), d2 = vdot(ac, ap);
  // Not ahead of a along either side, so corner a is the nearest point. The tests at b and c work
  // the same way, with d4 - d3 and d5 - d6 measuring the progress along the side between b and c.
  if (d1 <= 0.0f && d2 <= 0.0f)
    return length(ap);
  const Vec3f bp = vsub(p, b);
  const float d3 = vdot(ab, bp), d4 = vdot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3)
    return length(bp);
  // vc, vb and va are the unscaled barycentric weights of c, b and a. One that is not positive
  // puts the projection on or beyond the side opposite its corner; the two further signs place it
  // between that side's ends.
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    // d1 - d3 is the squared length of ab, so v is the fraction of the way from a to b. For a =
    // (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2 and d3 = -2 give v = 0.5, the
    // point (1,0,0) and distance 1.
    const float v = d1 / (d1 - d3);
    return length(vsub(p, vadd(a, vscale(ab, v))));
  }
  const Vec3f cp = vsub(p, c);
  const float d5 = vdot(ab, cp), d6 = vdot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6)
    return length(cp);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const float w = d2 / (d2 - d6);
    return length(vsub(p, vadd(a, vscale(ac, w))));
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
    const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return length(vsub(p, vadd(b, vscale(vsub(c, b), w))));
  }
  const float denom = va + vb + vc;
  if (!(std::abs(denom) > 0.0f)) // a degenerate triangle: its corners and sides are all it has
    return std::min({length(ap), length(bp), length(cp)});
  const float v = vb / denom, w = vc / denom;
  return length(vsub(p, vadd(a, vadd(vscale(ab, v), vscale(ac, w)))));
}

bool in_box(const Vec3f& p, const Box3& box, float grow) {
  for (int k = 0; k < 3; ++k)
    if (p[k] < box.min[k] - grow || p[k] > box.max[k] + grow)
      return false;
  return true;
}

// A triangle whose box lies the tolerance or more away on some axis cannot be nearer, so the
// exact distance is worked out only for the few triangles around the point.
bool near_face(const Vec3f& p, std::span<const FaceTriangle> triangles, float tolerance) {
  return std::ranges::any_of(triangles, [&](const FaceTriangle& t) {
    for (int k = 0; k < 3; ++k) {
      const float lo = std::min({t[0][k], t[1][k], t[2][k]});
      const float hi = std::max({t[0][k], t[1][k], t[2][k]});
      // Rejects at exactly the tolerance too, matching the strict comparison of the exact distance
      // below.
      if (p[k] <= lo - tolerance || p[k] >= hi + tolerance)
        return false;
    }
    return point_triangle_distance(p, t) < tolerance;
  });
}

} // namespace

std::vector<FaceTriangle> face_triangles(const BodyView& body, std::uint32_t face) {
  std::vector<FaceTriangle> out;
  // One face id belongs to three indices; the smaller count keeps both arrays in range. The
  // indices themselves must be valid for `positions`.
  const std::size_t count = std::min(body.triangles.size() / 3, body.face_ids.size());
  for (std::size_t t = 0; t < count; ++t)
    if (body.face_ids[t] == face)
      out.push_back({body.positions[body.triangles[3 * t]], body.positions[body.triangles[3 * t + 1]],
                     body.positions[body.triangles[3 * t + 2]]});
  return out;
}

// Averages the triangle centres weighted by area: with areas 1 and 3 the centroid lies three
// quarters of the way to the larger one's centre. The summed cross products weigh the normal by
// area as well. An empty list or a total area under 1e-12 gives no result.
std::optional<FaceCentroid> face_centroid_plane(std::span<const FaceTriangle> triangles) {
  float total = 0.0f;
  Vec3f weighted{}, normal_sum{};
  for (const FaceTriangle& t : triangles) {
    const Vec3f cross = vcross(vsub(t[1], t[0]), vsub(t[2], t[0]));
    const float area = 0.5f * length(cross);
    const Vec3f centre = vscale(vadd(vadd(t[0], t[1]), t[2]), 1.0f / 3.0f);
    total += area;
    weighted = vadd(weighted, vscale(centre, area));
    normal_sum = vadd(normal_sum, cross);
  }
  if (!(total >= 1e-12f))
    return std::nullopt;
  FaceCentroid out;
  out.centroid = vscale(weighted, 1.0f / total);
  out.normal = vnormalize(normal_sum);
  const bool has_normal = vdot(out.normal, out.normal) > 0.0f;
  // Flat means that each triangle's normal is within about 1.8 degrees of the mean (cosine
  // 0.9995). Slivers are passed over, since the direction of so short a cross product is mostly
  // rounding.
  out.flat = has_normal && std::ranges::all_of(triangles, [&](const FaceTriangle& t) {
               const Vec3f cross = vcross(vsub(t[1], t[0]), vsub(t[2], t[0]));
               const float c2 = vdot(cross, cross);
               return c2 < 1e-14f || vdot(vscale(cross, 1.0f / std::sqrt(c2)), out.normal) > 0.9995f;
             });
  return out;
}

// Tries a straight line first, then a circle through three of the points that the others must
// confirm. Anything else, or a polyline with no usable length, returns an empty shape.
EdgeShape classify_edge_polyline(std::span<const Vec3f> p) {
  const std::size_t n = p.size();
  if (n < 2)
    return {};
  float total = 0.0f;
  for (std::size_t i = 0; i + 1 < n; ++i)
    total += length(vsub(p[i + 1], p[i]));
  if (total < 1e-9f)
    return {};
  // Grows with the edge: a length of 10 allows a deviation of 0.01001.
  float tol = 0.001f * total + 1e-5f;

  const Vec3f chord = vsub(p[n - 1], p[0]);
  const float h = length(chord);
  // A closed or nearly closed polyline has no usable chord direction, so it goes straight to the
  // circle test.
  if (h > tol) {
    const Vec3f d = vscale(chord, 1.0f / h);
    const bool straight = std::ranges::all_of(p, [&](const Vec3f& q) {
      const Vec3f w = vsub(q, p[0]);
      // Taking away the part of w along the chord leaves the distance of q from the line.
      return length(vsub(w, vscale(d, vdot(w, d)))) < tol;
    });
    if (straight)
      return EdgeShape{vscale(vadd(p[0], p[n - 1]), 0.5f), kSnapLineMidpoint, d};
  }
  if (n < 3)
    return {};

  // A closed curve is sampled at its thirds; an open one at its middle and its end.
  const bool closed = tol > h;
  // The end of a closed curve falls on its start and would add no third point. With 13 points over
  // a full circle, the samples 0, 4 and 8 are 120 degrees apart.
  const Vec3f& q1 = closed ? p[n / 3] : p[n / 2];
  const Vec3f& q2 = closed ? p[(2 * n) / 3] : p[n - 1];
  const Vec3f u = vsub(q1, p[0]), v = vsub(q2, p[0]);
  const Vec3f w = vcross(u, v);
  const float uu = vdot(u, u), vv = vdot(v, v), ww = vdot(w, w);
  // ww equals uu * vv times the squared sine of the angle between u and v, so this turns away
  // nearly collinear samples. The floors keep the left side above zero, so a zero ww never reaches
  // the division below.
  if (std::max(uu, 1e-12f) * std::max(vv, 1e-12f) * 1e-12f > ww)
    return {};
  // The circumcentre of the three samples. For p[0] at the origin, u = (2,0,0) and v = (0,2,0), w
  // is (0,0,4), ww is 16, and (32,32,0) / 32 gives the centre (1,1,0).
  const Vec3f c = vadd(p[0], vscale(vcross(vsub(vscale(v, uu), vscale(u, vv)), w), 1.0f / (2.0f * ww)));
  const float r = length(vsub(c, p[0]));
  // One percent of the radius is added as slack, 0.5 for a radius of 50.
  tol += 0.01f * r;
  const bool round =
      std::ranges::all_of(p, [&](const Vec3f& q) { return std::abs(length(vsub(q, c)) - r) <= tol; });
  if (!round)
    return {};
  return EdgeShape{c, kSnapCircleCentre, vnormalize(w)};
}

// The pointer leads into `cache.bodies` and lasts only as long as that list is left unchanged;
// null means the body is not cached.
const SnapBody* cache_snap_body(const DocViewCache& cache, std::uint64_t body) {
  const auto it = std::ranges::find(cache.bodies, body, &SnapBody::id);
  return it == cache.bodies.end() ? nullptr : &*it;
}

const std::vector<Vec3f>* cache_body_vertices(const DocViewCache& cache, std::uint64_t body) {
  const SnapBody* found = cache_snap_body(cache, body);
  return found ? &found->vertices.list() : nullptr;
}

std::vector<SnapCandidate> snap_search(const BodyView& body, std::uint32_t face, const DocViewCache& cache) {
  const std::vector<FaceTriangle> triangles = face_triangles(body, face);
  if (triangles.empty() || triangles.size() > kSnapMaxTriangles)
    return {};
  Box3 box{triangles[0][0], triangles[0][0]};
  for (const FaceTriangle& t : triangles)
    for (const Vec3f& p : t)
      for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], p[k]);
        box.max[k] = std::max(box.max[k], p[k]);
      }
  const float tolerance = 0.001f * length(vsub(box.max, box.min)) + 1e-4f;

  std::vector<SnapCandidate> out;
  // Only a flat face offers its centre, because the mean of a curved face's triangles can lie off
  // the surface.
  if (const auto centre = face_centroid_plane(triangles); centre && centre->flat)
    out.push_back({SelectionItem{kSelectionFace, 0, face, body.id, 0}, centre->centroid, centre->normal,
                   kSnapFaceCentre});

  // Without a cached vertex list the edges still give their points; only the end vertices are
  // skipped.
  const std::vector<Vec3f>* vertices = cache_body_vertices(cache, body.id);
  const std::size_t edges = std::min(body.edges.size(), body.edge_ids.size());
  for (std::size_t e = 0; e < edges; ++e) {
    const Polyline& line = body.edges[e];
    if (line.empty())
      continue;
    // Start, middle and end must all be near the face, which drops an edge that only touches it at
    // one corner. A single-point polyline probes the same point three times.
    const std::array<const Vec3f*, 3> probes{&line.front(), &line[line.size() / 2], &line.back()};
    const bool on_face = std::ranges::all_of(probes, [&](const Vec3f* p) {
      return in_box(*p, box, tolerance) && near_face(*p, triangles, tolerance);
    });
    if (!on_face)
      continue;
    const std::uint32_t edge = body.edge_ids[e];
    if (const EdgeShape shape = classify_edge_polyline(line); shape.kind != kSnapNone)
      out.push_back(
          {SelectionItem{kSelectionEdge, 0, edge, body.id, 0}, shape.point, shape.direction, shape.kind});
    if (!vertices)
      continue;
    for (const Vec3f* end : {&line.front(), &line.back()}) {
      const auto at = std::ranges::find_if(*vertices, [&](const Vec3f& v) {
        const Vec3f d = vsub(v, *end);
        // Squared distance, so an end matches a vertex less than 1e-4 away.
        return vdot(d, d) < 1e-8f;
      });
      if (at == vertices->end())
        continue;
      const auto number = static_cast<std::uint32_t>(at - vertices->begin());
      // Edges that meet at a corner find the same vertex, which is listed once.
      const bool listed = std::ranges::any_of(out, [&](const SnapCandidate& c) {
        return c.item.kind == kSelectionVertex && c.item.index == number && c.item.id == body.id;
      });
      if (!listed)
        out.push_back({SelectionItem{kSelectionVertex, 0, number, body.id, 0}, *end, Vec3f{}, kSnapVertex});
    }
  }
  return out;
}

// Null entries in `bodies` are skipped. Unlike `snap_search`, a face gives its centroid even when
// it is not flat, and a vertex needs only the cache, not the body.
EdgeShape pick_feature_point(std::span<const BodyView* const> bodies, const DocViewCache& cache,
                             const SelectionItem& item) {
  const auto body_of = [&]() -> const BodyView* {
    const auto it = std::ranges::find_if(bodies, [&](const BodyView* b) { return b && b->id == item.id; });
    return it == bodies.end() ? nullptr : *it;
  };
  switch (item.kind) {
  case kSelectionFace: {
    const BodyView* body = body_of();
    if (!body)
      return {};
    const std::vector<FaceTriangle> triangles = face_triangles(*body, item.index);
    if (const auto centre = face_centroid_plane(triangles))
      return EdgeShape{centre->centroid, kSnapFaceCentre, centre->normal};
    return {};
  }
  case kSelectionEdge: {
    const BodyView* body = body_of();
    if (!body)
      return {};
    const std::size_t edges = std::min(body->edges.size(), body->edge_ids.size());
    for (std::size_t e = 0; e < edges; ++e)
      if (body->edge_ids[e] == item.index)
        return classify_edge_polyline(body->edges[e]);
    return {};
  }
  case kSelectionVertex: {
    const std::vector<Vec3f>* vertices = cache_body_vertices(cache, item.id);
    if (!vertices || item.index >= vertices->size())
      return {};
    return EdgeShape{(*vertices)[item.index], kSnapVertex, Vec3f{}};
  }
  default:
    return {};
  }
}

} // namespace kovra::app
