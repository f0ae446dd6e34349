/*
 * Puts shapes together directly with kernel builders, which join parts without checking that they
 * form a sound body, and turns each into a handle through occt_wrap_result_shape.
 */
#include "kovra-occt/tests/support/fixtures.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

namespace kovra::occt::fixtures {

ShapeHandle invalid_solid() {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  BRep_Builder builder;
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  // A fresh explorer already stands on its first face, so Current() needs no More() here; the
  // box's other five faces stay out and the shell is open.
  builder.Add(shell, TopExp_Explorer(box, TopAbs_FACE).Current());
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  return occt_wrap_result_shape(solid);
}

ShapeHandle empty_compound() {
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  return occt_wrap_result_shape(compound);
}

ShapeHandle with_table(ShapeRef shape, std::vector<std::int32_t> table) {
  // The table's length is not compared with the shape's face count here.
  return occt_wrap_result_shape(occt_deref(shape).shape, table);
}

ShapeHandle filleted_cube() {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(20, 20, 20).Shape();
  BRepFilletAPI_MakeFillet fillet(box);
  // Each of the 12 edges comes up twice, once per adjoining face; the repeat adds no second
  // contour. Two 3 mm roundings leave 14 mm of each 20 mm side flat.
  for (TopExp_Explorer it(box, TopAbs_EDGE); it.More(); it.Next()) {
    fillet.Add(3.0, TopoDS::Edge(it.Current()));
  }
  return occt_wrap_result_shape(fillet.Shape());
}

ShapeHandle compound(ShapeRef a, ShapeRef b) {
  BRep_Builder builder;
  TopoDS_Compound c;
  builder.MakeCompound(c);
  // The compound refers to the operands' geometry and does not copy it.
  builder.Add(c, occt_deref(a).shape);
  builder.Add(c, occt_deref(b).shape);
  return occt_wrap_result_shape(c);
}

} // namespace kovra::occt::fixtures
