// Bridge overhead: the shape operations against the same construction calls made directly on the
// kernel in the same binary: extrusions, a simplified cut and a plate with rounded corners. The
// raw calls run with and without one validity analysis per result; the shape operations must
// validate every result, and they also name its faces.
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/edges.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-features/src/modify/modify.hpp"
#include "kovra-occt/bench/raw_combine.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using namespace kovra;
namespace kb = kovra::occt::bench;

// A closed 100 by 60 outline on the XY plane, followed by one circular loop per hole. Each line
// starts where the one before it ends and the fourth returns to (0, 0), so the order and the
// shared corners must be kept.
features::CProfile rectangle(int holes) {
  features::CProfile profile{{0, 0, 0, 0, 0, 1, 1, 0, 0}, {}};
  profile.loops.push_back({features::CSegLine{{0, 0}, {100, 0}}, features::CSegLine{{100, 0}, {100, 60}},
                           features::CSegLine{{100, 60}, {0, 60}}, features::CSegLine{{0, 60}, {0, 0}}});
  for (int i = 0; i < holes; ++i) {
    // Holes fill a grid of ten columns 10 apart and ten rows 6 apart: i = 37 is column 7, row 3,
    // centred at (75, 21). The last row sits at y = 57, so its edge at 58.5 stays inside the
    // outline. From i = 100 the rows wrap and a hole would land on hole 0 again, so at most 100
    // holes are distinct.
    profile.loops.push_back({features::CSegCircle{{5.0 + 10 * (i % 10), 3.0 + 6 * ((i / 10) % 10)}, 1.5}});
  }
  return profile;
}

// Unwraps a result by moving it out. A failure throws with the formatted error, so a failed
// operation ends the run instead of being timed as a fast one.
features::ShapeResult need(features::FeatureResult<features::ShapeResult> r) {
  if (!r) {
    throw std::runtime_error(features::feature_error_fmt(r.error()));
  }
  return std::move(*r);
}

// The profile is rebuilt on every call, so its cost is part of the timing. At height 10 the plain
// plate has volume 100 · 60 · 10 = 60000.
features::ShapeResult extrude(int holes) {
  return need(features::feature_extrude(rectangle(holes), {features::ExtrudeSpan::kOneSide, 10, 0}, 0,
                                        features::kOpNewBody, std::nullopt));
}

void BM_ExtrudeBridge(benchmark::State& state) {
  for (auto _ : state) {
    // The volume is computed inside the timed loop and so counts towards the result. Each pass
    // overwrites the counter, which ends up showing the last pass.
    state.counters["volume"] = occt::shape_volume(extrude(0).shape);
  }
}
BENCHMARK(BM_ExtrudeBridge)->Unit(benchmark::kMicrosecond);

// Argument 1: the raw side analyses each result once, as the shape operations must; 0: it does not.
void BM_ExtrudeRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_extrude(0, state.range(0) != 0);
  }
}
// Registers two runs, one per argument value, which the loop reads through state.range(0).
BENCHMARK(BM_ExtrudeRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Extrude100HolesBridge(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = occt::shape_volume(extrude(100).shape);
  }
}
BENCHMARK(BM_Extrude100HolesBridge)->Unit(benchmark::kMillisecond);

void BM_Extrude100HolesRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_extrude(100, state.range(0) != 0);
  }
}
BENCHMARK(BM_Extrude100HolesRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SimplifiedCutBridge(benchmark::State& state) {
  const double box[] = {0, 0, 0, kb::kPlateSize, kb::kPlateSize, kb::kPlateThickness};
  const occt::ShapeHandle plate = std::move(*occt::shape_make_primitive(0, box));
  // The pin starts 1 below the plate and is 2 longer than the plate is thick, so it sticks out by
  // 1 on both sides and no end face coincides with a plate face.
  const double c[] = {kb::pin_x(0), kb::pin_y(0), -1, 0, 0, 1, kb::kPinRadius, kb::kPlateThickness + 2};
  const occt::ShapeHandle pin = std::move(*occt::shape_make_primitive(1, c));
  const occt::ShapeRef tools[] = {pin};
  // Plate and pin are built before the loop, so only the cut and the volume are timed. The combine
  // leaves its arguments unchanged, so every pass cuts the same whole plate.
  for (auto _ : state) {
    state.counters["volume"] =
        occt::shape_volume(need(features::feature_combine(plate, tools, occt::kBooleanCut)).shape);
  }
}
BENCHMARK(BM_SimplifiedCutBridge)->Unit(benchmark::kMillisecond);

void BM_SimplifiedCutRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_simplified_cut(state.range(0) != 0);
  }
}
BENCHMARK(BM_SimplifiedCutRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlateBridge(benchmark::State& state) {
  for (auto _ : state) {
    // Each pass makes a new prism, so the extrusion and the edge search are timed together with
    // the fillet.
    const features::ShapeResult prism = extrude(0);
    std::vector<std::int32_t> vertical;
    // Edge ids count from 1, and the count itself is a valid id.
    for (std::int32_t e = 1; e <= occt::shape_edge_count(prism.shape); ++e) {
      const auto info = occt::shape_edge_curve_info(prism.shape, e);
      if (info && std::holds_alternative<occt::LineEdgeInfo>(*info)) {
        const auto& l = std::get<occt::LineEdgeInfo>(*info);
        // An upright edge of the prism spans 10 in z and an outline edge 0, so a limit of 1
        // separates them. The absolute value accepts edges that run downwards.
        if (std::abs(l.end[2] - l.start[2]) > 1) {
          vertical.push_back(e);
        }
      }
    }
    const features::ShapeResult rounded = need(features::feature_fillet(prism.shape, vertical, 5, false));
    state.counters["volume"] = occt::shape_volume(rounded.shape);
    // Four rounded corners add four faces to the prism's six, so 10 is expected here; another
    // number means the edge search picked the wrong edges.
    state.counters["faces"] = occt::shape_face_count(rounded.shape);
  }
}
BENCHMARK(BM_PlateBridge)->Unit(benchmark::kMillisecond);

void BM_PlateRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_plate(state.range(0) != 0);
  }
}
BENCHMARK(BM_PlateRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShellBridge(benchmark::State& state) {
  const double numbers[] = {0, 0, 0, 100, 60, 20};
  const occt::ShapeHandle box = std::move(*occt::shape_make_primitive(0, numbers));
  // Picked once before the loop: the ids belong to this box, which every pass reuses, so the
  // search is not timed.
  std::vector<std::int32_t> top;
  for (std::int32_t f = 1; f <= occt::shape_face_count(box); ++f) {
    const auto info = occt::shape_face_info(box, f);
    const auto* plane = info ? std::get_if<occt::PlaneFaceInfo>(&*info) : nullptr;
    // Of the box's planar faces only the top has a normal with z near 1; the sides have 0 and the
    // bottom -1.
    if (plane != nullptr && plane->normal[2] > 0.5) {
      top.push_back(f);
    }
  }
  for (auto _ : state) {
    const features::ShapeResult shell = need(features::shell_body(box, top, features::ShellInside{2}, false));
    state.counters["volume"] = occt::shape_volume(shell.shape);
  }
}
BENCHMARK(BM_ShellBridge)->Unit(benchmark::kMillisecond);

void BM_ShellRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["volume"] = kb::raw_shell(state.range(0) != 0);
  }
}
BENCHMARK(BM_ShellRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
