/*
 * Builds elementary solids and moved copies of bodies with the kernel's own makers. Each public
 * function runs its counterpart from the unnamed namespace inside occt_guarded_op under a Czech
 * label, and that counterpart reports bad input through occt_fail. New solids are wrapped without
 * a face-origin table, while a moved body is wrapped with the origins recorded from its move.
 */
#include "kovra-occt/src/primitives.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

namespace kovra::occt {

namespace {

gp_Ax2 occt_axis_placement(std::span<const double> n) {
  // gp_Dir normalises and refuses a zero vector with the kernel's own message.
  return gp_Ax2(gp_Pnt(n[0], n[1], n[2]), gp_Dir(n[3], n[4], n[5]));
}

ShapeHandle occt_make_box(double dx, double dy, double dz) {
  BRepPrimAPI_MakeBox box(dx, dy, dz);
  return occt_wrap_result_shape(box.Shape());
}

ShapeHandle occt_make_primitive(std::int32_t kind, std::span<const double> n) {
  // Indexed by kind, so the order must match the switch below and the length must match the bound
  // in the next check: a cone (2) needs 9 numbers, a sphere (3) only 4.
  constexpr std::size_t needed[] = {6, 8, 9, 4, 8};
  // The cast turns a negative kind into a large value (-1 becomes 4294967295), so one comparison
  // rejects both ends before the table is indexed.
  if (static_cast<std::uint32_t>(kind) >= 5) {
    occt_fail("neznámé primitivum");
  }
  if (n.size() < needed[kind]) {
    occt_fail("primitivum: málo parametrů");
  }
  TopoDS_Shape shape;
  switch (kind) {
  case 0:
    shape = BRepPrimAPI_MakeBox(gp_Pnt(n[0], n[1], n[2]), n[3], n[4], n[5]).Shape();
    break;
  case 1:
    shape = BRepPrimAPI_MakeCylinder(occt_axis_placement(n), n[6], n[7]).Shape();
    break;
  case 2:
    shape = BRepPrimAPI_MakeCone(occt_axis_placement(n), n[6], n[7], n[8]).Shape();
    break;
  case 3:
    shape = BRepPrimAPI_MakeSphere(gp_Pnt(n[0], n[1], n[2]), n[3]).Shape();
    break;
  default:
    shape = BRepPrimAPI_MakeTorus(occt_axis_placement(n), n[6], n[7]).Shape();
    break;
  }
  return occt_wrap_result_shape(shape);
}

ShapeHandle occt_move_by_matrix(std::span<const double> m, const KernelShape& body) {
  if (m.size() < 12) {
    occt_fail("matice potřebuje 12 čísel");
  }
  gp_Trsf transform;
  // SetValues takes rows, each ending with its shift, while m holds columns: the x row is m[0],
  // m[3], m[6] and m[9].
  transform.SetValues(m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11]);
  BRepBuilderAPI_Transform move(body.shape, transform, Standard_True);
  if (!move.IsDone()) {
    occt_fail("přesun selhal");
  }
  const TopoDS_Shape result = move.Shape();
  FaceOriginTable origins(result);
  occt_record_face_origins(move, {body.shape}, origins, false);
  return occt_wrap_result_shape(result, origins.table);
}

} // namespace

KernelResult<ShapeHandle> shape_make_box(double dx, double dy, double dz) {
  return occt_guarded_op("kvádr", [&] { return occt_make_box(dx, dy, dz); });
}

KernelResult<ShapeHandle> shape_make_primitive(std::int32_t kind, std::span<const double> numbers) {
  return occt_guarded_op("primitivum", [&] { return occt_make_primitive(kind, numbers); });
}

KernelResult<ShapeHandle> shape_move_by_matrix(ShapeRef body, std::span<const double> matrix) {
  const KernelShape& b = occt_deref(body);
  return occt_guarded_op("přesun", [&] { return occt_move_by_matrix(matrix, b); });
}

} // namespace kovra::occt
