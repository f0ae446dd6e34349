// The inspection queries at scale: the interference check of 100 exact bodies (4950 pairs) of
// which five pairs overlap, and the volume and centre of a body of about 1000 faces.

#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-eval/src/lib/interference.hpp"
#include "kovra-eval/src/lib/mass.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace {

using namespace kovra;

occt::ShapeHandle box_at(double x, double y, double z, double dx, double dy, double dz) {
  auto box = occt::shape_make_box(dx, dy, dz);
  const std::array<double, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  auto moved = occt::shape_move_by_matrix(*box, m);
  return std::move(*moved);
}

doc::CBody body_of(occt::ShapeHandle shape, std::uint32_t index) {
  auto body =
      eval::new_exact_body_from_shape(0.05, std::move(shape), doc::BodyId{1, index}, "Těleso", nullptr);
  return std::move(*body);
}

// 95 cubes of 10 mm on a 15 mm grid, and five more each pressed 2 mm into one of them.
std::vector<doc::CBody> hundred_bodies() {
  std::vector<doc::CBody> out;
  std::uint32_t index = 0;
  for (int k = 0; k < 95; ++k)
    out.push_back(body_of(box_at(15.0 * (k % 10), 15.0 * (k / 10), 0, 10, 10, 10), index++));
  for (int k = 0; k < 5; ++k)
    out.push_back(body_of(box_at(15.0 * (2 * k) + 8, 0, 0, 4, 10, 10), index++));
  return out;
}

void BM_Interference100Bodies(benchmark::State& state) {
  const std::vector<doc::CBody> bodies = hundred_bodies();
  std::size_t hits = 0;
  for (auto _ : state) {
    const eval::InterferenceReport r = eval::eval_interference_pairs(bodies, 0.05);
    hits = r.hits.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_Interference100Bodies)->Unit(benchmark::kMillisecond);

// A 100 × 100 × 10 plate with 200 pins of 2 × 2 × 3 fused on top: 6 + 200 · 5 faces.
occt::ShapeHandle pinned_plate() {
  auto plate = occt::shape_make_box(100, 100, 10);
  std::vector<occt::ShapeHandle> pins;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 20; ++j)
      pins.push_back(box_at(4 + 10.0 * i, 1.5 + 5.0 * j, 10, 2, 2, 3));
  std::vector<occt::ShapeRef> tools(pins.begin(), pins.end());
  auto fused = occt::shape_boolean_tools(*plate, tools, occt::kBooleanFuse, false);
  return std::move(*fused);
}

// Each round on a freshly built body, so the kernel's triangulation is made, not reused.
void BM_MassOf1000FaceBody(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    doc::CBody body = body_of(pinned_plate(), 0);
    state.ResumeTiming();
    auto props = eval::body_volume_and_centroid(body);
    if (!props)
      state.SkipWithError("no volume");
    benchmark::DoNotOptimize(props);
    state.PauseTiming();
    body = doc::CBody{};
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(occt::shape_face_count(pinned_plate()));
}
BENCHMARK(BM_MassOf1000FaceBody)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
