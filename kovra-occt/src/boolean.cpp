#include "kovra-occt/src/boolean.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <memory>

namespace kovra::occt {

namespace {

ShapeHandle occt_boolean_combine(const TopoDS_Shape& a, const TopoDS_Shape& b, std::uint8_t kind) {
  const int operation = kind & 3;
  if (operation == 3) {
    occt_fail("neznámá booleovská operace");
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
  tools.Append(b);
  algorithm->SetArguments(arguments);
  algorithm->SetTools(tools);
  algorithm->SetRunParallel(Standard_True);
  occt_check_cancelled(*algorithm);
  if (!algorithm->IsDone() || occt_has_fail_alert(*algorithm)) {
    occt_fail("booleovská operace selhala " + occt_errors_text(*algorithm));
  }
  if ((kind & 8) != 0) {
    algorithm->SimplifyResult(Standard_True, Standard_True, 1e-12);
  }
  const TopoDS_Shape result = algorithm->Shape();
  if (result.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  FaceOriginTable origins(result);
  occt_record_face_origins(*algorithm, {a, b}, origins, true);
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
  const gp_Dir x_dir = normal.CrossCrossed(x_hint, normal);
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
  const KernelShape& sa = occt_deref(a);
  const KernelShape& sb = occt_deref(b);
  const auto full_kind = static_cast<std::uint8_t>(simplify ? kind + 8 : kind);
  return occt_guarded_op("kombinace", [&] { return occt_boolean_combine(sa.shape, sb.shape, full_kind); });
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
