#include <benchmark/benchmark.h>

#include "kovra-sketch/src/profile/text_outline.hpp"

namespace kovra::sketch {
namespace {

// A sketch text as a recompute meets it: the font is read, laid out and grouped every time.
void BM_TextProfiles(benchmark::State& state) {
  const std::string text = "Kovra 2026: přesný díl";
  for (auto _ : state) {
    const auto font = find_font_file("DejaVuSans");
    if (!font) {
      state.SkipWithError(font.error().c_str());
      return;
    }
    const auto loops = text_outline_loops(*font, text, 5.0, {0, 0}, 0.0);
    auto profiles = text_outline(Plane{0, 0, 0, 0, 0, 1, 1, 0, 0}, *loops, 1'000'000);
    benchmark::DoNotOptimize(profiles);
  }
}
BENCHMARK(BM_TextProfiles)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch
