#include "kovra-occt/src/boolean.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepTools_History.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>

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

TopoDS_Shape occt_simplify_result(BRepAlgoAPI_BuilderAlgo& algorithm) {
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

namespace {

ShapeHandle occt_boolean_combine(const TopoDS_Shape& a, std::span<const TopoDS_Shape> tool_shapes,
                                 std::uint8_t kind) {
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
  return occt_wrap_result_shape(result, origins.table);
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
  std::vector<TopoDS_Shape> shapes;
  shapes.reserve(tools.size());
  for (const ShapeRef tool : tools) {
    shapes.push_back(occt_deref(tool).shape);
  }
  const auto full_kind = static_cast<std::uint8_t>(simplify ? kind + 8 : kind);
  return occt_guarded_op("kombinace", [&] { return occt_boolean_combine(sa.shape, shapes, full_kind); });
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
