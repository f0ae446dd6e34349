// What reading a STEP file costs now that the kernel's reader runs in the reader helper: the
// test designs' plate with a grid of holes written as STEP (the grid chosen so that the file is
// about 1.7 MB and 5 MB), read by the kernel in this process as the program read it before, and
// read through the helper (start, read, BRep text back, its checks, the kernel's read of it).
// The ratio of the two is the goal's figure (at most 1.2 for 5 MB).

#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/designs/plate_design.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/exchange_kernel.hpp"
#include "kovra-occt/src/query.hpp"

namespace {

using namespace kovra;
namespace fs = std::filesystem;

// The plate of count × count circles and as many holes, written once per count.
const std::string& plate_step(int count) {
  static std::map<int, std::string> files;
  auto& path = files[count];
  if (!path.empty())
    return path;
  eval::test::PlateGrid grid;
  grid.count = count;
  grid.size = 10.0 * count + 10;
  grid.pitch = 10;
  grid.hole_pitch = 10;
  const auto d = eval::test::plate_design(grid);
  if (!d)
    return path;
  for (const auto& [id, entry] : d->bodies) {
    const auto* geom = eval::body_geom_ref(entry.body);
    const auto* solid = geom ? std::get_if<eval::ExactSolid>(geom) : nullptr;
    if (!solid)
      continue;
    const std::string p = (fs::temp_directory_path() / ("kovra-step-bench-" + std::to_string(::getpid()) +
                                                        "-" + std::to_string(count) + ".step"))
                              .string();
    if (occt::shape_step_write(solid->shape_unchecked(), p))
      path = p;
    break;
  }
  return path;
}

void read_benchmark(benchmark::State& state, bool through_helper) {
  const std::string& path = plate_step(static_cast<int>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("the plate did not evaluate");
    return;
  }
  double volume = 0;
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    if (through_helper) {
      auto shape = occt::shape_step_read(path);
      if (!shape) {
        state.SkipWithError(shape.error().c_str());
        return;
      }
      volume = occt::shape_volume(*shape);
    } else {
      occt::ShapeHandle shape = occt::occt_step_read_in_this_process(path);
      volume = occt::shape_volume(shape);
    }
  }
  // The helper's processor time is not the benchmark's own (on a busy machine processor time is
  // the steadier figure of the two).
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double helper =
      seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  state.counters["helper_cpu_ms"] = 1000 * helper / static_cast<double>(state.iterations());
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
  state.counters["volume"] = volume;
}

void BM_StepReadInThisProcess(benchmark::State& state) {
  read_benchmark(state, false);
}
void BM_StepReadThroughHelper(benchmark::State& state) {
  read_benchmark(state, true);
}

// Before and after side by side, for each size.
BENCHMARK(BM_StepReadInThisProcess)->Arg(14)->Arg(24)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StepReadThroughHelper)->Arg(14)->Arg(24)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
