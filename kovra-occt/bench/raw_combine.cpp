/*
 * Builds solids directly with OpenCASCADE classes and reduces each result to its volume, a plain
 * number that callers can compare. The two plate functions share their pins and checked_cut: one
 * feeds each result into the next cut, the other hands over all the pins together. The functions
 * with an analysed flag send their results through analyse before measuring. Both helpers report a
 * bad result by throwing std::runtime_error, and no state is kept between calls.
 */
#include "kovra-occt/bench/raw_combine.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GProp_GProps.hxx>
#include <Message_ProgressIndicator.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace kovra::occt::bench {

namespace {

// The kernel's indicator is abstract, so a subclass that draws nothing is the least that can
// supply a progress range.
class SilentProgress final : public Message_ProgressIndicator {
public:
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
};

// Pins run from z = -1 to 6 through a plate spanning 0 to 5, so no pin cap lies on a plate face.
// Up to 100 pins fit: number 99 is centred at (100, 100), inside the 110 plate.
std::vector<TopoDS_Shape> plate_pins(int count) {
  std::vector<TopoDS_Shape> pins;
  for (int i = 0; i < count; ++i) {
    pins.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(pin_x(i), pin_y(i), -1), gp_Dir(0, 0, 1)),
                                            kPinRadius, kPlateThickness + 2)
                       .Shape());
  }
  return pins;
}

// One simplified, analysed cut of the tools from the body, as a combine makes it.
TopoDS_Shape checked_cut(const TopoDS_Shape& body, const TopTools_ListOfShape& tools) {
  BRepAlgoAPI_Cut cut;
  TopTools_ListOfShape arguments;
  arguments.Append(body);
  cut.SetArguments(arguments);
  cut.SetTools(tools);
  cut.SetRunParallel(Standard_True);
  // The handle has to outlive Build, since the range handed over reports back to this indicator.
  Handle(SilentProgress) progress = new SilentProgress();
  cut.Build(progress->Start());
  if (!cut.IsDone() || cut.HasErrors()) {
    throw std::runtime_error("cut failed");
  }
  // Simplification works on the built result, so it follows the error check; the analysis below
  // then judges the simplified shape.
  cut.SimplifyResult(Standard_True, Standard_True, 1e-12);
  TopoDS_Shape result = cut.Shape();
  if (!BRepCheck_Analyzer(result, Standard_True).IsValid()) {
    throw std::runtime_error("invalid");
  }
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(result, TopAbs_FACE, faces);
  // A cut that removes the whole body can finish without error, so emptiness is tested by counting
  // faces.
  if (faces.Extent() == 0) {
    throw std::runtime_error("empty");
  }
  return result;
}

// The integration of the bridge's volume query, so that both sides of a comparison measure their
// results alike.
double volume(const TopoDS_Shape& shape) {
  GProp_GProps props;
  // Only the mass is read, so the flags for centre of gravity and inertia stay off.
  BRepGProp::VolumePropertiesGK(shape, props, 1e-9, Standard_False, Standard_True, Standard_False,
                                Standard_False, Standard_False);
  return props.Mass();
}

} // namespace

double raw_combine_plate_cylinders(int count) {
  TopoDS_Shape body = BRepPrimAPI_MakeBox(kPlateSize, kPlateSize, kPlateThickness).Shape();
  for (const TopoDS_Shape& pin : plate_pins(count)) {
    TopTools_ListOfShape tools;
    tools.Append(pin);
    // Each cut starts from the previous result, so the body gains faces as the loop advances.
    body = checked_cut(body, tools);
  }
  return volume(body);
}

double raw_cut_plate_cylinders_at_once(int count) {
  const TopoDS_Shape body = BRepPrimAPI_MakeBox(kPlateSize, kPlateSize, kPlateThickness).Shape();
  TopTools_ListOfShape tools;
  for (const TopoDS_Shape& pin : plate_pins(count)) {
    tools.Append(pin);
  }
  return volume(checked_cut(body, tools));
}

namespace {

TopoDS_Shape rectangle_prism(int holes) {
  BRepBuilderAPI_MakePolygon outline(gp_Pnt(0, 0, 0), gp_Pnt(100, 0, 0), gp_Pnt(100, 60, 0), gp_Pnt(0, 60, 0),
                                     Standard_True);
  BRepBuilderAPI_MakeFace face(outline.Wire(), Standard_True);
  for (int i = 0; i < holes; ++i) {
    // The outline runs anticlockwise seen from above, so the circles take a downward axis to run
    // the other way and bound holes. Hole 99 is centred at (95, 57); index 100 would wrap round
    // onto hole 0.
    const gp_Circ circle(gp_Ax2(gp_Pnt(5 + 10 * (i % 10), 3 + 6 * ((i / 10) % 10), 0), gp_Dir(0, 0, -1)),
                         1.5);
    face.Add(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire());
  }
  return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, 10)).Shape();
}

// Returns its own argument, so a temporary must be used within the same expression or copied, as
// raw_plate does.
const TopoDS_Shape& analyse(const TopoDS_Shape& shape, bool analysed) {
  if (analysed && !BRepCheck_Analyzer(shape, Standard_True).IsValid()) {
    throw std::runtime_error("invalid");
  }
  return shape;
}

} // namespace

double raw_extrude(int holes, bool analysed) {
  return volume(analyse(rectangle_prism(holes), analysed));
}

double raw_simplified_cut(bool analysed) {
  const TopoDS_Shape body = BRepPrimAPI_MakeBox(kPlateSize, kPlateSize, kPlateThickness).Shape();
  BRepAlgoAPI_Cut cut(body, plate_pins(1).front());
  cut.SimplifyResult(Standard_True, Standard_True, 1e-12);
  return volume(analyse(cut.Shape(), analysed));
}

double raw_plate(bool analysed) {
  const TopoDS_Shape prism = analyse(rectangle_prism(0), analysed);
  BRepFilletAPI_MakeFillet fillet(prism);
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(prism, TopAbs_EDGE, edges);
  // The map holds an edge shared by two faces just once and counts from 1, so no edge is added
  // twice.
  for (int i = 1; i <= edges.Extent(); ++i) {
    BRepAdaptor_Curve curve(TopoDS::Edge(edges(i)));
    // Vertical edges have ends 10 apart in z, the others 0, so four of the twelve pass.
    if (std::abs(curve.Value(curve.FirstParameter()).Z() - curve.Value(curve.LastParameter()).Z()) > 1) {
      fillet.Add(5, TopoDS::Edge(edges(i)));
    }
  }
  return volume(analyse(fillet.Shape(), analysed));
}

double raw_shell(bool analysed) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(100, 60, 20).Shape();
  TopTools_ListOfShape removed;
  for (TopExp_Explorer it(box, TopAbs_FACE); it.More(); it.Next()) {
    BRepAdaptor_Surface surface(TopoDS::Face(it.Current()));
    // The height test drops the bottom face and the direction test drops the side walls, leaving
    // the top at z = 20.
    if (surface.Plane().Location().Z() > 19 && std::abs(surface.Plane().Axis().Direction().Z()) > 0.5) {
      removed.Append(it.Current());
    }
  }
  BRepOffsetAPI_MakeThickSolid thick;
  // The negative offset grows the walls inward: a 96 × 56 × 18 cavity leaves 120000 - 96768 =
  // 23232.
  thick.MakeThickSolidByJoin(box, removed, -2, 1e-6, BRepOffset_Skin, Standard_False, Standard_False,
                             GeomAbs_Intersection);
  return volume(analyse(thick.Shape(), analysed));
}

} // namespace kovra::occt::bench
