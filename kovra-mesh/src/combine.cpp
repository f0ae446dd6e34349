/*
 * Takes a solid mesh apart and puts it together again: it splits a body into its connected parts,
 * moves or turns what lies in front of a plane, lays one face against another and repeats a body
 * along a step. The region operations trim the body twice at the plane, move the front half and
 * unite both; the warp variant shifts vertices instead. Transforms are twelve numbers, three
 * columns and then the translation at 9 to 11. Failed solid operations come back as a MeshError
 * around the ManifoldStatus, and no state is kept between calls.
 */
#include "kovra-mesh/src/combine.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "kovra-core/src/vec3.hpp"
#include "kovra-mesh/src/cgal_bridge.hpp"

namespace kovra::mesh {

namespace {

using core::add;
using core::cross;
using core::dot;
using core::scaled;
using core::sub;

MeshError invalid(ManifoldStatus s) {
  return MeshError{MeshError::InvalidResult{s}};
}

// Every new solid gets a new MeshBody here, and with it empty caches, so no data of the source
// body can be taken for the result's.
MeshResult<MeshBody> checked(std::expected<MeshSolid, ManifoldStatus> r) {
  if (!r) {
    return std::unexpected(invalid(r.error()));
  }
  return mesh_body_from_solid(std::move(*r));
}

// Parts with their volumes, largest first (stable, total order).
std::vector<MeshSolid> sorted_by_volume(std::vector<MeshSolid> solids) {
  // Volumes are computed once each and sorted with their index, so the solids themselves move only
  // once, at the end.
  std::vector<std::pair<double, std::size_t>> order;
  for (std::size_t i = 0; i < solids.size(); ++i) {
    order.emplace_back(solids[i].volume(), i);
  }
  // A plain > on doubles is no valid ordering once a NaN volume turns up; strong_order ranks every
  // double. Parts of negative volume come after the positive ones.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) > 0; });
  std::vector<MeshSolid> out;
  out.reserve(solids.size());
  for (const auto& o : order) {
    out.push_back(std::move(solids[o.second]));
  }
  return out;
}

// Holds only for a rotation with a translation: with scale or shear the transpose is not the
// inverse. The second loop reads the rotation that the first has already written to r.
Transform12 inverse_rigid(const Transform12& m) {
  // Rotation transposed, translation −Rᵀt.
  Transform12 r{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      r[c * 3 + k] = m[k * 3 + c];
    }
  }
  for (int k = 0; k < 3; ++k) {
    r[9 + k] = -(r[k] * m[9] + r[3 + k] * m[10] + r[6 + k] * m[11]);
  }
  return r;
}

} // namespace

// Counts the parts as decompose gives them, without pairing voids with their solids as
// mesh_split_solids does.
std::uint64_t mesh_piece_count(const MeshBody& body) {
  return body.solid.is_empty() ? 0 : body.solid.decompose().size();
}

std::vector<MeshBody> mesh_pieces(const MeshBody& body) {
  std::vector<MeshBody> out;
  if (body.solid.is_empty()) {
    return out;
  }
  for (auto& s : sorted_by_volume(body.solid.decompose())) {
    out.push_back(mesh_body_from_solid(std::move(s)));
  }
  return out;
}

// Records follow the order of mesh_pieces, largest first. A piece without a bounding box keeps
// zero corners.
PieceStats mesh_piece_stats(const MeshBody& body) {
  PieceStats st;
  for (const auto& p : mesh_pieces(body)) {
    PieceRecord r;
    if (auto b = p.solid.bounding_box()) {
      r.min = b->min;
      r.max = b->max;
    }
    r.volume = p.solid.volume();
    r.triangles = p.solid.num_tri();
    st.total_volume += r.volume;
    st.pieces.push_back(r);
  }
  return st;
}

// An empty model is reported alone; the other findings are gathered into one text. With 3 pieces
// where 1 is expected, one of them of volume 0.005, both messages appear, joined by "; ".
std::optional<std::string> check_mesh_pieces(const PieceStats& stats, std::uint64_t expected) {
  if (stats.pieces.empty()) {
    return std::string("model je prázdný");
  }
  std::vector<std::string> messages;
  if (stats.pieces.size() != expected) {
    messages.push_back(
        fmt::format("model má {} samostatných kusů, očekáváno {}", stats.pieces.size(), expected));
  }
  constexpr double kTiny = 0.01;
  auto tiny =
      std::count_if(stats.pieces.begin(), stats.pieces.end(), [](const auto& p) { return p.volume < kTiny; });
  if (tiny != 0) {
    messages.push_back(fmt::format("{} drobných kusů (objem pod {} mm3)", tiny, kTiny));
  }
  if (messages.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}", fmt::join(messages, "; "));
}

std::vector<MeshBody> mesh_split_solids(const MeshBody& body) {
  auto parts = body.solid.decompose();
  // The body itself goes back, not a rebuilt one, so the mesh data and volume it has cached stay
  // in use.
  if (parts.size() <= 1) {
    return {body};
  }
  struct Shell {
    MeshSolid solid;
    Box3 box;
    double volume;
  };
  std::vector<Shell> solids, voids;
  for (auto& p : parts) {
    // Must come before the box is read: bounding_box is dereferenced below without a check.
    if (p.is_empty()) {
      continue;
    }
    Shell part{p, *p.bounding_box(), p.volume()};
    (part.volume < 0 ? voids : solids).push_back(std::move(part));
  }
  if (solids.empty()) {
    return {body};
  }
  // Each void goes to the smallest solid whose box contains its box, within 1e-6. If boxes of
  // volume-1000 and volume-64 solids both contain it, the second gets it. Only boxes are compared,
  // not the surfaces; a void that fits none falls to solid 0, so its triangles are kept.
  std::vector<std::vector<std::size_t>> groups(solids.size());
  for (std::size_t v = 0; v < voids.size(); ++v) {
    std::size_t best = 0;
    bool found = false;
    for (std::size_t s = 0; s < solids.size(); ++s) {
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        inside = inside && voids[v].box.min[k] >= solids[s].box.min[k] - 1e-6 &&
                 voids[v].box.max[k] <= solids[s].box.max[k] + 1e-6;
      }
      if (inside && (!found || solids[s].volume < solids[best].volume)) {
        best = s;
        found = true;
      }
    }
    groups[best].push_back(v);
  }
  // The parts come from one valid solid, so they never cross: a solid and its voids are
  // united by joining their triangles.
  std::vector<MeshSolid> bodies;
  for (std::size_t s = 0; s < solids.size(); ++s) {
    MeshSolid joined = solids[s].solid;
    for (auto v : groups[s]) {
      joined = MeshSolid::concat(joined, voids[v].solid);
    }
    bodies.push_back(std::move(joined));
  }
  std::vector<MeshBody> out;
  for (auto& s : sorted_by_volume(std::move(bodies))) {
    out.push_back(mesh_body_from_solid(std::move(s)));
  }
  return out;
}

// The rows of the rotation are u, v and n, so a point's image is its coordinates along them from
// the origin, and the plane becomes z = 0. The normal must have unit length, as it is not
// normalised here and inverse_rigid relies on it. For n = (0,0,1), u is (0,-1,0) and v is (1,0,0).
Transform12 world_to_plane_matrix(const MeshPlane& plane) {
  const Vec3& n = plane.normal;
  const Vec3& o = plane.origin;
  // The helper axis must not be parallel to n, or the cross product vanishes; past 0.9 along X, Y
  // is taken.
  Vec3 h = std::abs(n[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 u = cross(h, n);
  double l2 = dot(u, u);
  if (l2 != 0) {
    u = scaled(u, 1.0 / std::sqrt(l2));
  }
  Vec3 v = cross(n, u);
  return {u[0], v[0], n[0], u[1], v[1], n[1], u[2], v[2], n[2], -dot(u, o), -dot(v, o), -dot(n, o)};
}

std::expected<Transform12, std::string> rotation_about_axis(const Vec3& c, const Vec3& axis,
                                                            double angle_deg) {
  double l2 = dot(axis, axis);
  // Written as a negation so that a NaN length is refused as well.
  if (!(l2 > 0) || !std::isfinite(l2)) {
    return std::unexpected(std::string("otočení: osa otáčení má nulovou délku"));
  }
  Vec3 a = scaled(axis, 1.0 / std::sqrt(l2));
  double th = angle_deg * 0.017453292519943295;
  double s = std::sin(th), k = std::cos(th), t = 1.0 - k;
  // Columns: images of X, Y and Z.
  Transform12 m = {t * a[0] * a[0] + k,
                   t * a[0] * a[1] + s * a[2],
                   t * a[0] * a[2] - s * a[1],
                   t * a[0] * a[1] - s * a[2],
                   t * a[1] * a[1] + k,
                   t * a[1] * a[2] + s * a[0],
                   t * a[0] * a[2] + s * a[1],
                   t * a[1] * a[2] - s * a[0],
                   t * a[2] * a[2] + k,
                   0,
                   0,
                   0};
  // The translation is still zero here, so rc is the centre merely rotated; adding c - rc puts it
  // back in place.
  Vec3 rc = apply_transform(m, c);
  m[9] = c[0] - rc[0];
  m[10] = c[1] - rc[1];
  m[11] = c[2] - rc[2];
  return m;
}

// Turns the moving face about its own centroid until its normal opposes the target's, then shifts
// it along the target normal only, so any sideways offset remains. With nt = (0,0,1), centroids at
// z 3 and 10 and overlap 0.2, the shift is 6.8 and the face ends at z 9.8.
std::expected<Transform12, std::string> stick_transform(const StickFace& moving, const StickFace& target,
                                                        double overlap) {
  const Vec3& nm = moving.normal;
  const Vec3& nt = target.normal;
  Vec3 w = cross(nt, nm);
  double kappa = std::clamp(-dot(nm, nt), -1.0, 1.0);
  Vec3 axis;
  double angle;
  // Parallel normals give no usable axis. If they already oppose each other, no turn is needed; if
  // they point the same way, a half turn about any perpendicular of nm does it.
  if (dot(w, w) < 1e-18) {
    if (kappa > 0) {
      axis = {0, 0, 1};
      angle = 0;
    } else {
      Vec3 h = std::abs(nm[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
      axis = cross(nm, h);
      angle = 180.0;
    }
  } else {
    axis = w;
    angle = std::acos(kappa) * 57.29577951308232;
  }
  auto m = rotation_about_axis(moving.centroid, axis, angle);
  if (!m) {
    return m;
  }
  double s = dot(nt, sub(target.centroid, moving.centroid)) - overlap;
  (*m)[9] += s * nt[0];
  (*m)[10] += s * nt[1];
  (*m)[11] += s * nt[2];
  return m;
}

std::optional<Vec3> mesh_section_centroid(const MeshBody& body, const MeshPlane& plane) {
  Transform12 f = world_to_plane_matrix(plane);
  auto contours = body.solid.transformed(f).slice_z0();
  // Shoelace sums: A is twice the signed area, hence the division by 3A. Contours wound the
  // opposite way subtract, and the overall winding cancels out. A square from (0,0) to (2,2) gives
  // A = 8 and Sx = 24, so x = 1.
  double A = 0, Sx = 0, Sy = 0;
  for (const auto& c : contours) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Vec2& p = c[i];
      const Vec2& q = c[(i + 1) % c.size()];
      double cr = p[0] * q[1] - p[1] * q[0];
      A += cr;
      Sx += cr * (p[0] + q[0]);
      Sy += cr * (p[1] + q[1]);
    }
  }
  if (std::abs(A) < 1e-12) {
    return std::nullopt;
  }
  double x = Sx / (3 * A), y = Sy / (3 * A);
  // The plane's axes are read back from the rows of f, to carry the centroid into world space.
  Vec3 u = {f[0], f[3], f[6]};
  Vec3 v = {f[1], f[4], f[7]};
  return add(plane.origin, add(scaled(u, x), scaled(v, y)));
}

// Distances are signed and measured in lengths of the normal. NaN vertices are skipped; if all are
// NaN, the pair stays at (INFINITY, -INFINITY).
std::optional<std::pair<double, double>> mesh_extent_along(const MeshBody& body, const MeshPlane& plane) {
  const auto& pos = body.solid.mesh().positions;
  if (pos.empty()) {
    return std::nullopt;
  }
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& p : pos) {
    double d = dot(sub(p, plane.origin), plane.normal);
    if (std::isnan(d)) {
      continue;
    }
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return std::pair{lo, hi};
}

MeshResult<MeshBody> mesh_move_region_warp(const MeshBody& body, const MeshPlane& plane, double x) {
  const Vec3& o = plane.origin;
  const Vec3& n = plane.normal;
  // Pulling back by x = -2 would push vertices less than 2 in front of the plane behind it and
  // fold the surface, so any vertex between 1e-6 and 2.000001 refuses the move.
  if (x < 0) {
    std::uint64_t count = 0;
    for (const auto& p : body.solid.mesh().positions) {
      double d = dot(sub(p, o), n);
      if (1e-6 < d && d < 1e-6 - x) {
        ++count;
      }
    }
    if (count != 0) {
      return std::unexpected(MeshError{MeshError::RegionVertices{count}});
    }
  }
  // Vertices on the plane stay put, so triangles that span the threshold are stretched or
  // shortened.
  return checked(
      body.solid.warp([&](const Vec3& p) { return dot(sub(p, o), n) > 1e-6 ? add(p, scaled(n, x)) : p; }));
}

MeshResult<MeshBody> mesh_move_region_boolean(const MeshBody& body, const MeshPlane& plane, double x) {
  const Vec3& o = plane.origin;
  const Vec3& n = plane.normal;
  double l2 = dot(n, n);
  Vec3 nh = l2 != 0 ? scaled(n, 1.0 / std::sqrt(l2)) : n;
  Vec3 mnh = scaled(nh, -1.0);
  // The back half reaches 0.001 past the plane, so that the union meets overlapping volumes rather
  // than coincident faces.
  auto A = cgal_trim_by_plane(body.solid, mnh, dot(mnh, add(o, scaled(n, 0.001))));
  if (!A) {
    return std::unexpected(invalid(A.error()));
  }
  // For x = -2 the front half starts at 1.999 and lands at -0.001, which drops the slab between.
  // For x = 5 it starts at -0.001 and lands at 4.999.
  double s = x < 0 ? -0.001 - x : -0.001;
  auto B = cgal_trim_by_plane(body.solid, nh, dot(nh, add(o, scaled(n, s))));
  if (!B) {
    return std::unexpected(invalid(B.error()));
  }
  MeshSolid moved = B->translated(scaled(n, x));
  auto result = cgal_boolean(*A, moved, BoolOp::Union);
  // Moving outwards opens a gap, filled by the body's section at the plane extruded by x; it
  // overlaps both halves by 0.001. It is built in plane coordinates, hence the inverse transform.
  if (result && x > 0) {
    Transform12 f = world_to_plane_matrix(plane);
    auto contours = body.solid.transformed(f).slice_z0();
    if (!contours.empty()) {
      auto filler = extrude_polygons(contours, x, 1, 0.0);
      if (!filler) {
        return std::unexpected(invalid(filler.error()));
      }
      result = cgal_boolean(*result, filler->transformed(inverse_rigid(f)), BoolOp::Union);
    }
  }
  return checked(std::move(result));
}

// Turning about the plane's own normal keeps the cut face in the plane, so the halves still meet
// there. No overlap is added here.
MeshResult<MeshBody> mesh_rotate_region(const MeshBody& body, const MeshPlane& plane, const Vec3& q,
                                        double angle_deg) {
  const Vec3& n = plane.normal;
  double e = dot(n, plane.origin);
  auto R = rotation_about_axis(q, n, angle_deg);
  if (!R) {
    return std::unexpected(invalid(ManifoldStatus::InvalidConstruction));
  }
  auto A = cgal_trim_by_plane(body.solid, scaled(n, -1.0), -e);
  if (!A) {
    return std::unexpected(invalid(A.error()));
  }
  auto B = cgal_trim_by_plane(body.solid, n, e);
  if (!B) {
    return std::unexpected(invalid(B.error()));
  }
  return checked(cgal_boolean(*A, B->transformed(*R), BoolOp::Union));
}

MeshResult<std::pair<MeshBody, MeshBody>> mesh_split_by(const MeshBody& body, const MeshBody& tool) {
  auto inside = cgal_boolean(body.solid, tool.solid, BoolOp::Intersection);
  if (!inside) {
    return std::unexpected(invalid(inside.error()));
  }
  auto outside = cgal_boolean(body.solid, tool.solid, BoolOp::Difference);
  if (!outside) {
    return std::unexpected(invalid(outside.error()));
  }
  return std::pair{mesh_body_from_solid(std::move(*inside)), mesh_body_from_solid(std::move(*outside))};
}

MeshResult<MeshBody> mesh_linear_pattern(const MeshBody& body, const Vec3& step, std::uint64_t count) {
  std::uint64_t n = count == 0 ? 1 : count;
  if (n > kMaxPatternCopies) {
    return std::unexpected(invalid(ManifoldStatus::ResultTooLarge));
  }
  std::expected<MeshSolid, ManifoldStatus> acc = body.solid;
  for (std::uint64_t k = 1; k < n && acc; ++k) {
    // Each copy is shifted from the original by k steps, not from the previous copy, so rounding
    // does not build up. A failed union ends the loop and its status is returned.
    acc = cgal_boolean(*acc, body.solid.translated(scaled(step, static_cast<double>(k))), BoolOp::Union);
  }
  return checked(std::move(acc));
}

} // namespace kovra::mesh
