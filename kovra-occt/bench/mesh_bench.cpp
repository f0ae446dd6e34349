// Display meshing of a part with about 200 faces at 0.05 mm.
#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/mesh_kernel.hpp"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>

#include <benchmark/benchmark.h>

namespace {

// A 140 × 140 plate with 196 round holes: 202 faces.
const TopoDS_Shape& part() {
  static const TopoDS_Shape shape = [] {
    const TopoDS_Shape plate = BRepPrimAPI_MakeBox(140, 140, 8).Shape();
    BRep_Builder builder;
    TopoDS_Compound pins;
    builder.MakeCompound(pins);
    for (int i = 0; i < 196; ++i) {
      const gp_Pnt at(10.0 + 10.0 * (i % 14), 10.0 + 10.0 * (i / 14), -1);
      builder.Add(pins, BRepPrimAPI_MakeCylinder(gp_Ax2(at, gp_Dir(0, 0, 1)), 3, 10).Shape());
    }
    return BRepAlgoAPI_Cut(plate, pins).Shape();
  }();
  return shape;
}

// Meshing and gathering from scratch (triangulations removed before each run).
void BM_RenderMeshFromScratch(benchmark::State& state) {
  TopoDS_Shape shape = part();
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  state.counters["faces"] = faces.Extent();
  for (auto _ : state) {
    state.PauseTiming();
    BRepTools::Clean(shape);
    state.ResumeTiming();
    const auto mesh = kovra::occt::occt_render_mesh(shape, 0.05, 0.3);
    benchmark::DoNotOptimize(mesh.positions.data());
    state.counters["triangles"] = static_cast<double>(mesh.triangle_faces.size());
  }
}
BENCHMARK(BM_RenderMeshFromScratch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Again on a shape that already carries its triangulation.
void BM_RenderMeshAgain(benchmark::State& state) {
  TopoDS_Shape shape = part();
  (void)kovra::occt::occt_render_mesh(shape, 0.05, 0.3);
  for (auto _ : state) {
    const auto mesh = kovra::occt::occt_render_mesh(shape, 0.05, 0.3);
    benchmark::DoNotOptimize(mesh.positions.data());
  }
}
BENCHMARK(BM_RenderMeshAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
