// The naming of result elements: a plate with a 70 × 70 pattern of holes (about 4,900 faces),
// named from its boolean's face-origin table; and a typical step, a plate with 10 × 10 holes,
// whose boolean (the step's kernel time) is measured beside its naming.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace {

using namespace kovra;

struct Plate {
  occt::ShapeHandle plate;
  std::vector<occt::ShapeHandle> drills;
  doc::ElementMap plate_map;
  doc::ElementMap drills_map;
};

// A plate of n × n cells of 2 mm with a hole of 1 mm in each; the drills as one body each.
std::unique_ptr<Plate> make_plate(int n) {
  auto p = std::make_unique<Plate>();
  const double side = 2.0 * n;
  const double box[] = {0, 0, 0, side, side, 3};
  p->plate = std::move(*occt::shape_make_primitive(0, box));
  p->plate_map = eval::name_primitive_elements(p->plate, 1, "box");
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double cyl[] = {1.0 + 2 * i, 1.0 + 2 * j, -1, 0, 0, 1, 0.5, 5};
      p->drills.push_back(std::move(*occt::shape_make_primitive(1, cyl)));
    }
  p->drills_map = eval::name_primitive_elements(p->drills.front(), 2, "hole1");
  return p;
}

features::ShapeResult drill(const Plate& p) {
  std::vector<occt::ShapeRef> tools(p.drills.begin(), p.drills.end());
  return std::move(*features::feature_combine(p.plate, tools, 1));
}

void name_drilled(benchmark::State& state, const Plate& p, const features::ShapeResult& drilled) {
  // Operand 0 the plate, operands 1 ... the drills, all named alike.
  std::vector<const doc::ElementMap*> operands{&p.plate_map};
  operands.insert(operands.end(), p.drills.size(), &p.drills_map);
  for (auto _ : state) {
    doc::ElementMap map =
        eval::name_result_elements(drilled.shape, drilled.origins, 3, operands, nullptr, "");
    benchmark::DoNotOptimize(map);
  }
  state.counters["faces"] = static_cast<double>(occt::shape_face_count(drilled.shape));
  state.counters["edges"] = static_cast<double>(occt::shape_edge_count(drilled.shape));
}

// The plate and its drilled result, made once for the benchmarks of it (the boolean of 4,900
// drills takes a while).
struct Drilled {
  std::unique_ptr<Plate> plate = make_plate(70);
  features::ShapeResult drilled = drill(*plate);
};
const Drilled& plate70() {
  static const Drilled d;
  return d;
}

void BM_NameResultElements_Plate70x70(benchmark::State& state) {
  name_drilled(state, *plate70().plate, plate70().drilled);
}
BENCHMARK(BM_NameResultElements_Plate70x70)->Unit(benchmark::kMillisecond);

void BM_TypicalStepKernel_Plate10x10(benchmark::State& state) {
  static const auto plate = make_plate(10);
  for (auto _ : state) {
    features::ShapeResult drilled = drill(*plate);
    benchmark::DoNotOptimize(drilled);
  }
}
BENCHMARK(BM_TypicalStepKernel_Plate10x10)->Unit(benchmark::kMillisecond);

void BM_TypicalStepNaming_Plate10x10(benchmark::State& state) {
  static const auto plate = make_plate(10);
  static const features::ShapeResult drilled = drill(*plate);
  name_drilled(state, *plate, drilled);
}
BENCHMARK(BM_TypicalStepNaming_Plate10x10)->Unit(benchmark::kMillisecond);

} // namespace

// The kernel queries the naming makes of the same plate: face data (the centroid of every face,
// the hint's point), the faces of every edge, and the middle of every edge.
namespace {

void BM_FaceInfoQueries_Plate70x70(benchmark::State& state) {
  const auto& d = plate70().drilled;
  const int n = occt::shape_face_count(d.shape);
  for (auto _ : state)
    for (int i = 1; i <= n; ++i)
      benchmark::DoNotOptimize(occt::shape_face_info(d.shape, i));
}
BENCHMARK(BM_FaceInfoQueries_Plate70x70)->Unit(benchmark::kMillisecond);

void BM_EdgeQueries_Plate70x70(benchmark::State& state) {
  const auto& d = plate70().drilled;
  const int n = occt::shape_edge_count(d.shape);
  for (auto _ : state)
    for (int i = 1; i <= n; ++i) {
      benchmark::DoNotOptimize(occt::shape_edge_face_ids(d.shape, i));
      benchmark::DoNotOptimize(occt::shape_edge_tangent(d.shape, i, 0.5));
    }
}
BENCHMARK(BM_EdgeQueries_Plate70x70)->Unit(benchmark::kMillisecond);

} // namespace
