// Booleans and plane trims by CGAL corefinement: booleans on meshes of doubles first (exact
// predicates, cut points exact until they are rounded at the end), on exact meshes when that
// result cannot be trusted; trims on exact meshes. The operands are checked for crossings in
// cgal_check.cpp and the result is put together in cgal_assemble.cpp; cgal_cdt.cpp triangulates
// polygons. Only these units include CGAL.

#include "kovra-mesh/src/cgal_bridge.hpp"

// Before CGAL's corefinement, whose box passes it takes over.
#include "kovra-mesh/src/cgal_box_passes.hpp"

#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
// Needs the graph traits that the headers above bring.
#include <CGAL/Polygon_mesh_processing/Non_manifold_feature_map.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <numeric>
#include <type_traits>

#include "kovra-core/src/cancel.hpp"
#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/cgal_mesh.hpp"

namespace kovra::mesh {

namespace cgal {

namespace {
thread_local BoxPassesSideBySide* open_passes = nullptr;
} // namespace

BoxPassesSideBySide::BoxPassesSideBySide(bool worth_it) : outer_(open_passes), worth_it_(worth_it) {
  open_passes = this;
}

BoxPassesSideBySide::~BoxPassesSideBySide() {
  // A first pass whose second never came (corefinement stopped by an exception) is dropped.
#ifndef KOVRA_MESH_SEQUENTIAL
  try {
    group_.wait();
  } catch (...) {
  }
#endif
  open_passes = outer_;
}

BoxPassesSideBySide* BoxPassesSideBySide::open() noexcept {
  return open_passes != nullptr && open_passes->worth_it_ ? open_passes : nullptr;
}

void BoxPassesSideBySide::start(std::function<void()> find, std::function<void()> finish) {
  finish_ = std::move(finish);
#ifndef KOVRA_MESH_SEQUENTIAL
  group_.run(std::move(find));
#else
  find();
#endif
}

void BoxPassesSideBySide::finish() {
#ifndef KOVRA_MESH_SEQUENTIAL
  group_.wait();
#endif
  auto finish = std::move(finish_);
  finish_ = nullptr;
  finish();
}

} // namespace cgal

namespace {

using cgal::CutMap;
using cgal::Kernel;
using cgal::Mesh;
using cgal::Point;
namespace PMP = CGAL::Polygon_mesh_processing;

bool boxes_apart(const Box3& a, const Box3& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) {
      return true;
    }
  }
  return false;
}

template <class M> using NmMap = PMP::Non_manifold_feature_map<M>;

// The coincident vertices and edges of an operand whose shells touch, as corefinement wants to
// know them: each touching point and edge is then cut once for all its copies. The mesh's
// vertices are the solid's, in the same order. Without touching shells the map only says so.
template <class M> NmMap<M> touching_features(M& mesh, const SolidMesh& m, bool touching) {
  NmMap<M> map;
  map.v_nm_id = get(typename NmMap<M>::Vertex_to_id_tag(), mesh);
  map.e_nm_id = get(typename NmMap<M>::Edge_to_id_tag(), mesh);
  constexpr std::size_t none = std::size_t(-1);
  if (!touching) {
    for (auto v : mesh.vertices()) {
      put(map.v_nm_id, v, none);
    }
    for (auto e : mesh.edges()) {
      put(map.e_nm_id, e, none);
    }
    return map;
  }
  std::vector<std::uint32_t> order(m.positions.size());
  std::iota(order.begin(), order.end(), 0u);
  auto pos = [&](std::uint32_t i) {
    const Vec3& p = m.positions[i];
    return Vec3{p[0] + 0.0, p[1] + 0.0, p[2] + 0.0};
  };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t x, std::uint32_t y) { return std::pair(pos(x), x) < std::pair(pos(y), y); });
  for (auto v : mesh.vertices()) {
    put(map.v_nm_id, v, none);
  }
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && pos(order[j]) == pos(order[i])) {
      ++j;
    }
    if (j - i > 1) {
      map.non_manifold_vertices.emplace_back();
      for (std::size_t k = i; k < j; ++k) {
        typename M::Vertex_index v(order[k]);
        put(map.v_nm_id, v, map.non_manifold_vertices.size() - 1);
        map.non_manifold_vertices.back().push_back(v);
      }
    }
    i = j;
  }
  std::map<std::pair<Vec3, Vec3>, std::vector<typename M::Edge_index>> edges;
  for (auto e : mesh.edges()) {
    put(map.e_nm_id, e, none);
    auto h = mesh.halfedge(e);
    auto s = mesh.source(h), t = mesh.target(h);
    if (get(map.v_nm_id, s) == none || get(map.v_nm_id, t) == none) {
      continue;
    }
    // Keyed from the lower end, stored as the edge of the halfedge leaving it.
    Vec3 ps = pos(s.idx()), pt = pos(t.idx());
    if (pt < ps) {
      std::swap(ps, pt);
    }
    edges[{ps, pt}].push_back(e);
  }
  for (auto& [key, list] : edges) {
    if (list.size() > 1) {
      for (auto e : list) {
        put(map.e_nm_id, e, map.non_manifold_edges.size());
      }
      map.non_manifold_edges.push_back(std::move(list));
    }
  }
  return map;
}

// What a result made from two operands that do not cross themselves is known as: checked clean
// when both were, else made (clean as far as its operands are).
SelfCheck self_check_of_result(const MeshSolid& a, const MeshSolid& b) {
  return a.self_check() == SelfCheck::Clean && b.self_check() == SelfCheck::Clean ? SelfCheck::Clean
                                                                                  : SelfCheck::Made;
}

// Below this many triangles in both operands together, a boolean runs on the calling thread
// only. The checks and copies of two operands of 2000 triangles each are independent tasks of
// about a millisecond: on an otherwise idle machine running them side by side takes a fifth off
// such a boolean (9–13 ms in turn, 8–9 ms side by side). A machine busy with other work makes
// those waits dearer, but a designer's machine is mostly not that busy.
constexpr std::size_t kParallelTriangles = 3000;

// An operand copied into a mesh for corefinement, with its cut marks and touching features.
// Filled in place: the maps point into the mesh.
template <class M> struct Prepared {
  bool touching = false;
  std::optional<M> mesh;
  cgal::CutMapOf<M> cut;
  NmMap<M> features;
};

// The operand's copy for corefinement. On doubles, the copy is taken of the mesh that the solid
// keeps for its booleans, made once.
template <class M> void prepare(Prepared<M>& p, const MeshSolid& s) {
  if constexpr (std::is_same_v<M, cgal::FastMesh>) {
    const auto& operand = *s.operand().get_or_init([&] {
      auto made = std::make_shared<cgal::Operand>();
      made->mesh = cgal::to_surface_mesh<M>(s.mesh());
      made->touching = made->mesh && has_coincident_vertices(s.mesh());
      return std::shared_ptr<const cgal::Operand>(std::move(made));
    });
    p.mesh = operand.mesh;
    p.touching = operand.touching;
  } else {
    p.mesh = cgal::to_surface_mesh<M>(s.mesh());
    p.touching = p.mesh && has_coincident_vertices(s.mesh());
  }
  if (p.mesh) {
    p.cut = p.mesh->template add_property_map<typename M::Edge_index, bool>("e:kovra_cut", false).first;
    p.features = touching_features(*p.mesh, s.mesh(), p.touching);
  }
}

// While it lives, the exact numbers of this thread give their value in doubles only from an
// interval narrower than this share of the value, and compute the exact value otherwise.
// Corefinement on doubles rounds its cut points that way; CGAL's own bound (1e-5) would let a
// cut point of a nearly parallel edge and face land far from where it belongs.
class CutPointPrecision {
public:
  CutPointPrecision() : saved_(Kernel::FT::get_relative_precision_of_to_double()) {
    Kernel::FT::set_relative_precision_of_to_double(0x1p-40);
  }
  ~CutPointPrecision() { Kernel::FT::set_relative_precision_of_to_double(saved_); }
  CutPointPrecision(const CutPointPrecision&) = delete;
  CutPointPrecision& operator=(const CutPointPrecision&) = delete;

private:
  double saved_;
};

// Thrown through corefinement once the boolean's cancel flag is set, and caught at the edge of
// cgal_boolean only: it derives from no standard exception, so the handlers in between that retry
// corefinement after a failed precondition let it pass. What corefinement had cut so far is in
// the operands' copies, which go with the frames it unwinds.
struct BooleanCancelled {};

// The flag the boolean was started under (the calling thread's, read once at its start).
class CancelPoll {
public:
  explicit CancelPoll(const core::CancelFlag* flag) noexcept : flag_(flag) {}
  void operator()() const {
    if (core::cancel_flag_test(flag_)) {
      throw BooleanCancelled{};
    }
  }

private:
  const core::CancelFlag* flag_;
};

// Corefinement's visitor that looks at the cancel flag at each of its steps: every edge tested
// against faces, every pair of coplanar faces, every face it triangulates anew, every vertex it
// adds. Its other calls are the default visitor's (nothing), so the result is the same.
template <class M> class CancelVisitor : public PMP::Corefinement::Default_visitor<M> {
public:
  explicit CancelVisitor(CancelPoll poll) noexcept : poll_(poll) {}
  void start_filtering_intersections() const { poll_(); }
  void progress_filtering_intersections(double) const { poll_(); }
  void end_filtering_intersections() const { poll_(); }
  void edge_face_intersections_step() const { poll_(); }
  void intersection_of_coplanar_faces_step() const { poll_(); }
  void start_triangulating_faces(std::size_t) const { poll_(); }
  void triangulating_faces_step() const { poll_(); }
  void before_subface_creations(typename M::Face_index, M&) const { poll_(); }
  void new_vertex_added(std::size_t, typename M::Vertex_index, const M&) const { poll_(); }

protected:
  CancelPoll poll_;
};

// Notes, for corefinement on doubles, how it came by each cut point and which vertices it added
// for them (see CutPoints). Corefinement copies its visitor, so the notes are kept outside.
class CutPointRecorder : public CancelVisitor<cgal::FastMesh> {
  using FastMesh = cgal::FastMesh;
  using Origin = cgal::CutPoints::Origin;

public:
  CutPointRecorder(cgal::CutPoints& points, const FastMesh& first, std::size_t own_a, std::size_t own_b,
                   CancelPoll poll)
      : CancelVisitor(poll), points_(&points), first_(&first), own_a_(own_a), own_b_(own_b) {}

  // The halfedges are those of the operands before any cut. The point is the first edge's
  // target or source where it lies on the other operand, else the second's target (a vertex),
  // the first edge through the plane of the second's face, or the first edge meeting the second.
  void intersection_point_detected(std::size_t node, int kind, FastMesh::Halfedge_index h1,
                                   FastMesh::Halfedge_index h2, const FastMesh& m1, const FastMesh& m2,
                                   bool target_on, bool source_on) {
    using Type = PMP::Corefinement::Intersection_type;
    const auto pos = [](const FastMesh& m, FastMesh::Vertex_index v) {
      const auto& p = m.point(v);
      return Vec3{p.x(), p.y(), p.z()};
    };
    Origin o;
    if (target_on || source_on) {
      o.p[0] = pos(m1, target_on ? m1.target(h1) : m1.source(h1));
    } else if (kind == Type::ON_VERTEX) {
      o.p[0] = pos(m2, m2.target(h2));
    } else if (kind == Type::ON_FACE) {
      o.kind = Origin::Kind::EdgeThroughFace;
      o.p = {pos(m1, m1.source(h1)), pos(m1, m1.target(h1)), pos(m2, m2.source(h2)), pos(m2, m2.target(h2)),
             pos(m2, m2.target(m2.next(h2)))};
    } else {
      o.kind = Origin::Kind::EdgesMeet;
      o.p = {
          pos(m1, m1.source(h1)), pos(m1, m1.target(h1)), pos(m2, m2.source(h2)), pos(m2, m2.target(h2)), {}};
    }
    if (points_->origins.size() <= node) {
      points_->origins.resize(node + 1);
    }
    points_->origins[node] = o;
  }

  void new_vertex_added(std::size_t node, FastMesh::Vertex_index v, const FastMesh& m) {
    poll_();
    const bool first = &m == first_;
    auto& added = first ? points_->added_a : points_->added_b;
    const std::size_t own = first ? own_a_ : own_b_;
    if (v.idx() < own) {
      return;
    }
    const std::size_t i = v.idx() - own;
    if (added.size() <= i) {
      added.resize(i + 1, std::size_t(-1));
    }
    added[i] = node;
  }

private:
  cgal::CutPoints* points_;
  const FastMesh* first_;
  std::size_t own_a_, own_b_;
};

// Both operands corefined as meshes of M and the result put together, not yet judged by its
// volume. Throws what corefinement throws, and BooleanCancelled between its stages and from
// within corefinement once the flag is set.
template <class M>
std::expected<MeshSolid, ManifoldStatus> corefined(const MeshSolid& a, const MeshSolid& b, BoolOp op,
                                                   const BesideResultCheck* beside, CancelPoll poll) {
  // Large operands are copied at once, and those not checked yet for crossings are checked on the
  // task scheduler meanwhile. Corefinement waits for the checks unless it can look after itself:
  // told to check the faces it is about to cut (which touching shells would read as crossing),
  // it stops before cutting any when two of them cross, and the faces it leaves uncut it never
  // looks at again. Its result is used only once both checks have found no crossing; should it
  // stop anyway (at a crossing the checks do not find, or for any other reason), it runs again as
  // it would have after them.
  const bool large = a.num_tri() + b.num_tri() >= kParallelTriangles;
  // Read before the checks set them.
  const bool made = a.self_check() == SelfCheck::Made || b.self_check() == SelfCheck::Made;
  CrossingCheck check_a(a, large), check_b(b, large);
  const auto crossing = [&] {
    const bool ca = check_a.crosses();
    return check_b.crosses() || ca;
  };
  // CGAL's corefinement orders its work by which of the two meshes lies lower in memory (which
  // one's coplanar faces and edges it goes through first), and the order of the cut points and
  // faces of the result follows. Held in one array, the first operand's mesh always lies below
  // the second's; two separate locals lay as each build's frame put them, and a debug build made
  // a result with its vertices in another order than a release build, which later booleans then
  // rounded differently.
  std::array<Prepared<M>, 2> prepared;
  Prepared<M>& pa = prepared[0];
  Prepared<M>& pb = prepared[1];
  const auto prepare_both = [&] {
    run_side_by_side(
        large, [&] { prepare(pa, a); }, [&] { prepare(pb, b); });
  };
  prepare_both();
  poll();
  if (!pa.mesh || !pb.mesh) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  const bool touching = pa.touching || pb.touching;
  const bool ahead = (check_a.pending() || check_b.pending()) && !touching;
  if (!ahead && crossing()) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  // Neither operand crosses itself, as checked or as made. The local check near the cut guards
  // against an operand made by rounding (an earlier result, a moved copy) that crosses itself
  // there; operands checked as a whole need none.
  const bool check_near_cut = made && !touching;
  const auto corefine = [&](bool check_faces, auto&& visitor) {
    const auto np_a = CGAL::parameters::edge_is_constrained_map(pa.cut)
                          .non_manifold_feature_map(pa.features)
                          .throw_on_self_intersection(check_faces);
    const auto np_b = CGAL::parameters::edge_is_constrained_map(pb.cut).non_manifold_feature_map(pb.features);
    PMP::corefine(*pa.mesh, *pb.mesh, np_a.visitor(visitor), np_b);
    poll();
  };
  if constexpr (std::is_same_v<M, cgal::FastMesh>) {
    cgal::CutPoints points;
    const auto corefine_on_doubles = [&](bool check_faces) {
      points = {};
      CutPointPrecision precision;
      cgal::BoxPassesSideBySide passes(large);
      corefine(check_faces, CutPointRecorder(points, *pa.mesh, a.num_vert(), b.num_vert(), poll));
    };
    if (ahead) {
      try {
        corefine_on_doubles(true);
      } catch (const PMP::Corefinement::Self_intersection_exception&) {
        if (crossing() || check_near_cut) {
          return std::unexpected(ManifoldStatus::NotManifold);
        }
        prepare_both(); // corefinement stops before it cuts anything
        corefine_on_doubles(false);
      } catch (const std::exception&) {
        // Anything else that stops it is left to the run after the checks, as it was.
        if (crossing()) {
          return std::unexpected(ManifoldStatus::NotManifold);
        }
        prepare_both();
        corefine_on_doubles(check_near_cut);
      }
      if (crossing()) {
        return std::unexpected(ManifoldStatus::NotManifold);
      }
    } else {
      corefine_on_doubles(check_near_cut);
    }
    cgal::restore_fixed_coordinates(*pa.mesh, a.num_vert(), points.added_a, points);
    cgal::restore_fixed_coordinates(*pb.mesh, b.num_vert(), points.added_b, points);
    return cgal::assemble(*pa.mesh, pa.cut, a.mesh(), *pb.mesh, pb.cut, b.mesh(), op, &points, beside);
  } else {
    // The exact meshes come after those of doubles, whose checks are known by then.
    if (ahead && crossing()) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    corefine(check_near_cut, CancelVisitor<M>(poll));
    return cgal::assemble(*pa.mesh, pa.cut, a.mesh(), *pb.mesh, pb.cut, b.mesh(), op, nullptr, nullptr);
  }
}

} // namespace

std::expected<MeshSolid, ManifoldStatus> cgal_boolean(const MeshSolid& a, const MeshSolid& b, BoolOp op,
                                                      const BesideResultCheck* beside) {
  auto ba = a.bounding_box();
  auto bb = b.bounding_box();
  if (!ba || !bb || boxes_apart(*ba, *bb)) {
    switch (op) {
    case BoolOp::Union: {
      MeshSolid joined = MeshSolid::concat(a, b);
      // Apart boxes cannot cross each other.
      const auto known = [](SelfCheck c) { return c == SelfCheck::Clean || c == SelfCheck::Made; };
      if (known(a.self_check()) && known(b.self_check())) {
        joined.set_self_check(self_check_of_result(a, b));
      }
      return joined;
    }
    case BoolOp::Difference:
      return a;
    case BoolOp::Intersection:
      return MeshSolid();
    }
  }
  for (const auto* box : {&*ba, &*bb}) {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(box->min[k]) || !std::isfinite(box->max[k])) {
        return std::unexpected(ManifoldStatus::NonFiniteVertex);
      }
    }
  }
  // An inside-out operand does not bound a volume; corefinement would answer nonsense for it.
  const double va = a.volume(), vb = b.volume();
  if (va < 0 || vb < 0) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  // First on doubles. Its result is the exact one with the cut points rounded, and is taken when
  // the assembly has placed every patch by exact tests and found no triangle at the cut that
  // crosses another: the triangles away from the cut are the operands' own, which cross nothing
  // (corefinement cut every pair that met). Such a result is known not to cross itself as far as
  // its operands are.
  const CancelPoll poll(core::cancel_flag_get());
  try {
    auto result = corefined<cgal::FastMesh>(a, b, op, beside, poll);
    if (result && cgal::volume_plausible(result->volume(), va, vb, *ba, *bb, op)) {
      result->set_self_check(self_check_of_result(a, b));
      return result;
    }
  } catch (const BooleanCancelled&) {
    return std::unexpected(ManifoldStatus::Cancelled);
  } catch (const PMP::Corefinement::Self_intersection_exception&) {
    return std::unexpected(ManifoldStatus::NotManifold); // the same predicates on the same doubles
  } catch (const std::exception&) {
    // A failed precondition: the exact meshes may still do.
  }
  // An operand that crosses itself (now known) is refused by either.
  if (a.self_check() == SelfCheck::Crossing || b.self_check() == SelfCheck::Crossing) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  try {
    auto result = corefined<Mesh>(a, b, op, nullptr, poll);
    if (!result) {
      return result;
    }
    if (!cgal::volume_plausible(result->volume(), va, vb, *ba, *bb, op)) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    // Made from operands that do not cross themselves; rounding is guarded as above.
    result->set_self_check(SelfCheck::Made);
    return result;
  } catch (const BooleanCancelled&) {
    return std::unexpected(ManifoldStatus::Cancelled);
  } catch (const std::exception&) {
    // Failed preconditions and crossings near the cut end here.
    return std::unexpected(ManifoldStatus::NotManifold);
  }
}

std::expected<MeshSolid, ManifoldStatus> cgal_trim_by_plane(const MeshSolid& solid, const Vec3& normal,
                                                            double offset) {
  if (solid.is_empty()) {
    return solid;
  }
  if (solid.volume() < 0) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  try {
    if (crosses_itself(solid)) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    auto copy = cgal::to_surface_mesh<Mesh>(solid.mesh());
    if (!copy) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    // The clipping box and the solid in one array, for the reason the operands of a boolean are:
    // corefinement orders its work by which mesh lies lower. The box lies below, where CGAL's
    // clip by a plane keeps it (in its own, deeper frame); that clip is done here on the same
    // steps so that the order does not rest on how a build lays out the frames.
    std::array<Mesh, 2> meshes;
    Mesh& box = meshes[0];
    Mesh& m = meshes[1];
    m = std::move(*copy);
    // CGAL keeps the negative side of its plane: −n·p + offset < 0 is n·p > offset.
    Kernel::Plane_3 plane(-normal[0], -normal[1], -normal[2], offset);
    // A box a little larger than the solid, so that none of its faces lies on the solid's.
    CGAL::Bbox_3 bbox = PMP::bbox(m);
    const double dx = std::max(1.0, (bbox.xmax() - bbox.xmin()) / 100);
    const double dy = std::max(1.0, (bbox.ymax() - bbox.ymin()) / 100);
    const double dz = std::max(1.0, (bbox.zmax() - bbox.zmin()) / 100);
    bbox = CGAL::Bbox_3(bbox.xmin() - dx, bbox.ymin() - dy, bbox.zmin() - dz, bbox.xmax() + dx,
                        bbox.ymax() + dy, bbox.zmax() + dz);
    switch (PMP::internal::clip_to_bbox(plane, bbox, box, CGAL::parameters::default_values())) {
    case CGAL::ON_NEGATIVE_SIDE:
      break; // the whole solid is kept
    case CGAL::ON_POSITIVE_SIDE:
      m.clear(); // nothing of it is
      break;
    case CGAL::ON_ORIENTED_BOUNDARY:
      if (!PMP::clip(m, box, CGAL::parameters::clip_volume(true).throw_on_self_intersection(true))) {
        return std::unexpected(ManifoldStatus::NotManifold);
      }
      break;
    }
    auto r = cgal::from_cgal(m);
    if (r) {
      r->set_self_check(SelfCheck::Made);
    }
    return r;
  } catch (const std::exception&) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
}

} // namespace kovra::mesh
