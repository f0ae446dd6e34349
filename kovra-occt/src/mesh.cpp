#include "kovra-occt/src/mesh.hpp"

#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/mesh_kernel.hpp"
#include "kovra-occt/src/parallel_kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_CurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Plane.hxx>
#include <Geom_Surface.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>

namespace kovra::occt {

namespace {

std::atomic<std::uint64_t> g_new_faces_meshed{0};

// The mesher never returns for a NaN deflection and runs out of memory for a tiny one, so the
// deflections are checked before it starts.
void check_deflections(double linear, double angular) {
  if (!(linear >= kMinDeflection) || !std::isfinite(linear)) {
    occt_fail("odchylka sítě musí být aspoň 0,001 mm");
  }
  if (!(angular > 0) || !std::isfinite(angular)) {
    occt_fail("úhlová odchylka sítě musí být kladná");
  }
}

// The mesher gives every edge of a face it triangulates a polygon on that face's triangulation
// and never takes one away. A result shares its untouched edges with the body it was made from,
// so in a chain of cuts the edges along a face that every step makes anew (the underside of a
// block with one pocket after another) gather a polygon for each of its forms, and every later
// walk of such an edge's records - the boolean's, the validity checks', the mesher's own - grows
// with the length of the chain, on an edit also with the forms of every earlier evaluation. The
// mesher only ever reads the polygons on the triangulations of the faces it meshes, so those of
// faces the shape no longer holds are let go once it is meshed: the data the checks read (curves,
// ranges, tolerances, flags) stays as it is, and so does the kernel text, which holds no
// polygons. An older body that still holds such a face has its display already; were it meshed
// again, the mesher would find that face's edges without their polygons and triangulate it anew,
// as it does any face whose edges do not match its triangulation.
void drop_foreign_edge_polygons(const TopoDS_Shape& shape) {
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  std::vector<const Poly_Triangulation*> own;
  for (int e = 1; e <= edge_faces.Extent(); ++e) {
    const TopoDS_Shape& edge = edge_faces.FindKey(e);
    auto* te = dynamic_cast<BRep_TEdge*>(edge.TShape().get());
    if (te == nullptr) {
      continue;
    }
    own.clear();
    for (const TopoDS_Shape& face : edge_faces(e)) {
      TopLoc_Location location;
      if (const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(TopoDS::Face(face), location);
          !tri.IsNull()) {
        own.push_back(tri.get());
      }
    }
    BRep_ListOfCurveRepresentation& curves = te->ChangeCurves();
    for (BRep_ListIteratorOfListOfCurveRepresentation it(curves); it.More();) {
      const Handle(BRep_CurveRepresentation)& curve = it.Value();
      if (curve->IsPolygonOnTriangulation() &&
          std::find(own.begin(), own.end(), curve->Triangulation().get()) == own.end()) {
        curves.Remove(it);
      } else {
        it.Next();
      }
    }
  }
}

// Whether two polygons of one edge, each on its face's triangulation, divide the edge alike: the
// same parameters and deflection, and the same points in space, bit for bit.
bool same_division(const Poly_PolygonOnTriangulation& a, const Poly_Triangulation& a_tri,
                   const TopLoc_Location& a_location, const Poly_PolygonOnTriangulation& b,
                   const Poly_Triangulation& b_tri, const TopLoc_Location& b_location) {
  const int nodes = a.NbNodes();
  if (nodes != b.NbNodes() || !a.HasParameters() || !b.HasParameters() ||
      std::bit_cast<std::uint64_t>(a.Deflection()) != std::bit_cast<std::uint64_t>(b.Deflection())) {
    return false;
  }
  const gp_Trsf& a_place = a_location.Transformation();
  const gp_Trsf& b_place = b_location.Transformation();
  const auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  for (int i = 1; i <= nodes; ++i) {
    if (!same(a.Parameter(i), b.Parameter(i))) {
      return false;
    }
    const int an = a.Node(i);
    const int bn = b.Node(i);
    if (an < 1 || an > a_tri.NbNodes() || bn < 1 || bn > b_tri.NbNodes()) {
      return false;
    }
    const gp_Pnt p = a_tri.Node(an).Transformed(a_place);
    const gp_Pnt q = b_tri.Node(bn).Transformed(b_place);
    if (!same(p.X(), q.X()) || !same(p.Y(), q.Y()) || !same(p.Z(), q.Z())) {
      return false;
    }
  }
  return true;
}

// Takes back what meshing the faces alone left on those it triangulated: their triangulations and
// the polygons of their edges on those. A face it left as it was (`before`, its triangulation
// then) stays so.
void unmesh_faces(const std::vector<TopoDS_Face>& faces,
                  const std::vector<Handle(Poly_Triangulation)>& before) {
  BRep_Builder builder;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const TopoDS_Face& face = faces[i];
    TopLoc_Location location;
    const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull() || tri == before[i]) {
      continue;
    }
    for (TopExp_Explorer it(face, TopAbs_EDGE); it.More(); it.Next()) {
      auto* te = dynamic_cast<BRep_TEdge*>(it.Current().TShape().get());
      if (te == nullptr) {
        continue;
      }
      BRep_ListOfCurveRepresentation& curves = te->ChangeCurves();
      for (BRep_ListIteratorOfListOfCurveRepresentation c(curves); c.More();) {
        if (c.Value()->IsPolygonOnTriangulation() && c.Value()->Triangulation() == tri) {
          curves.Remove(c);
        } else {
          c.Next();
        }
      }
    }
    builder.UpdateFace(face, Handle(Poly_Triangulation)());
  }
}

// Meshes only the faces of `shape` that have no triangulation (or one the mesher would not keep),
// where that gives what the mesher gives the whole shape; returns false, with the shape as it
// was, where it may not.
//
// In a chain of cuts a step adds a few faces to a body and passes the rest through with their
// triangulations, and the mesher, given the whole body, built its model of every face and edge
// again to find those few: a pocket cut into a block of a hundred spent three quarters of its
// meshing on faces it left as they were. What it does with the other faces, where each of them
// has a triangulation as fine as asked for and a polygon of each of its edges on it, is to keep
// them, to bring the parameter points of their edges on them up to date (as the kernel's update
// of a face does), and to divide each edge they share with a new face as their polygon divides it.
// So those faces are updated here as it updates them, the others meshed alone, and every edge
// a new face shares with a kept one is compared with the kept face's polygon: a new face whose
// edge the mesher divided otherwise when it had no neighbour to follow (or refined, which would
// have made the mesher triangulate the neighbour again) is triangulated differently, so then the
// new faces are unmeshed and the whole shape is meshed as before.
bool mesh_new_faces(const TopoDS_Shape& shape, const IMeshTools_Parameters& parameters) {
  std::vector<TopoDS_Face> fresh;
  // The triangulation each of them had before: a face whose triangulation is coarser than asked
  // for, or one some edge has no polygon on, is meshed with the new ones (its neighbours at its
  // other edges never see the difference; whether the mesher triangulates it again depends on it
  // alone).
  std::vector<Handle(Poly_Triangulation)> fresh_before;
  TopTools_MapOfShape fresh_faces;
  std::vector<TopoDS_Face> kept;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    bool keeps = !tri.IsNull() && tri->Deflection() <= parameters.Deflection;
    for (TopExp_Explorer edge(face, TopAbs_EDGE); edge.More() && keeps; edge.Next()) {
      keeps = !BRep_Tool::PolygonOnTriangulation(TopoDS::Edge(edge.Current()), tri, location).IsNull();
    }
    if (keeps) {
      kept.push_back(face);
    } else if (fresh_faces.Add(face)) {
      fresh.push_back(face);
      fresh_before.push_back(tri);
    }
  }
  // Where most faces are new the whole shape is meshed: the comparison would cost more than it saves.
  if (fresh.empty() || 4 * fresh.size() > fresh.size() + kept.size()) {
    return false;
  }
  // The kept faces at each edge of a new face.
  TopTools_IndexedMapOfShape fresh_edges;
  for (const TopoDS_Face& face : fresh) {
    TopExp::MapShapes(face, TopAbs_EDGE, fresh_edges);
  }
  std::vector<std::vector<const TopoDS_Face*>> neighbours(static_cast<std::size_t>(fresh_edges.Extent()));
  for (const TopoDS_Face& face : kept) {
    for (TopExp_Explorer edge(face, TopAbs_EDGE); edge.More(); edge.Next()) {
      const int at = fresh_edges.FindIndex(edge.Current());
      if (at < 1) {
        continue;
      }
      std::vector<const TopoDS_Face*>& of = neighbours[static_cast<std::size_t>(at - 1)];
      if (std::none_of(of.begin(), of.end(), [&](const TopoDS_Face* f) { return f->IsSame(face); })) {
        of.push_back(&face);
      }
    }
  }
  for (const TopoDS_Face& face : kept) {
    BRepTools::Update(face);
  }
  BRep_Builder builder;
  TopoDS_Compound faces;
  builder.MakeCompound(faces);
  for (const TopoDS_Face& face : fresh) {
    builder.Add(faces, face);
  }
  BRepMesh_IncrementalMesh mesher(faces, parameters);
  bool same = true;
  for (std::size_t i = 0; i < fresh.size() && same; ++i) {
    const TopoDS_Face& face = fresh[i];
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull()) {
      same = false;
      break;
    }
    // A face the mesher left as it was divides no edge for a neighbour, here as in the whole shape.
    if (tri == fresh_before[i]) {
      continue;
    }
    for (TopExp_Explorer it(face, TopAbs_EDGE); it.More() && same; it.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
      const std::vector<const TopoDS_Face*>& of =
          neighbours[static_cast<std::size_t>(fresh_edges.FindIndex(edge) - 1)];
      if (of.empty()) {
        continue;
      }
      if (of.size() > 1) {
        same = false;
        break;
      }
      TopLoc_Location other_location;
      const Handle(Poly_Triangulation)& other_tri = BRep_Tool::Triangulation(*of.front(), other_location);
      const Handle(Poly_PolygonOnTriangulation) own = BRep_Tool::PolygonOnTriangulation(edge, tri, location);
      const Handle(Poly_PolygonOnTriangulation) other =
          BRep_Tool::PolygonOnTriangulation(edge, other_tri, other_location);
      same = !own.IsNull() && !other.IsNull() &&
             same_division(*own, *tri, location, *other, *other_tri, other_location);
    }
  }
  if (!same) {
    unmesh_faces(fresh, fresh_before);
    return false;
  }
  g_new_faces_meshed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void mesh_shape(const TopoDS_Shape& shape, double linear, double angular, bool whole = false) {
  check_deflections(linear, angular);
  IMeshTools_Parameters parameters;
  parameters.Deflection = linear;
  parameters.Angle = angular;
  parameters.Relative = Standard_False;
  parameters.InParallel = Standard_True;
  // The kernel's default triangulator looks up circumcircles in a grid sized for the whole face:
  // on a face with hundreds of holes its thin triangles span most of the grid and a plate took
  // seconds. The sweep-hull triangulator gives the same boundary and deflection control and the
  // same triangles' worth of nodes, in a fraction of the time.
  parameters.MeshAlgo = IMeshTools_MeshAlgoType_Delabella;
  if (whole || !mesh_new_faces(shape, parameters)) {
    BRepMesh_IncrementalMesh mesher(shape, parameters);
  }
  drop_foreign_edge_polygons(shape);
}

Vec3f narrow(const gp_XYZ& p) {
  return {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())};
}

// Node normals of one face's triangulation in the face's own (untransformed) frame, oriented like
// the surface. A normal stored with the triangulation where it has one; the surface normal at
// the node's UV point where the surface gives one; otherwise
// the area-weighted mean of the normals of the node's triangles; where that vanishes too (an
// isolated degenerate point), the face's mean normal, and as the last resort +z. So no node ever
// gets a zero normal, and one pole or apex cannot spoil the display of a whole body.
//
// A plane's first derivatives are the two axes of its frame whatever the UV point, so its normal
// is evaluated once and given to every node: the same numbers the evaluation at each node gives.
// The triangles are walked only when some node is left without a surface normal.
std::vector<gp_XYZ> node_normals(const TopoDS_Face& face, const Poly_Triangulation& tri) {
  const int nodes = tri.NbNodes();
  std::vector<gp_XYZ> normals(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  std::vector<bool> from_surface(static_cast<std::size_t>(nodes), false);
  int left = nodes;

  if (tri.HasNormals()) {
    // Normals stored with the triangulation are used where they are not zero.
    for (int i = 1; i <= nodes; ++i) {
      gp_Vec3f n;
      tri.Normal(i, n);
      const gp_XYZ v(n.x(), n.y(), n.z());
      if (v.Modulus() > 1e-12) {
        normals[static_cast<std::size_t>(i - 1)] = v;
        from_surface[static_cast<std::size_t>(i - 1)] = true;
        --left;
      }
    }
  }
  TopLoc_Location surface_location;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face, surface_location);
  if (left > 0 && !surface.IsNull() && tri.HasUVNodes()) {
    GeomLProp_SLProps props(surface, 1, 1e-9);
    const bool uniform = surface->DynamicType() == STANDARD_TYPE(Geom_Plane);
    bool evaluated = false;
    std::optional<gp_XYZ> normal;
    for (int i = 1; i <= nodes; ++i) {
      if (from_surface[static_cast<std::size_t>(i - 1)]) {
        continue;
      }
      if (!uniform || !evaluated) {
        const gp_Pnt2d uv = tri.UVNode(i);
        props.SetParameters(uv.X(), uv.Y());
        normal.reset();
        if (props.IsNormalDefined()) {
          if (const gp_XYZ n = props.Normal().XYZ(); n.Modulus() > 1e-12) {
            normal = n;
          }
        }
        evaluated = true;
      }
      if (normal) {
        normals[static_cast<std::size_t>(i - 1)] = *normal;
        from_surface[static_cast<std::size_t>(i - 1)] = true;
        --left;
      }
    }
  }

  if (left == 0) {
    for (gp_XYZ& n : normals) {
      n /= n.Modulus();
    }
    return normals;
  }
  std::vector<gp_XYZ> averaged(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  gp_XYZ face_sum(0, 0, 0);
  for (int t = 1; t <= tri.NbTriangles(); ++t) {
    int n1, n2, n3;
    tri.Triangle(t).Get(n1, n2, n3);
    const gp_XYZ p1 = tri.Node(n1).XYZ();
    const gp_XYZ n = (tri.Node(n2).XYZ() - p1).Crossed(tri.Node(n3).XYZ() - p1);
    for (int k : {n1, n2, n3}) {
      averaged[static_cast<std::size_t>(k - 1)] += n;
    }
    face_sum += n;
  }
  const gp_XYZ fallback = face_sum.Modulus() > 1e-300 ? face_sum / face_sum.Modulus() : gp_XYZ(0, 0, 1);
  for (std::size_t i = 0; i < normals.size(); ++i) {
    if (from_surface[i]) {
      normals[i] /= normals[i].Modulus();
    } else if (const double m = averaged[i].Modulus(); m > 1e-300) {
      normals[i] = averaged[i] / m;
    } else {
      normals[i] = fallback;
    }
  }
  return normals;
}

// One face of the display mesh: its triangulation and where its vertices and triangles go in the
// body's lists.
struct FaceSlot {
  TopoDS_Face face;
  Handle(Poly_Triangulation) tri;
  gp_Trsf transform;
  std::size_t first_vertex = 0;
  std::size_t first_triangle = 0;
};

// The lists the faces are written into side by side, handed to the mesh once all are done.
struct FaceLists {
  std::vector<Vec3f> positions, normals;
  std::vector<std::uint32_t> indices, triangle_faces;
};

// Writes the face's vertices, normals, corners and face numbers into their places.
void fill_face(const FaceSlot& slot, std::uint32_t face_index, FaceLists& mesh) {
  const Poly_Triangulation& tri = *slot.tri;
  const bool reversed = slot.face.Orientation() == TopAbs_REVERSED;
  const std::vector<gp_XYZ> normals = node_normals(slot.face, tri);
  const int nodes = tri.NbNodes();
  for (int i = 1; i <= nodes; ++i) {
    const std::size_t at = slot.first_vertex + static_cast<std::size_t>(i - 1);
    mesh.positions[at] = narrow(tri.Node(i).Transformed(slot.transform).XYZ());
    gp_Dir n(normals[static_cast<std::size_t>(i - 1)]);
    n.Transform(slot.transform);
    if (reversed) {
      n.Reverse();
    }
    mesh.normals[at] = narrow(n.XYZ());
  }
  const auto base = static_cast<std::uint32_t>(slot.first_vertex);
  for (int t = 1; t <= tri.NbTriangles(); ++t) {
    int n1, n2, n3;
    tri.Triangle(t).Get(n1, n2, n3);
    if (reversed) {
      std::swap(n2, n3);
    }
    const std::size_t at = slot.first_triangle + static_cast<std::size_t>(t - 1);
    std::uint32_t* corners = &mesh.indices[3 * at];
    corners[0] = base + static_cast<std::uint32_t>(n1 - 1);
    corners[1] = base + static_cast<std::uint32_t>(n2 - 1);
    corners[2] = base + static_cast<std::uint32_t>(n3 - 1);
    mesh.triangle_faces[at] = face_index;
  }
}

// Items worked off on the kernel's worker threads (the mesher has just used them), or on the
// calling thread alone while their sizes add up to less than `serial_below`, where handing them
// out would cost more than it saves: `work(i)` for every i, each item into its own slot, so the
// result is the sequential one. A failure of an item is thrown again on the calling thread, the
// first in item order, as the sequential loop would have met it.
void for_each_item(std::span<const std::size_t> sizes, std::size_t serial_below,
                   const std::function<void(std::size_t)>& work) {
  std::size_t total = 0;
  for (const std::size_t size : sizes) {
    total += size;
  }
  std::vector<std::exception_ptr> failures(sizes.size());
  for_each_index(static_cast<int>(sizes.size()), total < serial_below, [&](int i) {
    try {
      work(static_cast<std::size_t>(i));
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

// Below these many nodes the faces are converted, and below these many edges the edges are
// sampled, on the calling thread alone (a box, a plain part).
constexpr std::size_t kSerialNodes = 8192;
constexpr std::size_t kSerialEdges = 128;

} // namespace

std::uint64_t occt_new_faces_meshed_alone() noexcept {
  return g_new_faces_meshed.load(std::memory_order_relaxed);
}

RenderMesh occt_render_mesh(const TopoDS_Shape& shape, double linear, double angular, bool whole) {
  mesh_shape(shape, linear, angular, whole);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  // The faces' places are known from their triangulations' sizes, so the faces are converted
  // side by side straight into the body's lists: the big faces of a plate with many holes no
  // longer wait for one another, and nothing is copied a second time.
  std::vector<FaceSlot> slots(static_cast<std::size_t>(faces.Extent()));
  std::vector<std::size_t> sizes(slots.size(), 0);
  std::size_t vertex_count = 0;
  std::size_t triangle_count = 0;
  for (std::size_t f = 0; f < slots.size(); ++f) {
    FaceSlot& slot = slots[f];
    slot.face = TopoDS::Face(faces(static_cast<int>(f) + 1));
    TopLoc_Location location;
    slot.tri = BRep_Tool::Triangulation(slot.face, location);
    slot.transform = location.Transformation();
    slot.first_vertex = vertex_count;
    slot.first_triangle = triangle_count;
    if (!slot.tri.IsNull()) {
      vertex_count += static_cast<std::size_t>(slot.tri->NbNodes());
      triangle_count += static_cast<std::size_t>(slot.tri->NbTriangles());
      sizes[f] = static_cast<std::size_t>(slot.tri->NbNodes());
    }
  }
  FaceLists mesh;
  mesh.positions.resize(vertex_count);
  mesh.normals.resize(vertex_count);
  mesh.indices.resize(3 * triangle_count);
  mesh.triangle_faces.resize(triangle_count);
  for_each_item(sizes, kSerialNodes, [&](std::size_t f) {
    if (!slots[f].tri.IsNull()) {
      fill_face(slots[f], static_cast<std::uint32_t>(f), mesh);
    }
  });
  return RenderMesh{std::move(mesh.positions), std::move(mesh.normals), std::move(mesh.indices),
                    std::move(mesh.triangle_faces)};
}

namespace {

std::vector<double> occt_triangulate(const TopoDS_Shape& shape, double linear) {
  mesh_shape(shape, linear, 0.3);
  std::vector<double> out;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull()) {
      continue;
    }
    const gp_Trsf transform = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int n1, n2, n3;
      tri->Triangle(t).Get(n1, n2, n3);
      if (reversed) {
        std::swap(n2, n3);
      }
      for (int k : {n1, n2, n3}) {
        const gp_Pnt p = tri->Node(k).Transformed(transform);
        out.insert(out.end(), {p.X(), p.Y(), p.Z()});
      }
    }
  }
  return out;
}

EdgePolylines occt_edge_polylines(const TopoDS_Shape& shape, double deflection) {
  check_deflections(deflection, 0.1);
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  // Every edge is sampled on its own and only read from the shape, so the edges are sampled side
  // by side, each into its own slot, and gathered in their order.
  std::vector<std::optional<std::vector<Vec3f>>> lines(static_cast<std::size_t>(edges.Extent()));
  const std::vector<std::size_t> sizes(lines.size(), 1);
  for_each_item(sizes, kSerialEdges, [&](std::size_t e) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(static_cast<int>(e) + 1));
    if (BRep_Tool::Degenerated(edge)) {
      return;
    }
    bool seam = false;
    if (const TopTools_ListOfShape* faces = edge_faces.Seek(edge)) {
      for (const TopoDS_Shape& face : *faces) {
        seam = seam || BRep_Tool::IsClosed(edge, TopoDS::Face(face));
      }
    }
    if (seam) {
      return;
    }
    const BRepAdaptor_Curve curve(edge);
    const GCPnts_TangentialDeflection sampler(curve, 0.1, deflection, 2, 1e-9, 1e-7);
    if (sampler.NbPoints() < 2) {
      return;
    }
    std::vector<Vec3f> line;
    line.reserve(static_cast<std::size_t>(sampler.NbPoints()));
    for (int k = 1; k <= sampler.NbPoints(); ++k) {
      line.push_back(narrow(sampler.Value(k).XYZ()));
    }
    lines[e] = std::move(line);
  });
  EdgePolylines out;
  for (std::size_t e = 0; e < lines.size(); ++e) {
    if (lines[e]) {
      out.polylines.push_back(std::move(*lines[e]));
      out.edge_indices.push_back(static_cast<std::uint32_t>(e));
    }
  }
  return out;
}

std::vector<double> occt_edge_points(const TopoDS_Shape& shape, std::int32_t id, std::int32_t n) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  if (id < 1 || id > edges.Extent() || n < 1) {
    return {};
  }
  const BRepAdaptor_Curve curve(TopoDS::Edge(edges(id)));
  const double f = curve.FirstParameter();
  const double l = curve.LastParameter();
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n + 1) * 3);
  for (std::int32_t k = 0; k <= n; ++k) {
    const gp_Pnt p = curve.Value(f + (l - f) * k / n);
    out.insert(out.end(), {p.X(), p.Y(), p.Z()});
  }
  return out;
}

} // namespace

std::vector<double> shape_triangulate(ShapeRef shape, double linear_deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>(
      {}, [&] { return occt_triangulate(s.shape, linear_deflection); });
}

KernelResult<RenderMesh> shape_render_mesh(ShapeRef shape, double linear_deflection,
                                           double angular_deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("síť",
                         [&] { return occt_render_mesh(s.shape, linear_deflection, angular_deflection); });
}

KernelResult<EdgePolylines> shape_edge_polylines(ShapeRef shape, double deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("hrany", [&] { return occt_edge_polylines(s.shape, deflection); });
}

std::vector<double> shape_edge_points(ShapeRef shape, std::int32_t edge_id, std::int32_t n) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>({}, [&] { return occt_edge_points(s.shape, edge_id, n); });
}

} // namespace kovra::occt
