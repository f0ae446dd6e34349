// The second half of a boolean: the patches of both corefined operands are classified against
// the other operand, the kept ones joined into one mesh of doubles, and that mesh repaired where
// rounding or touching shells call for it. Corefinement itself is in cgal_bridge.cpp.

#include <CGAL/Intersections_3/Line_3_Line_3.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/centroid.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>
#include <unordered_map>

#ifndef KOVRA_MESH_SEQUENTIAL
#include <tbb/task_group.h>
#endif

#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/cgal_mesh.hpp"
#include "kovra-mesh/src/lowest_root_sets.hpp"

namespace kovra::mesh::cgal {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

Fast::Point_3 fast_point(const SolidMesh& m, std::uint32_t i) {
  const Vec3& p = m.positions[i];
  return {p[0], p[1], p[2]};
}

// A triangle whose corners lie on one line, decided exactly on the double positions.
bool collapsed(const SolidMesh& m, const Tri32& t) {
  return CGAL::collinear(fast_point(m, t[0]), fast_point(m, t[1]), fast_point(m, t[2]));
}

// Faces that are not triangles are skipped: only degeneracy removal can leave them.
SolidMesh from_fast(const FastMesh& mesh) {
  SolidMesh m;
  m.positions.reserve(mesh.number_of_vertices());
  m.triangles.reserve(mesh.number_of_faces());
  std::vector<std::uint32_t> index(mesh.num_vertices(), 0);
  for (auto v : mesh.vertices()) {
    const auto& p = mesh.point(v);
    index[v.idx()] = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back({p.x(), p.y(), p.z()});
  }
  for (auto f : mesh.faces()) {
    Tri32 t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      if (k < 3) {
        t[k] = index[v.idx()];
      }
      ++k;
    }
    if (k == 3) {
      m.triangles.push_back(t);
    }
  }
  return m;
}

// Exact results rounded to doubles can hold triangles that collapse to a line; they would make
// the result cross itself and stall a later corefinement, so they are removed here. They are
// rare, so the mesh for removing them is only built when there are some.
std::expected<SolidMesh, ManifoldStatus> without_collapsed_triangles(SolidMesh m) {
  if (std::none_of(m.triangles.begin(), m.triangles.end(), [&](const Tri32& t) { return collapsed(m, t); })) {
    return m;
  }
  auto fast = to_surface_mesh<FastMesh>(m);
  if (!fast || !PMP::remove_degenerate_faces(*fast)) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  fast->collect_garbage();
  return from_fast(*fast);
}

// The point in doubles, as a function of its exact value alone: the interval's one double where
// it holds just one, the exact number rounded otherwise. Corefinement gives both operands' copies
// of a cut vertex the same point, so they must round alike; reading a wider interval would not
// do that, as computing the exact value (for any coordinate, any copy) narrows the interval
// every copy shares, and a copy read before and one read after would lie an ulp apart.
Vec3 rounded(const Point& p) {
  const auto& approx = p.approx();
  Vec3 v{};
  if (CGAL::fit_in_double(approx[0], v[0]) && CGAL::fit_in_double(approx[1], v[1]) &&
      CGAL::fit_in_double(approx[2], v[2])) {
    return v;
  }
  const auto& exact = p.exact();
  for (int k = 0; k < 3; ++k) {
    v[k] = CGAL::to_double(exact[k]);
  }
  return v;
}

// Corefinement on doubles has rounded each cut point once, to the one value that both operands'
// copies of it hold.
Vec3 rounded(const Fast::Point_3& p) {
  return {p.x(), p.y(), p.z()};
}

// A position the operand had before corefinement, as doubles; nothing for a cut point of the
// exact mesh that is no double. On the mesh of doubles, only the cut points differ from the
// exact result, and those the callers leave out.
std::optional<Vec3> double_position(const Point& p) {
  const auto& approx = p.approx();
  Vec3 v{};
  if (!CGAL::fit_in_double(approx.x(), v[0]) || !CGAL::fit_in_double(approx.y(), v[1]) ||
      !CGAL::fit_in_double(approx.z(), v[2])) {
    return std::nullopt;
  }
  return v;
}
std::optional<Vec3> double_position(const Fast::Point_3& p) {
  return Vec3{p.x(), p.y(), p.z()};
}

template <class M> constexpr bool kExact = std::is_same_v<M, Mesh>;

// A boolean or trim result as a solid: shells that meet at edges or vertices get their own
// copies of them, triangles that rounding collapsed are removed (or, unless `repair`, the result
// is refused), and what is left must be closed and oriented. Splitting a split mesh again
// changes nothing, so it is split a second time only when removing collapsed triangles changed it.
std::expected<MeshSolid, ManifoldStatus> solid_of_result(SolidMesh m, bool repair = true) {
  if (!split_pinched(m)) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  if (std::none_of(m.triangles.begin(), m.triangles.end(), [&](const Tri32& t) { return collapsed(m, t); })) {
    return MeshSolid::from_mesh(std::move(m));
  }
  if (!repair) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  auto kept = without_collapsed_triangles(std::move(m));
  if (!kept || !split_pinched(*kept)) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  return MeshSolid::from_mesh(std::move(*kept));
}

} // namespace

std::optional<Point> exact_cut_point(const CutPoints::Origin& o) {
  const auto pt = [&](int i) { return Point(o.p[i][0], o.p[i][1], o.p[i][2]); };
  switch (o.kind) {
  case CutPoints::Origin::Kind::Vertex:
    return pt(0);
  case CutPoints::Origin::Kind::EdgeThroughFace:
    return Kernel::Construct_plane_line_intersection_point_3()(pt(2), pt(3), pt(4), pt(0), pt(1));
  case CutPoints::Origin::Kind::EdgesMeet: {
    const auto meet = CGAL::intersection(Kernel::Line_3(pt(0), pt(1)), Kernel::Line_3(pt(2), pt(3)));
    if (meet) {
      if (const Point* p = boost::get<Point>(&*meet)) {
        return *p;
      }
    }
    return std::nullopt;
  }
  }
  return std::nullopt;
}

void restore_fixed_coordinates(FastMesh& mesh, std::size_t own, const std::vector<std::size_t>& added,
                               const CutPoints& points) {
  using Kind = CutPoints::Origin::Kind;
  // The coordinate k that points p[from], …, p[to − 1] all share.
  const auto shared = [](const CutPoints::Origin& o, int k, int from, int to) -> std::optional<double> {
    for (int i = from + 1; i < to; ++i) {
      if (o.p[i][k] != o.p[from][k]) {
        return std::nullopt;
      }
    }
    return o.p[from][k];
  };
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (added[i] >= points.origins.size()) {
      continue;
    }
    const auto& o = points.origins[added[i]];
    const FastMesh::Vertex_index v(static_cast<FastMesh::size_type>(own + i));
    const auto& p = mesh.point(v);
    std::array<double, 3> c{p.x(), p.y(), p.z()};
    for (int k = 0; k < 3; ++k) {
      std::optional<double> fixed;
      switch (o.kind) {
      case Kind::Vertex:
        fixed = o.p[0][k];
        break;
      case Kind::EdgeThroughFace:
        fixed = shared(o, k, 0, 2);
        if (!fixed) {
          fixed = shared(o, k, 2, 5);
        }
        break;
      case Kind::EdgesMeet:
        fixed = shared(o, k, 0, 2);
        if (!fixed) {
          fixed = shared(o, k, 2, 4);
        }
        break;
      }
      if (fixed) {
        c[k] = *fixed;
      }
    }
    mesh.point(v) = Fast::Point_3(c[0], c[1], c[2]);
  }
}

// The mesh may hold removed elements (a result built in place); they are skipped.
std::expected<MeshSolid, ManifoldStatus> from_cgal(const Mesh& mesh) {
  SolidMesh m;
  m.positions.reserve(mesh.number_of_vertices());
  std::vector<std::uint32_t> index(mesh.num_vertices(), 0);
  for (auto v : mesh.vertices()) {
    const Point& p = mesh.point(v);
    index[v.idx()] = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(rounded(p));
  }
  m.triangles.reserve(mesh.number_of_faces());
  for (auto f : mesh.faces()) {
    Tri32 t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      if (k == 3) {
        return std::unexpected(ManifoldStatus::NotManifold);
      }
      t[k++] = index[v.idx()];
    }
    if (k != 3) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    m.triangles.push_back(t);
  }
  return solid_of_result(std::move(m));
}

namespace {

// Where a patch of one corefined operand lies against the other operand's solid. A patch is a
// set of faces joined across edges that are not on the cut, so it lies wholly on one side.
enum class Where : std::uint8_t { Outside, Inside, SameFacing, OppositeFacing };

// Patch number of every face: faces joined across edges off the cut, numbered in the order of
// their lowest face. One pass over the edges, no walk over the faces.
template <class M, class Cut>
std::vector<std::uint32_t> patches_of(const M& mesh, const Cut& cut, std::uint32_t& count) {
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  LowestRootSets sets(mesh.num_faces());
  for (auto e : mesh.edges()) {
    if (cut[e]) {
      continue;
    }
    const auto h = mesh.halfedge(e);
    const auto f = mesh.face(h);
    const auto g = mesh.face(mesh.opposite(h));
    if (f != M::null_face() && g != M::null_face()) {
      sets.join(f.idx(), g.idx());
    }
  }
  std::vector<std::uint32_t> patch(mesh.num_faces(), none);
  count = 0;
  for (auto f : mesh.faces()) {
    // The root is the lowest face of its patch, so it is met first.
    const std::uint32_t root = sets.find(f.idx());
    if (patch[root] == none) {
      patch[root] = count++;
    }
    patch[f.idx()] = patch[root];
  }
  return patch;
}

template <class M> std::array<typename M::Point, 3> corners(const M& mesh, typename M::Face_index f) {
  auto h = mesh.halfedge(f);
  return {mesh.point(mesh.source(h)), mesh.point(mesh.target(h)), mesh.point(mesh.target(mesh.next(h)))};
}

// Where a point of doubles lies against a closed mesh of doubles, by the parity of the triangles
// that a ray along an axis crosses; exact, as every test is a predicate on the input numbers.
// Each triangle costs a box test, so this is for a few points. Nothing when the point lies on
// the mesh or every axis ray grazes an edge.
std::optional<bool> inside_by_ray(const SolidMesh& m, const Vec3& q) {
  const auto orient2 = Fast().orientation_2_object();
  for (int axis = 0; axis < 3; ++axis) {
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const Fast::Point_2 q2(q[i], q[j]);
    for (const double dir : {1.0, -1.0}) {
      bool grazes = false;
      bool on_surface = false;
      std::size_t crossings = 0;
      for (const auto& t : m.triangles) {
        const Vec3& a = m.positions[t[0]];
        const Vec3& b = m.positions[t[1]];
        const Vec3& c = m.positions[t[2]];
        if (std::min({a[i], b[i], c[i]}) > q[i] || std::max({a[i], b[i], c[i]}) < q[i] ||
            std::min({a[j], b[j], c[j]}) > q[j] || std::max({a[j], b[j], c[j]}) < q[j]) {
          continue;
        }
        if (dir > 0 ? std::max({a[axis], b[axis], c[axis]}) < q[axis]
                    : std::min({a[axis], b[axis], c[axis]}) > q[axis]) {
          continue;
        }
        const Fast::Point_2 a2(a[i], a[j]), b2(b[i], b[j]), c2(c[i], c[j]);
        const auto whole = orient2(a2, b2, c2);
        const auto o1 = orient2(a2, b2, q2), o2 = orient2(b2, c2, q2), o3 = orient2(c2, a2, q2);
        if (whole == CGAL::COLLINEAR) {
          // Seen edge-on: the ray may run in its plane.
          if (o1 == CGAL::COLLINEAR || o2 == CGAL::COLLINEAR || o3 == CGAL::COLLINEAR) {
            grazes = true;
          }
          continue;
        }
        if ((o1 != whole && o1 != CGAL::COLLINEAR) || (o2 != whole && o2 != CGAL::COLLINEAR) ||
            (o3 != whole && o3 != CGAL::COLLINEAR)) {
          continue; // the ray passes beside the triangle
        }
        if (o1 == CGAL::COLLINEAR || o2 == CGAL::COLLINEAR || o3 == CGAL::COLLINEAR) {
          grazes = true; // through an edge or a corner
          continue;
        }
        // whole is the sign of the normal's axis component; side the point's side of the plane.
        const auto side = CGAL::orientation(Fast::Point_3(a[0], a[1], a[2]), Fast::Point_3(b[0], b[1], b[2]),
                                            Fast::Point_3(c[0], c[1], c[2]), Fast::Point_3(q[0], q[1], q[2]));
        if (side == CGAL::COPLANAR) {
          on_surface = true;
          break;
        }
        // The plane is met ahead when the point lies behind it as seen along the ray.
        if ((side == whole) != (dir > 0)) {
          ++crossings;
        }
      }
      if (on_surface) {
        return std::nullopt;
      }
      if (!grazes) {
        return crossings % 2 == 1;
      }
    }
  }
  return std::nullopt;
}

// The patches that no vertex has placed, by a face's centroid in exact numbers; on the other
// surface, that face lies in a face of it (corefinement cut everything else), and the two normals
// tell the facing.
// The corners come from exact_corner (a vertex's exact position, if it has one), the other surface
// as an exact mesh. Nothing when a corner has no exact position.
template <class M, class ExactCorner>
std::optional<std::vector<Where>>
classify_by_centroids(const M& mesh, const std::vector<std::uint32_t>& patch, const ExactCorner& exact_corner,
                      const Mesh& other, std::vector<Where> where, std::vector<bool> done) {
  std::optional<CGAL::Side_of_triangle_mesh<Mesh, Kernel>> side;
  for (auto f : mesh.faces()) {
    const std::uint32_t p = patch[f.idx()];
    if (done[p]) {
      continue;
    }
    done[p] = true;
    std::array<Point, 3> c;
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      auto q = exact_corner(v);
      if (!q || k == 3) {
        return std::nullopt;
      }
      c[k++] = *q;
    }
    Point centre = CGAL::centroid(c[0], c[1], c[2]);
    if (!side) {
      side.emplace(other);
    }
    switch ((*side)(centre)) {
    case CGAL::ON_BOUNDED_SIDE:
      where[p] = Where::Inside;
      break;
    case CGAL::ON_UNBOUNDED_SIDE:
      where[p] = Where::Outside;
      break;
    case CGAL::ON_BOUNDARY: {
      const auto normal = CGAL::normal(c[0], c[1], c[2]);
      const auto box = centre.bbox();
      where[p] = Where::OppositeFacing;
      for (auto g : other.faces()) {
        auto d = corners(other, g);
        if (!CGAL::do_overlap(box, d[0].bbox() + d[1].bbox() + d[2].bbox()) ||
            !Kernel::Triangle_3(d[0], d[1], d[2]).has_on(centre)) {
          continue;
        }
        if (CGAL::sign(normal * CGAL::normal(d[0], d[1], d[2])) == CGAL::POSITIVE) {
          where[p] = Where::SameFacing;
        }
        break;
      }
      break;
    }
    }
  }
  return where;
}

// Most patches are decided by one of their vertices that the operand had before the cut: a
// position of doubles, tested against the other operand's own mesh with exact predicates on
// doubles. A vertex on the other surface (a touching point) decides nothing, and the next one is
// tried. What is left (patches on the other surface, small patches made only of cut points) is
// decided by centroids, on the exact mesh.
//
// On the mesh of doubles, a centroid of rounded cut points may lie on the wrong side of a face
// it should lie in: the centroid is taken of their exact positions, against the other operand's
// own solid made exact. Without those positions, such a patch leaves the result undecided.
template <class M, class Cut>
std::optional<std::vector<Where>>
classify(const M& mesh, const Cut& cut, const std::vector<std::uint32_t>& patch, std::uint32_t count,
         const M& other, const SolidMesh& other_solid, std::size_t own_vertices, const CutPoints* points,
         const std::vector<std::size_t>* added) {
  std::vector<Where> where(count, Where::Outside);
  std::vector<bool> done(count, false);
  std::vector<std::uint8_t> tries(count, 0);
  constexpr std::uint8_t kTries = 8;
  std::optional<FastMesh> other_fast;
  std::optional<CGAL::Side_of_triangle_mesh<FastMesh, Fast>> fast_side;
  // A ray through every triangle is cheaper than a tree for a few points.
  const bool by_ray = count <= 32;
  auto on_cut = [&](typename M::Halfedge_index h) {
    for (auto g : CGAL::halfedges_around_target(h, mesh)) {
      if (cut[mesh.edge(g)]) {
        return true;
      }
    }
    return false;
  };
  for (auto f : mesh.faces()) {
    const std::uint32_t p = patch[f.idx()];
    for (auto h : CGAL::halfedges_around_face(mesh.halfedge(f), mesh)) {
      if (done[p] || tries[p] >= kTries) {
        break;
      }
      if (on_cut(h)) {
        continue;
      }
      const auto q = double_position(mesh.point(mesh.target(h)));
      if (!q) {
        continue;
      }
      if (by_ray) {
        ++tries[p];
        if (auto in = inside_by_ray(other_solid, *q)) {
          where[p] = *in ? Where::Inside : Where::Outside;
          done[p] = true;
        }
        continue;
      }
      if (!fast_side) {
        other_fast = to_surface_mesh<FastMesh>(other_solid);
        if (!other_fast) {
          tries.assign(count, kTries); // cannot happen for an operand that became a mesh
          break;
        }
        fast_side.emplace(*other_fast);
      }
      ++tries[p];
      switch ((*fast_side)(Fast::Point_3((*q)[0], (*q)[1], (*q)[2]))) {
      case CGAL::ON_BOUNDED_SIDE:
        where[p] = Where::Inside;
        done[p] = true;
        break;
      case CGAL::ON_UNBOUNDED_SIDE:
        where[p] = Where::Outside;
        done[p] = true;
        break;
      case CGAL::ON_BOUNDARY:
        break;
      }
    }
  }
  if (std::find(done.begin(), done.end(), false) == done.end()) {
    return where;
  }
  if constexpr (kExact<M>) {
    (void)own_vertices, (void)points, (void)added;
    return classify_by_centroids(
        mesh, patch, [&](typename M::Vertex_index v) { return std::optional<Point>(mesh.point(v)); }, other,
        std::move(where), std::move(done));
  } else {
    (void)other;
    auto exact_other = points ? to_surface_mesh<Mesh>(other_solid) : std::nullopt;
    if (!exact_other) {
      return std::nullopt;
    }
    const auto exact_corner = [&](typename M::Vertex_index v) -> std::optional<Point> {
      if (v.idx() < own_vertices) {
        const auto& p = mesh.point(v);
        return Point(p.x(), p.y(), p.z());
      }
      const std::size_t i = v.idx() - own_vertices;
      if (i >= added->size() || (*added)[i] >= points->origins.size()) {
        return std::nullopt;
      }
      return exact_cut_point(points->origins[(*added)[i]]);
    };
    return classify_by_centroids(mesh, patch, exact_corner, *exact_other, std::move(where), std::move(done));
  }
}

// Which faces of each operand the result keeps, and whether they turn over.
struct Keep {
  bool keep;
  bool flip;
};
Keep keep_of_a(Where w, BoolOp op) {
  switch (op) {
  case BoolOp::Union:
    return {w == Where::Outside || w == Where::SameFacing, false};
  case BoolOp::Intersection:
    return {w == Where::Inside || w == Where::SameFacing, false};
  case BoolOp::Difference:
    return {w == Where::Outside || w == Where::OppositeFacing, false};
  }
  return {false, false};
}
// Faces that both operands have in common are taken from the first.
Keep keep_of_b(Where w, BoolOp op) {
  switch (op) {
  case BoolOp::Union:
    return {w == Where::Outside, false};
  case BoolOp::Intersection:
    return {w == Where::Inside, false};
  case BoolOp::Difference:
    return {w == Where::Inside, true};
  }
  return {false, false};
}

struct VecHash {
  std::size_t operator()(const Vec3& v) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (double d : v) {
      h = (h ^ std::bit_cast<std::uint64_t>(d + 0.0)) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

} // namespace

// The kept faces of both operands as one mesh. Vertices on the cut are shared by position
// between the operands; the others keep their own index, so shells that only touched stay apart.
template <class M>
std::expected<MeshSolid, ManifoldStatus>
assemble(const M& ma, const CutMapOf<M>& cut_a, const SolidMesh& sa, const M& mb, const CutMapOf<M>& cut_b,
         const SolidMesh& sb, BoolOp op, const CutPoints* points, const BesideResultCheck* beside) {
  std::uint32_t na = 0, nb = 0;
  auto pa = patches_of(ma, cut_a, na);
  auto pb = patches_of(mb, cut_b, nb);
  auto wa =
      classify(ma, cut_a, pa, na, mb, sb, sa.positions.size(), points, points ? &points->added_a : nullptr);
  auto wb =
      classify(mb, cut_b, pb, nb, ma, sa, sb.positions.size(), points, points ? &points->added_b : nullptr);
  if (!wa || !wb) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  SolidMesh m;
  m.positions.reserve(ma.number_of_vertices() + mb.number_of_vertices());
  m.triangles.reserve(ma.number_of_faces() + mb.number_of_faces());
  std::unordered_map<Vec3, std::uint32_t, VecHash> on_cut;
  auto add = [&](const M& mesh, const auto& cut, const std::vector<std::uint32_t>& patch,
                 const std::vector<Where>& where, auto keep_of) {
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> index(mesh.num_vertices(), none);
    auto vertex = [&](typename M::Halfedge_index h) {
      auto v = mesh.target(h);
      std::uint32_t& i = index[v.idx()];
      if (i != none) {
        return i;
      }
      const Vec3 p = rounded(mesh.point(v));
      bool cut_vertex = false;
      for (auto g : CGAL::halfedges_around_target(h, mesh)) {
        if (cut[mesh.edge(g)]) {
          cut_vertex = true;
          break;
        }
      }
      if (cut_vertex) {
        auto [it, fresh] = on_cut.try_emplace(p, static_cast<std::uint32_t>(m.positions.size()));
        if (fresh) {
          m.positions.push_back(p);
        }
        i = it->second;
      } else {
        i = static_cast<std::uint32_t>(m.positions.size());
        m.positions.push_back(p);
      }
      return i;
    };
    for (auto f : mesh.faces()) {
      const Keep k = keep_of(where[patch[f.idx()]], op);
      if (!k.keep) {
        continue;
      }
      auto h = mesh.halfedge(f);
      Tri32 t{vertex(mesh.prev(h)), vertex(h), vertex(mesh.next(h))};
      if (k.flip) {
        std::swap(t[1], t[2]);
      }
      m.triangles.push_back(t);
    }
  };
  add(ma, cut_a, pa, *wa, keep_of_a);
  add(mb, cut_b, pb, *wb, keep_of_b);
  // Rounding can merge the ends of a short cut edge.
  std::erase_if(m.triangles, [](const Tri32& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; });
  if constexpr (kExact<M>) {
    (void)beside; // nothing to do beside: the exact result is not checked again
    return solid_of_result(std::move(m));
  } else {
    // Only the cut points were rounded, so only triangles with a corner at one can cross.
    auto solid = solid_of_result(std::move(m), false);
    if (!solid) {
      return solid;
    }
    const SolidMesh& r = solid->mesh();
    std::vector<bool> near(r.positions.size());
    for (std::size_t i = 0; i < r.positions.size(); ++i) {
      near[i] = on_cut.contains(r.positions[i]);
    }
    bool crosses = false;
#ifndef KOVRA_MESH_SEQUENTIAL
    if (beside && *beside) {
      tbb::task_group work;
      work.run([&] { (*beside)(*solid); });
      try {
        crosses = crosses_near(r, near);
      } catch (...) {
        work.wait();
        throw;
      }
      work.wait();
    } else {
      crosses = crosses_near(r, near);
    }
#else
    crosses = crosses_near(r, near);
    if (!crosses && beside && *beside) {
      (*beside)(*solid);
    }
#endif
    if (crosses) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    return solid;
  }
}

template std::expected<MeshSolid, ManifoldStatus> assemble<Mesh>(const Mesh&, const CutMap&, const SolidMesh&,
                                                                 const Mesh&, const CutMap&, const SolidMesh&,
                                                                 BoolOp, const CutPoints*,
                                                                 const BesideResultCheck*);
template std::expected<MeshSolid, ManifoldStatus>
assemble<FastMesh>(const FastMesh&, const FastCutMap&, const SolidMesh&, const FastMesh&, const FastCutMap&,
                   const SolidMesh&, BoolOp, const CutPoints*, const BesideResultCheck*);

// A result must keep to inclusion and exclusion: an inside-out or half-built shell does not.
bool volume_plausible(double v, double va, double vb, const Box3& ba, const Box3& bb, BoolOp op) {
  double extent = 0;
  for (int k = 0; k < 3; ++k) {
    extent = std::max({extent, ba.max[k] - ba.min[k], bb.max[k] - bb.min[k]});
  }
  const double tol = 1e-9 * (va + vb) + 1e-12 * extent * extent * extent;
  switch (op) {
  case BoolOp::Union:
    return v >= std::max(va, vb) - tol && v <= va + vb + tol;
  case BoolOp::Intersection:
    return v >= -tol && v <= std::min(va, vb) + tol;
  case BoolOp::Difference:
    return v >= std::max(0.0, va - vb) - tol && v <= va + tol;
  }
  return false;
}

} // namespace kovra::mesh::cgal
