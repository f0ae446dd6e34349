#include "kovra-occt/src/shaping/cut.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepAlgoAPI_Cut.hxx>

#include <vector>

namespace kovra::occt {

namespace {

ShapeHandle occt_cut_tools(const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& tools, bool simplify) {
  if (tools.empty()) {
    occt_fail("nejsou vybrané nástroje");
  }
  BRepAlgoAPI_Cut cut;
  TopTools_ListOfShape arguments;
  arguments.Append(body);
  TopTools_ListOfShape tool_list;
  for (const TopoDS_Shape& tool : tools) {
    tool_list.Append(tool);
  }
  cut.SetArguments(arguments);
  cut.SetTools(tool_list);
  cut.SetRunParallel(Standard_True);
  occt_check_cancelled(cut);
  if (!cut.IsDone() || occt_has_fail_alert(cut)) {
    occt_fail("booleovská operace selhala " + occt_errors_text(cut));
  }
  const TopoDS_Shape result = simplify ? occt_simplify_result(cut) : cut.Shape();
  if (result.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  std::vector<TopoDS_Shape> operands{body};
  operands.insert(operands.end(), tools.begin(), tools.end());
  FaceOriginTable origins(result);
  occt_record_face_origins(cut, operands, origins, true);
  return occt_wrap_result_shape(result, origins.table);
}

} // namespace

KernelResult<ShapeHandle> shape_cut_tools(ShapeRef body, std::span<const ShapeRef> tools, bool simplify) {
  const KernelShape& b = occt_deref(body);
  std::vector<TopoDS_Shape> shapes;
  shapes.reserve(tools.size());
  for (const ShapeRef tool : tools) {
    shapes.push_back(occt_deref(tool).shape);
  }
  return occt_guarded_op("kombinace", [&] { return occt_cut_tools(b.shape, shapes, simplify); });
}

} // namespace kovra::occt
