// Display meshing at 0.05 mm of plates with a square grid of round holes: 14 × 14 holes (202 faces)
// and 22 × 22 holes (490 faces, the size of the plate whose cached output the reopening benchmark
// of kovra-eval decodes twenty times); the display gathered again from a triangulation already
// made, and the edge lines sampled.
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

// A plate of side 10 · (grid + 1) with grid × grid round holes of radius 3 on a 10 mm pitch:
// 6 + grid² faces.
TopoDS_Shape plate(int grid) {
  const double side = 10.0 * (grid + 1);
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(side, side, 8).Shape();
  BRep_Builder builder;
  TopoDS_Compound pins;
  builder.MakeCompound(pins);
  for (int i = 0; i < grid * grid; ++i) {
    const gp_Pnt at(10.0 + 10.0 * (i % grid), 10.0 + 10.0 * (i / grid), -1);
    builder.Add(pins, BRepPrimAPI_MakeCylinder(gp_Ax2(at, gp_Dir(0, 0, 1)), 3, 10).Shape());
  }
  return BRepAlgoAPI_Cut(block, pins).Shape();
}

const TopoDS_Shape& part(std::int64_t grid) {
  static const TopoDS_Shape small = plate(14), large = plate(22);
  return grid == 14 ? small : large;
}

// Meshing and gathering from scratch (triangulations removed before each run).
void BM_RenderMeshFromScratch(benchmark::State& state) {
  TopoDS_Shape shape = part(state.range(0));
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
BENCHMARK(BM_RenderMeshFromScratch)->Arg(14)->Arg(22)->Unit(benchmark::kMillisecond)->UseRealTime();

// Again on a shape that already carries its triangulation.
void BM_RenderMeshAgain(benchmark::State& state) {
  TopoDS_Shape shape = part(14);
  (void)kovra::occt::occt_render_mesh(shape, 0.05, 0.3);
  for (auto _ : state) {
    const auto mesh = kovra::occt::occt_render_mesh(shape, 0.05, 0.3);
    benchmark::DoNotOptimize(mesh.positions.data());
  }
}
BENCHMARK(BM_RenderMeshAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgePolylines(benchmark::State& state) {
  const kovra::occt::ShapeHandle shape = kovra::occt::occt_wrap_result_shape(part(state.range(0)));
  for (auto _ : state) {
    const auto lines = kovra::occt::shape_edge_polylines(shape, 0.05);
    benchmark::DoNotOptimize(lines->polylines.data());
    state.counters["edges"] = static_cast<double>(lines->polylines.size());
  }
}
BENCHMARK(BM_EdgePolylines)->Arg(14)->Arg(22)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
