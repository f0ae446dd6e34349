#include "kovra-occt/src/boolean.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BOPTools_AlgoTools.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepLib.hxx>
#include <BRepTools_History.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <NCollection_DataMap.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace kovra::occt {

namespace {

bool on_elementary_curve(const TopoDS_Edge& edge) {
  if (BRep_Tool::Degenerated(edge)) {
    return true;
  }
  switch (BRepAdaptor_Curve(edge).GetType()) {
  case GeomAbs_Line:
  case GeomAbs_Circle:
  case GeomAbs_Ellipse:
    return true;
  default:
    return false;
  }
}

// True for a face the unification may merge with its neighbours: a plane, or a cylinder, cone,
// sphere or torus bounded by lines, circles and ellipses only.
bool mergeable_face(const TopoDS_Face& face) {
  switch (BRepAdaptor_Surface(face, Standard_False).GetType()) {
  case GeomAbs_Plane:
    return true;
  case GeomAbs_Cylinder:
  case GeomAbs_Cone:
  case GeomAbs_Sphere:
  case GeomAbs_Torus:
    break;
  default:
    return false;
  }
  for (TopExp_Explorer edge(face, TopAbs_EDGE); edge.More(); edge.Next()) {
    if (!on_elementary_curve(TopoDS::Edge(edge.Current()))) {
      return false;
    }
  }
  return true;
}

// Whether two faces that share an edge might lie on one surface: both planes nearly on one plane
// (far looser than the unification's own tolerances, so no pair it merges is missed), or both of
// one other elementary kind, which only the unification itself tells apart.
bool may_share_domain(const TopoDS_Face& a, const TopoDS_Face& b, double tolerance) {
  const BRepAdaptor_Surface sa(a, Standard_False);
  const BRepAdaptor_Surface sb(b, Standard_False);
  if (sa.GetType() != sb.GetType()) {
    return false;
  }
  if (sa.GetType() != GeomAbs_Plane) {
    return true;
  }
  const gp_Pln pa = sa.Plane();
  const gp_Pln pb = sb.Plane();
  return pa.Axis().IsParallel(pb.Axis(), 1e-6) && pa.Distance(pb.Location()) <= tolerance;
}

bool plane_face(const TopoDS_Face& face) {
  TopLoc_Location location;
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face, location);
  if (const auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface); !trimmed.IsNull()) {
    surface = trimmed->BasisSurface();
  }
  return !surface.IsNull() && surface->IsKind(STANDARD_TYPE(Geom_Plane));
}

// The faces of each edge of a shape, an edge's list holding a face once for each time the face
// holds it (twice along a seam), edges in the order the kernel's maps of ancestors give.
using EdgeFaces = TopTools_IndexedDataMapOfShapeListOfShape;

// The distinct faces (by kernel face and place) of one list of `EdgeFaces`, first occurrence
// first: the list the kernel's map of unique ancestors holds for the edge.
void distinct_faces(const TopTools_ListOfShape& faces, std::vector<const TopoDS_Shape*>& out) {
  out.clear();
  for (const TopoDS_Shape& face : faces) {
    if (std::none_of(out.begin(), out.end(), [&](const TopoDS_Shape* seen) { return seen->IsSame(face); })) {
      out.push_back(&face);
    }
  }
}

// Whether the unification could change `shape` beyond storing curves on planes: a face outside a
// solid, two faces that share an edge it may remove and might lie on one surface, or two edges
// that meet alone at a vertex and might lie on one curve (the only edges it joins).
bool unification_may_change(const TopoDS_Shape& shape, const EdgeFaces& edge_faces,
                            const TopTools_MapOfShape& kept, double tolerance) {
  if (TopExp_Explorer(shape, TopAbs_FACE, TopAbs_SOLID).More()) {
    return true;
  }
  std::vector<const TopoDS_Shape*> faces;
  for (int i = 1; i <= edge_faces.Extent(); ++i) {
    distinct_faces(edge_faces(i), faces);
    if (faces.size() > 2) {
      return true;
    }
    if (faces.size() == 2 && !kept.Contains(edge_faces.FindKey(i)) &&
        may_share_domain(TopoDS::Face(*faces.front()), TopoDS::Face(*faces.back()), tolerance)) {
      return true;
    }
  }
  // The distinct edges at each vertex. Every edge of the shape is a key of `edge_faces` (those
  // outside faces too), so these are the edges the kernel's map of a vertex's unique ancestors
  // holds; only how many there are and which two matter here.
  NCollection_DataMap<TopoDS_Shape, std::vector<int>, TopTools_ShapeMapHasher> vertex_edges;
  for (int i = 1; i <= edge_faces.Extent(); ++i) {
    for (TopExp_Explorer vertex(edge_faces.FindKey(i), TopAbs_VERTEX); vertex.More(); vertex.Next()) {
      std::vector<int>* edges = vertex_edges.ChangeSeek(vertex.Current());
      if (edges == nullptr) {
        edges = vertex_edges.Bound(vertex.Current(), {});
      }
      if (edges->empty() || edges->back() != i) {
        edges->push_back(i);
      }
    }
  }
  for (NCollection_DataMap<TopoDS_Shape, std::vector<int>, TopTools_ShapeMapHasher>::Iterator it(
           vertex_edges);
       it.More(); it.Next()) {
    const std::vector<int>& edges = it.Value();
    if (edges.size() != 2) {
      continue;
    }
    const TopoDS_Edge& first = TopoDS::Edge(edge_faces.FindKey(edges.front()));
    const TopoDS_Edge& last = TopoDS::Edge(edge_faces.FindKey(edges.back()));
    if (BRep_Tool::Degenerated(first) || BRep_Tool::Degenerated(last)) {
      return true;
    }
    // A line never continues a circle; curves of other kinds it may join into one spline.
    const GeomAbs_CurveType a = BRepAdaptor_Curve(first).GetType();
    const GeomAbs_CurveType b = BRepAdaptor_Curve(last).GetType();
    if (a == b || (a != GeomAbs_Line && a != GeomAbs_Circle) || (b != GeomAbs_Line && b != GeomAbs_Circle)) {
      return true;
    }
  }
  return false;
}

// What the unification leaves on a shape it does not otherwise change, when it may change its
// input: it stores on each edge that joins two faces of one shell, for each plane face of that
// edge, the edge's curve on the plane (which the kernel computes on the fly where none is
// stored). Stored here with the kernel's own call, for the same faces and edges in the same
// order, so the shape is the one the unification returns, to the bytes of its kernel text.
void store_curves_on_planes(const TopoDS_Shape& shape, const EdgeFaces& edge_faces,
                            const TopTools_MapOfShape& kept) {
  int shells = 0;
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More() && shells < 2; shell.Next()) {
    ++shells;
  }
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next()) {
    // Every face of a shape of one shell (none lies outside a solid here) is in that shell, in
    // the same order, so the shell's map is the shape's.
    EdgeFaces own_map;
    if (shells > 1) {
      TopExp::MapShapesAndAncestors(shell.Current(), TopAbs_EDGE, TopAbs_FACE, own_map);
    }
    const EdgeFaces& shell_edge_faces = shells > 1 ? own_map : edge_faces;
    for (TopExp_Explorer it(shell.Current(), TopAbs_FACE); it.More(); it.Next()) {
      const TopoDS_Face& face = TopoDS::Face(it.Current());
      if (!plane_face(face)) {
        continue;
      }
      // An edge the face holds twice bounds nothing the unification looks across.
      TopTools_MapOfShape once;
      TopTools_MapOfShape twice;
      for (TopExp_Explorer edge(face, TopAbs_EDGE); edge.More(); edge.Next()) {
        if (!once.Add(edge.Current())) {
          twice.Add(edge.Current());
        }
      }
      for (TopExp_Explorer it_edge(face, TopAbs_EDGE); it_edge.More(); it_edge.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(it_edge.Current());
        if (BRep_Tool::Degenerated(edge) || twice.Contains(edge) || kept.Contains(edge) ||
            edge_faces.FindFromKey(edge).Extent() != 2 || shell_edge_faces.FindFromKey(edge).Extent() < 2) {
          continue;
        }
        BRepLib::BuildPCurveForEdgeOnPlane(edge, face);
      }
    }
  }
}

std::atomic<std::uint64_t> g_unifications_left_out{0};

constexpr int kParallelBooleanFaces = 64;

int occt_face_count_up_to(const TopoDS_Shape& shape, int limit) {
  int faces = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More() && faces < limit; it.Next()) {
    ++faces;
  }
  return faces;
}

void fail_when_cancelled() {
  if (occt_cancel_flag_test(occt_cancel_flag_get())) {
    occt_fail("zrušeno");
  }
}

} // namespace

TopoDS_Shape occt_simplify_result(BRepAlgoAPI_BuilderAlgo& algorithm, bool whole) {
  fail_when_cancelled();
  const TopoDS_Shape& shape = algorithm.Shape();
  // A kept edge forbids merging the faces it joins, so only the faces that `mergeable_face`
  // accepts are ever merged.
  TopTools_MapOfShape kept;
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    if (mergeable_face(TopoDS::Face(face.Current()))) {
      continue;
    }
    for (TopExp_Explorer edge(face.Current(), TopAbs_EDGE); edge.More(); edge.Next()) {
      kept.Add(edge.Current());
    }
  }
  // A step that adds a few faces to a large body spent most of its simplification in the
  // unification's walks and rebuilds of the whole shape, where it found nothing to merge.
  // One map of the faces at each edge serves both the test and the curves stored after it.
  EdgeFaces edge_faces;
  if (!whole) {
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  }
  if (!whole &&
      !unification_may_change(shape, edge_faces, kept, std::max(1e-3, 10 * algorithm.FuzzyValue()))) {
    if (!algorithm.NonDestructive()) {
      store_curves_on_planes(shape, edge_faces, kept);
    }
    g_unifications_left_out.fetch_add(1, std::memory_order_relaxed);
    fail_when_cancelled();
    return shape;
  }
  ShapeUpgrade_UnifySameDomain unify(shape, Standard_True, Standard_True, Standard_True);
  unify.SetLinearTolerance(algorithm.FuzzyValue());
  unify.SetAngularTolerance(1e-12);
  unify.SetSafeInputMode(algorithm.NonDestructive());
  unify.AllowInternalEdges(Standard_False);
  unify.KeepShapes(kept);
  unify.Build();
  fail_when_cancelled();
  const Handle(BRepTools_History) history = algorithm.History();
  if (!history.IsNull()) {
    history->Merge(unify.History());
  }
  return unify.Shape();
}

std::uint64_t occt_unifications_left_out() noexcept {
  return g_unifications_left_out.load(std::memory_order_relaxed);
}

namespace {

// Whether every solid of the shape encloses a finite region, as the boolean's own check of its
// input solids answers it; remembered on the shape. A check the kernel cannot make answers no and
// is left to the boolean.
bool finite_solids(const KernelShape& s) {
  if (s.finite == Finiteness::unknown) {
    try {
      bool finite = true;
      for (TopExp_Explorer it(s.shape, TopAbs_SOLID); it.More() && finite; it.Next()) {
        finite = !BOPTools_AlgoTools::IsInvertedSolid(TopoDS::Solid(it.Current()));
      }
      s.finite = finite ? Finiteness::finite : Finiteness::inverted;
    } catch (const Standard_Failure&) {
      return false;
    }
  }
  return s.finite == Finiteness::finite;
}

// `finite` says that every solid of the operands encloses a finite region. The boolean checks each
// solid of its operands for being inverted by classifying a point at infinity against it, a walk
// of every face: in a chain of cuts that is the whole body once more at every step, although the
// cut of a finite solid, like a fuse or a common of finite solids, is finite again. So the check
// is left to the kernel only where an operand is inverted; it changes nothing for the others,
// whose faces all lie within their box.
ShapeHandle occt_boolean_combine(const TopoDS_Shape& a, std::span<const TopoDS_Shape> tool_shapes,
                                 std::uint8_t kind, bool finite) {
  const int operation = kind & 3;
  if (operation == 3) {
    occt_fail("neznámá booleovská operace");
  }
  if (tool_shapes.empty()) {
    occt_fail("nejsou vybrané nástroje");
  }
  std::unique_ptr<BRepAlgoAPI_BooleanOperation> algorithm;
  if (operation == 0) {
    algorithm = std::make_unique<BRepAlgoAPI_Fuse>();
  } else if (operation == 1) {
    algorithm = std::make_unique<BRepAlgoAPI_Cut>();
  } else {
    algorithm = std::make_unique<BRepAlgoAPI_Common>();
  }
  TopTools_ListOfShape arguments;
  arguments.Append(a);
  TopTools_ListOfShape tools;
  for (const TopoDS_Shape& tool : tool_shapes) {
    tools.Append(tool);
  }
  algorithm->SetArguments(arguments);
  algorithm->SetTools(tools);
  // Handing the work of a boolean of a few faces to the worker threads costs more than the work
  // itself (the workers spin while the calling thread waits); many faces share out well.
  int faces = occt_face_count_up_to(a, kParallelBooleanFaces);
  for (const TopoDS_Shape& tool : tool_shapes) {
    if (faces >= kParallelBooleanFaces) {
      break;
    }
    faces += occt_face_count_up_to(tool, kParallelBooleanFaces - faces);
  }
  algorithm->SetRunParallel(faces >= kParallelBooleanFaces);
  algorithm->SetCheckInverted(!finite);
  occt_check_cancelled(*algorithm);
  if (!algorithm->IsDone() || occt_has_fail_alert(*algorithm)) {
    occt_fail("booleovská operace selhala " + occt_errors_text(*algorithm));
  }
  const TopoDS_Shape result = (kind & 8) != 0 ? occt_simplify_result(*algorithm) : algorithm->Shape();
  if (result.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  std::vector<TopoDS_Shape> operands{a};
  operands.insert(operands.end(), tool_shapes.begin(), tool_shapes.end());
  FaceOriginTable origins(result);
  occt_record_face_origins(*algorithm, operands, origins, true);
  ShapeHandle handle = occt_wrap_result_shape(result, origins.table);
  if (finite) {
    handle->finite = Finiteness::finite;
  }
  return handle;
}

ShapeHandle occt_fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  std::unique_ptr<BRepAlgoAPI_Fuse> fuse;
  occt_run_cancellable(
      [&](const Message_ProgressRange& range) { fuse = std::make_unique<BRepAlgoAPI_Fuse>(a, b, range); });
  if (!fuse->IsDone()) {
    occt_fail("sjednocení selhalo");
  }
  return occt_wrap_result_shape(fuse->Shape());
}

ShapeHandle occt_split(const TopoDS_Shape& body, const TopoDS_Shape& tool) {
  BRepAlgoAPI_Splitter splitter;
  TopTools_ListOfShape arguments;
  arguments.Append(body);
  TopTools_ListOfShape tools;
  tools.Append(tool);
  splitter.SetArguments(arguments);
  splitter.SetTools(tools);
  occt_check_cancelled(splitter);
  if (!splitter.IsDone() || occt_has_fail_alert(splitter)) {
    occt_fail("rozdělení selhalo " + occt_errors_text(splitter));
  }
  const TopoDS_Shape result = splitter.Shape();
  if (result.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  FaceOriginTable origins(result);
  occt_record_face_origins(splitter, {body}, origins, false);
  return occt_wrap_result_shape(result, origins.table);
}

ShapeHandle occt_split_by_plane(const TopoDS_Shape& body, std::span<const double> n) {
  if (n.size() < 9) {
    occt_fail("rovina potřebuje 9 čísel");
  }
  const gp_Pnt origin(n[0], n[1], n[2]);
  const gp_Dir normal(n[3], n[4], n[5]);
  const gp_Dir x_hint(n[6], n[7], n[8]);
  Bnd_Box box;
  BRepBndLib::Add(body, box, Standard_True);
  if (box.IsVoid()) {
    occt_fail("prázdné těleso");
  }
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  const double g = box.GetGap();
  const double h = std::sqrt((x1 - x0 + 2 * g) * (x1 - x0 + 2 * g) + (y1 - y0 + 2 * g) * (y1 - y0 + 2 * g) +
                             (z1 - z0 + 2 * g) * (z1 - z0 + 2 * g)) +
                   1.0;
  const gp_XYZ centre((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
  const gp_XYZ foot = centre - normal.XYZ() * ((centre - origin.XYZ()).Dot(normal.XYZ()));
  // X = N × (V × N): the part of the x direction across the normal.
  gp_Dir x_dir = normal;
  x_dir.CrossCross(x_hint, normal);
  const gp_Pln plane(gp_Ax3(gp_Pnt(foot), normal, x_dir));
  BRepBuilderAPI_MakeFace face(plane, -h, h, -h, h);
  return occt_split(body, face.Face());
}

ShapeHandle occt_split_by_tools(const TopoDS_Shape& body, const TopoDS_Shape& tool, std::int32_t face_id) {
  TopoDS_Shape splitting = tool;
  if (face_id >= 1) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(tool, TopAbs_FACE, faces);
    if (face_id > faces.Extent()) {
      occt_fail("plocha neexistuje");
    }
    splitting = faces(face_id);
  }
  return occt_split(body, splitting);
}

} // namespace

KernelResult<ShapeHandle> shape_boolean(ShapeRef a, ShapeRef b, std::uint8_t kind, bool simplify) {
  return shape_boolean_tools(a, std::span<const ShapeRef>(&b, 1), kind, simplify);
}

KernelResult<ShapeHandle> shape_boolean_tools(ShapeRef a, std::span<const ShapeRef> tools, std::uint8_t kind,
                                              bool simplify) {
  const KernelShape& sa = occt_deref(a);
  std::vector<const KernelShape*> operands{&sa};
  std::vector<TopoDS_Shape> shapes;
  shapes.reserve(tools.size());
  for (const ShapeRef tool : tools) {
    operands.push_back(&occt_deref(tool));
    shapes.push_back(operands.back()->shape);
  }
  const auto full_kind = static_cast<std::uint8_t>(simplify ? kind + 8 : kind);
  return occt_guarded_op("kombinace", [&] {
    const bool finite =
        std::all_of(operands.begin(), operands.end(), [](const KernelShape* s) { return finite_solids(*s); });
    return occt_boolean_combine(sa.shape, shapes, full_kind, finite);
  });
}

KernelResult<ShapeHandle> shape_fuse(ShapeRef a, ShapeRef b) {
  const KernelShape& sa = occt_deref(a);
  const KernelShape& sb = occt_deref(b);
  return occt_guarded_op("sjednocení", [&] { return occt_fuse(sa.shape, sb.shape); });
}

KernelResult<ShapeHandle> shape_split_by_plane(ShapeRef body, std::span<const double, 9> plane) {
  const KernelShape& s = occt_deref(body);
  return occt_guarded_op("rozdělení", [&] { return occt_split_by_plane(s.shape, plane); });
}

KernelResult<ShapeHandle> shape_split_by_tools(ShapeRef body, ShapeRef tool, std::int32_t face_id) {
  const KernelShape& s = occt_deref(body);
  const KernelShape& t = occt_deref(tool);
  return occt_guarded_op("rozdělení", [&] { return occt_split_by_tools(s.shape, t.shape, face_id); });
}

} // namespace kovra::occt
