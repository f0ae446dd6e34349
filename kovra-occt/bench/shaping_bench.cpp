// Timings of the shaping operations: one multi-tool cut against pairwise cuts for a plate with
// 400 holes, and a 20-edge fillet on an already filleted bracket.

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/src/shaping/cut.hpp"
#include "kovra-occt/src/shaping/fillet.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace kovra::occt {
namespace {

// Aborts on a failed operation, so that an early error is never timed as a quick result.
ShapeHandle need(KernelResult<ShapeHandle> r) {
  if (!r) {
    std::abort();
  }
  return std::move(*r);
}

struct Plate {
  ShapeHandle plate = need(shape_make_box(205, 205, 5));
  std::vector<ShapeHandle> pins;
  std::vector<ShapeRef> refs;
  Plate() {
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) {
        const double n[] = {7.5 + 10 * i, 7.5 + 10 * j, -1, 0, 0, 1, 3, 7};
        pins.push_back(need(shape_make_primitive(1, n)));
      }
    }
    // The references are made in a second pass, once the vector has stopped growing and its
    // handles no longer move.
    for (const ShapeHandle& p : pins) {
      refs.emplace_back(p);
    }
  }
};

void BM_Plate400HolesOneCut(benchmark::State& state) {
  const Plate plate;
  for (auto _ : state) {
    ShapeHandle holed = need(shape_cut_tools(plate.plate, plate.refs, true));
    benchmark::DoNotOptimize(holed);
  }
}
BENCHMARK(BM_Plate400HolesOneCut)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Plate400HolesPairwise(benchmark::State& state) {
  const Plate plate;
  for (auto _ : state) {
    // The first pin is cut from the untouched plate, which stays unchanged for a further pass; the
    // other 399 each cut the running result. Every cut is simplified, so that cost is paid 400
    // times.
    ShapeHandle running = need(shape_boolean(plate.plate, plate.pins.front(), kBooleanCut, true));
    for (std::size_t k = 1; k < plate.pins.size(); ++k) {
      running = need(shape_boolean(running, plate.pins[k], kBooleanCut, true));
    }
    benchmark::DoNotOptimize(running);
  }
}
BENCHMARK(BM_Plate400HolesPairwise)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bracket plate whose four corners are rounded, with two through holes; the twenty edges of
// its top and bottom faces are then rounded in one fillet.
void BM_Fillet20EdgesOnFilletedBracket(benchmark::State& state) {
  const ShapeHandle block = need(shape_make_box(40, 30, 10));
  std::vector<std::int32_t> vertical;
  // Edge ids start at 1 and include the count itself.
  for (std::int32_t e = 1; e <= shape_edge_count(block); ++e) {
    const auto info = shape_edge_curve_info(block, e);
    if (info && std::holds_alternative<LineEdgeInfo>(*info)) {
      const auto& l = std::get<LineEdgeInfo>(*info);
      // The block is 10 high, so its four upright edges differ by 10 in z and the eight others by
      // 0.
      if (std::abs(l.end[2] - l.start[2]) > 1) {
        vertical.push_back(e);
      }
    }
  }
  ShapeHandle bracket = need(shape_fillet(block, vertical, 3));
  for (const double x : {12.0, 28.0}) {
    const double n[] = {x, 15, -1, 0, 0, 1, 4, 12};
    const ShapeHandle pin = need(shape_make_primitive(1, n));
    bracket = need(shape_boolean(bracket, pin, kBooleanCut, true));
  }
  std::vector<std::int32_t> rim;
  for (std::int32_t f = 1; f <= shape_face_count(bracket); ++f) {
    const auto info = shape_face_info(bracket, f);
    // The absolute value accepts normals pointing up or down, so both the top and the bottom face
    // match.
    if (info && std::holds_alternative<PlaneFaceInfo>(*info) &&
        std::abs(std::abs(std::get<PlaneFaceInfo>(*info).normal[2]) - 1) < 1e-9) {
      // Each of the two faces gives four straight edges, four corner arcs and two hole circles, 10
      // in all. They share no edge, so the list has no duplicates.
      for (const std::int32_t e : shape_face_edge_ids(bracket, f)) {
        rim.push_back(e);
      }
    }
  }
  // Guards the workload: with another number of edges the timing would no longer measure the
  // fillet that the benchmark's name promises.
  if (rim.size() != 20) {
    state.SkipWithError("the bracket does not have 20 rim edges");
    return;
  }
  for (auto _ : state) {
    // Every pass rounds the same bracket, never the previous result, so iterations stay
    // comparable.
    ShapeHandle rounded = need(shape_fillet(bracket, rim, 1));
    benchmark::DoNotOptimize(rounded);
  }
}
BENCHMARK(BM_Fillet20EdgesOnFilletedBracket)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::occt

BENCHMARK_MAIN();
