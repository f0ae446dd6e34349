// SVG import and drawing conversion on large drawings: a file of about 5 MB with 100,000 path
// segments read and flattened, and 20,000 placed curves turned into sketch data.

#include <string>

#include <benchmark/benchmark.h>

#include "kovra-sketch/bench/large_svg.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"

namespace kovra::sketch {
namespace {

void BM_SvgImport(benchmark::State& state) {
  const std::string text = bench::large_svg();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    auto d = svg_import(bytes);
    if (!d) {
      state.SkipWithError(d.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(d);
  }
  state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond);

// 20,000 curves: closed squares of four lines, every fourth square with an arc and a polyline.
std::vector<DrawingShape> placed_curves() {
  std::vector<DrawingShape> shapes;
  for (int i = 0; shapes.size() < 20'000; ++i) {
    const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
    shapes.emplace_back(drawing::Line{{x, y}, {x + 2, y}});
    shapes.emplace_back(drawing::Line{{x + 2, y}, {x + 2, y + 2}});
    shapes.emplace_back(drawing::Line{{x + 2, y + 2}, {x, y + 2}});
    shapes.emplace_back(drawing::Line{{x, y + 2}, {x, y}});
    if (i % 4 == 0) {
      shapes.emplace_back(drawing::Arc{{x + 1, y + 1}, {x + 1.5, y + 1}, {x + 1, y + 1.5}});
      shapes.emplace_back(drawing::Polyline{{{x + 0.2, y + 0.2}, {x + 0.5, y + 0.4}, {x + 0.8, y + 0.2}}});
    }
  }
  shapes.resize(20'000);
  return shapes;
}

void BM_DrawingToSketchData(benchmark::State& state) {
  const auto shapes = placed_curves();
  for (auto _ : state) {
    auto s = drawing_to_sketch_data(shapes);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DrawingToSketchData)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch

BENCHMARK_MAIN();
