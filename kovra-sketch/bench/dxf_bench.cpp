// DXF import of a large drawing: an ASCII file of about 50 MB with 500,000 entities (lines, arcs,
// circles and light-weight polylines on three layers, with handles and full-precision numbers)
// read and converted. The goal is under 1.5 s with a peak memory under four times the file; the
// counter "peak_per_file" is the process's peak resident size during the import, over the
// resident size before it, per byte of the file. Then one spline of 25,000 and 100,000 control
// points.

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-sketch/src/drawing/dxf_import.hpp"

namespace kovra::sketch {
namespace {

std::string large_dxf() {
  std::string s =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n";
  constexpr const char* layers[] = {"Obrys", "Osa", "Díry"};
  for (int i = 0; i < 500'000; ++i) {
    const double x = (i % 1000) * 3.125 + 0.123456789, y = (i / 1000) * 3.125 + 0.987654321;
    const char* layer = layers[i % 3];
    const auto handle = fmt::format("{:X}", 0x100 + i);
    switch (i % 4) {
    case 0:
      s += fmt::format("  0\nLINE\n  5\n{}\n  8\n{}\n 10\n{}\n 20\n{}\n"
                       " 11\n{}\n 21\n{}\n",
                       handle, layer, x, y, x + 2.5, y + 1.25);
      break;
    case 1:
      s += fmt::format("  0\nARC\n  5\n{}\n  8\n{}\n 10\n{}\n 20\n{}\n"
                       " 40\n1.25\n 50\n15.0\n 51\n195.0\n",
                       handle, layer, x, y);
      break;
    case 2:
      s += fmt::format("  0\nCIRCLE\n  5\n{}\n  8\n{}\n 10\n{}\n 20\n{}\n"
                       " 40\n0.625\n",
                       handle, layer, x, y);
      break;
    default:
      s += fmt::format("  0\nLWPOLYLINE\n  5\n{}\n  8\n{}\n 90\n3\n 70\n1\n"
                       " 10\n{}\n 20\n{}\n 42\n0.5\n 10\n{}\n 20\n{}\n 10\n{}\n 20\n{}\n",
                       handle, layer, x, y, x + 2.0, y, x + 2.0, y + 2.0);
    }
  }
  s += "  0\nENDSEC\n  0\nEOF\n";
  return s;
}

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
double status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field))
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
  return 0.0;
}

void BM_DxfImport(benchmark::State& state) {
  const std::string text = large_dxf();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  double peak = 0.0;
  std::size_t curves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    const double before = status_bytes("VmRSS:");
    state.ResumeTiming();
    auto d = dxf_import(bytes);
    state.PauseTiming();
    peak = std::max(peak, status_bytes("VmHWM:") - before);
    state.ResumeTiming();
    if (!d) {
      state.SkipWithError(d.error().c_str());
      break;
    }
    curves = d->drawing.curves.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
  state.counters["peak_per_file"] = peak / static_cast<double>(text.size());
}
BENCHMARK(BM_DxfImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// One cubic SPLINE of as many control points as the reader takes (100,000), clamped, with its
// 800,001 samples; each sample finds its knot span. The goal is under 0.3 s.
void BM_DxfLargeSpline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string s = "  0\nSECTION\n  2\nENTITIES\n  0\nSPLINE\n  8\nKřivky\n 71\n3\n";
  for (std::size_t i = 0; i < n + 4; ++i)
    s += fmt::format(" 40\n{}\n", i < 4 ? 0 : i >= n ? n - 3 : i - 3);
  for (std::size_t i = 0; i < n; ++i)
    s += fmt::format(" 10\n{}\n 20\n{}\n", 0.5 * static_cast<double>(i), (i % 7) * 0.25);
  s += "  0\nENDSEC\n  0\nEOF\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  std::size_t points = 0;
  for (auto _ : state) {
    auto d = dxf_import(bytes);
    if (!d) {
      state.SkipWithError(d.error().c_str());
      break;
    }
    points = std::get<drawing::Polyline>(d->drawing.curves.at(0).shape).points.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["control_points"] = static_cast<double>(n);
  state.counters["samples"] = static_cast<double>(points);
}
BENCHMARK(BM_DxfLargeSpline)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch

BENCHMARK_MAIN();
