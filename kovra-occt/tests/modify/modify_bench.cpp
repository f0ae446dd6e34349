// The slowest modifying kernel call the recompute waits on: the shell of a part of about a
// hundred faces.

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace kovra::occt;

// A 100 × 60 × 20 block with 19 square pockets from the top: 101 faces.
ShapeHandle pocketed_block() {
  // Each pocket cut adds four walls and a floor, so the count is 6 + 19 × 5 = 101, provided that
  // no pocket touches another or breaks through a side.
  ShapeHandle body = *shape_make_box(100, 60, 20);
  int made = 0;
  // The rows take 7, 7 and 5 pockets; both loops test made, so the last row stops at the
  // nineteenth.
  for (int row = 0; row < 3 && made < 19; ++row) {
    for (int col = 0; col < 7 && made < 19; ++col, ++made) {
      // The tool spans z 8 to 28, past the top at 20, which leaves the pocket open above. Columns
      // 13.5 apart and 10 wide leave 3.5 of material between neighbours, room for a 1.0 wall on
      // both sides.
      const double pocket[] = {4.0 + col * 13.5, 4.0 + row * 18.5, 8, 10, 14, 20};
      const ShapeHandle tool = *shape_make_primitive(0, pocket);
      body = *shape_boolean(body, tool, kBooleanCut, false);
    }
  }
  return body;
}

std::int32_t bottom_face(ShapeRef body) {
  for (std::int32_t id = 1; id <= shape_face_count(body); ++id) {
    const auto info = shape_face_info(body, id);
    if (info && std::holds_alternative<PlaneFaceInfo>(*info) &&
        std::get<PlaneFaceInfo>(*info).normal[2] < -0.5) {
      return id;
    }
  }
  return 0;
}

void BM_ShellOfHundredFacePart(benchmark::State& state) {
  const ShapeHandle body = pocketed_block();
  // Building the body and finding the face stay outside the timed loop.
  const std::int32_t removed[] = {bottom_face(body)};
  state.counters["faces"] = shape_face_count(body);
  for (auto _ : state) {
    auto shell = shape_shell(body, removed, 1.0, 0.0, false);
    if (!shell) {
      state.SkipWithError(shell.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(shell->get());
  }
}
BENCHMARK(BM_ShellOfHundredFacePart)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
