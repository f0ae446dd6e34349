// The validity analysis of a plate of 230 × 230 × 10 with a 22 × 22 grid of round holes (490
// faces, two of them with 485 wires): as a design's cached body is read back from its text, and
// for comparison as the kernel's own analyzer judges it.
#include "kovra-occt/src/validity.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

// Extruded from a face as an extrusion step makes it.
TopoDS_Shape made_plate() {
  constexpr int grid = 22;
  const double side = 10.0 * (grid + 1);
  BRepBuilderAPI_MakeFace face(BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(side, 0, 0),
                                                          gp_Pnt(side, side, 0), gp_Pnt(0, side, 0), true)
                                   .Wire(),
                               true);
  for (int i = 0; i < grid; ++i) {
    for (int j = 0; j < grid; ++j) {
      const gp_Circ circle(gp_Ax2(gp_Pnt(10.0 + 10.0 * i, 10.0 + 10.0 * j, 0), gp_Dir(0, 0, 1)), 3);
      face.Add(TopoDS::Wire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle)).Wire().Reversed()));
    }
  }
  return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, 10)).Shape();
}

// The same plate written and read back as the cache stores it: its numbers come back rounded.
TopoDS_Shape read_plate() {
  std::ostringstream out;
  BRepTools::Write(made_plate(), out, Standard_False, Standard_False, TopTools_FormatVersion_VERSION_3);
  std::istringstream in(out.str());
  TopoDS_Shape read;
  BRep_Builder builder;
  BRepTools::Read(read, in, builder);
  return read;
}

const TopoDS_Shape& plate(bool read) {
  static const TopoDS_Shape made = made_plate();
  static const TopoDS_Shape back = read_plate();
  return read ? back : made;
}

// First argument 0: the plate as made, 1: as read back; second 1: its faces and edges checked on
// several threads, 0: on the calling thread alone (each way in turn).
void BM_PlateAnalysis(benchmark::State& state) {
  const TopoDS_Shape& shape = plate(state.range(0) != 0);
  const int parallel_faces = state.range(1) != 0 ? kovra::occt::kParallelValidityFaces : 1 << 30;
  for (auto _ : state) {
    if (!kovra::occt::occt_analysis_valid(shape, kovra::occt::kPairwiseWires, parallel_faces)) {
      state.SkipWithError("the plate was refused");
    }
  }
}
BENCHMARK(BM_PlateAnalysis)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"read", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A hole's drill as a hole step makes each of its drills: a cylinder of d 2 through a plate of 10
// (3 faces). A step of many holes checks each of them.
void BM_DrillAnalysis(benchmark::State& state) {
  const TopoDS_Shape drill =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(7, 7, 10), gp_Dir(0, 0, -1)), 1, 11).Shape();
  for (auto _ : state) {
    if (!kovra::occt::occt_analysis_valid(drill)) {
      state.SkipWithError("the drill was refused");
    }
  }
}
BENCHMARK(BM_DrillAnalysis)->Unit(benchmark::kMicrosecond);

void BM_PlateKernelAnalyzer(benchmark::State& state) {
  const TopoDS_Shape& shape = plate(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BRepCheck_Analyzer(shape, Standard_True, Standard_False).IsValid());
  }
}
BENCHMARK(BM_PlateKernelAnalyzer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
