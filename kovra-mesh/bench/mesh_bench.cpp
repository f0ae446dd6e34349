// Booleans of latitude-longitude spheres at two sizes, and reading a binary STL of a million
// triangles. The spheres are written as binary STL files first (KOVRA_MESH_BENCH_STL_DIR,
// default the system temporary folder) and both operands are read back from them, so these
// figures and those of the peer script in this folder (peer.mjs) come from the same files.
//
// Cold: operands as an import leaves them, not yet checked; every iteration gets fresh ones.
// Warm: operands that an earlier boolean has checked. Chained: the first operand is the result
// of an earlier boolean, which this kernel does not check again. Imported: reading both files
// and the boolean together.
//
// Simplification before export of a million triangles: a sphere, where no vertex may go (the
// check alone), and a box whose faces are fine grids, where all but the corners go (goal < 1 s).
//
// A body's face groups and sharp edges at a million triangles, as its arrival makes them and as a
// later request makes them again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "kovra-core/src/cancel.hpp"
#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace {

using namespace kovra::mesh;

// segments × rings giving about 2k and 100k triangles.
struct Size {
  const char* name;
  int segments;
  int rings;
};
constexpr Size kSmall{"small", 32, 32};   // 1984 triangles
constexpr Size kLarge{"large", 224, 224}; // 99904 triangles

std::filesystem::path stl_dir() {
  const char* env = std::getenv("KOVRA_MESH_BENCH_STL_DIR");
  return env ? env : std::filesystem::temp_directory_path();
}

// The two operands of a size as read from their STL files (written on first use).
struct Operands {
  MeshBody a;
  MeshBody b;
};

MeshBody read_stl_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto body = stl_to_mesh_body({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!body) {
    std::fprintf(stderr, "%s: %s\n", p.string().c_str(), mesh_error_fmt(body.error()).c_str());
    std::abort();
  }
  return *body;
}

const Operands& operands(const Size& s) {
  static std::map<std::string, Operands> cache;
  if (auto it = cache.find(s.name); it != cache.end()) {
    return it->second;
  }
  const auto dir = stl_dir();
  const auto pa = dir / (std::string("kovra-bench-") + s.name + "-a.stl");
  const auto pb = dir / (std::string("kovra-bench-") + s.name + "-b.stl");
  (void)write_stl(pa, mesh_body_stl_triangles(testing::sphere(10, s.segments, s.rings)));
  (void)write_stl(pb, mesh_body_stl_triangles(testing::sphere(10, s.segments, s.rings, {5, 3, 2})));
  return cache.emplace(s.name, Operands{read_stl_file(pa), read_stl_file(pb)}).first->second;
}

// The same mesh as a body that has not been checked yet, as an import makes it.
MeshBody unchecked(const MeshBody& b) {
  const auto& m = b.solid.mesh();
  return mesh_body_from_arrays(m.positions, m.triangles).value();
}

void report(benchmark::State& state, const MeshResult<MeshBody>& r) {
  if (!r) {
    state.SkipWithError(mesh_error_fmt(r.error()).c_str());
  } else {
    benchmark::DoNotOptimize(r->solid.num_tri());
    // The answer itself, so that a faster build can be held to the same volumes.
    state.counters["volume"] = r->solid.volume();
  }
}

void run_cold(benchmark::State& state, const Size& size, std::uint8_t op) {
  const Operands& o = operands(size);
  for (auto _ : state) {
    state.PauseTiming();
    MeshBody a = unchecked(o.a), b = unchecked(o.b);
    state.ResumeTiming();
    auto r = mesh_boolean(a, b, op);
    report(state, r);
  }
  state.counters["triangles"] = static_cast<double>(o.a.solid.num_tri());
}

void run_warm(benchmark::State& state, const Size& size, std::uint8_t op) {
  const Operands& o = operands(size);
  (void)mesh_boolean(o.a, o.b, op); // checks both operands once, untimed
  for (auto _ : state) {
    auto r = mesh_boolean(o.a, o.b, op);
    report(state, r);
  }
  state.counters["triangles"] = static_cast<double>(o.a.solid.num_tri());
}

// A boolean whose first operand is a previous boolean's result: a ∪ b, then minus a turned copy
// of a (checked once before timing).
void run_chained(benchmark::State& state, const Size& size) {
  const Operands& o = operands(size);
  const MeshBody first = mesh_union(o.a, o.b).value();
  const MeshBody tool = mesh_translate(o.a, {-4, 6, 1});
  (void)mesh_difference(tool, o.a);
  for (auto _ : state) {
    state.PauseTiming();
    MeshBody result = first; // shares the solid, and what is known about it
    state.ResumeTiming();
    auto r = mesh_difference(result, tool);
    report(state, r);
  }
  state.counters["triangles"] = static_cast<double>(first.solid.num_tri());
}

// Both operands read from their STL files and then combined: what an import followed by a
// boolean costs, to set beside the peer's making of its operands and its boolean.
void run_imported(benchmark::State& state, const Size& size, std::uint8_t op) {
  const Operands& o = operands(size); // writes the files
  const auto dir = stl_dir();
  const auto pa = dir / (std::string("kovra-bench-") + size.name + "-a.stl");
  const auto pb = dir / (std::string("kovra-bench-") + size.name + "-b.stl");
  for (auto _ : state) {
    MeshBody a = read_stl_file(pa), b = read_stl_file(pb);
    auto r = mesh_boolean(a, b, op);
    report(state, r);
  }
  state.counters["triangles"] = static_cast<double>(o.a.solid.num_tri());
}

BENCHMARK_CAPTURE(run_cold, Union2k, kSmall, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_cold, Difference2k, kSmall, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_cold, Union100k, kLarge, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_cold, Difference100k, kLarge, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_cold, Intersection2k, kSmall, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_cold, Intersection100k, kLarge, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Union2k, kSmall, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Difference2k, kSmall, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Union100k, kLarge, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Difference100k, kLarge, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Intersection2k, kSmall, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_warm, Intersection100k, kLarge, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_imported, Union2k, kSmall, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_imported, Union100k, kLarge, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_chained, Difference2k, kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_chained, Difference100k, kLarge)->Unit(benchmark::kMillisecond);

// The check of one fresh operand for crossings alone, the larger part of what a cold boolean
// adds to a warm one.
void run_crossing_check(benchmark::State& state, const Size& size) {
  const Operands& o = operands(size);
  for (auto _ : state) {
    state.PauseTiming();
    const MeshBody a = unchecked(o.a);
    state.ResumeTiming();
    benchmark::DoNotOptimize(crosses_itself(a.solid));
  }
  state.counters["triangles"] = static_cast<double>(o.a.solid.num_tri());
}
BENCHMARK_CAPTURE(run_crossing_check, 2k, kSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_crossing_check, 100k, kLarge)->Unit(benchmark::kMillisecond);

// The check of a boolean's result near its cut, which every boolean on doubles ends with: the
// difference of the pair, with the vertices that neither operand has marked (its cut points).
void run_near_check(benchmark::State& state, const Size& size) {
  const Operands& o = operands(size);
  const MeshBody r = mesh_difference(o.a, o.b).value();
  const SolidMesh& m = r.solid.mesh();
  std::set<Vec3> own(o.a.solid.mesh().positions.begin(), o.a.solid.mesh().positions.end());
  own.insert(o.b.solid.mesh().positions.begin(), o.b.solid.mesh().positions.end());
  std::vector<bool> near(m.positions.size());
  for (std::size_t i = 0; i < near.size(); ++i) {
    near[i] = !own.contains(m.positions[i]);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(crosses_near(m, near));
  }
  state.counters["triangles"] = static_cast<double>(m.triangles.size());
}
BENCHMARK_CAPTURE(run_near_check, 2k, kSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_near_check, 100k, kLarge)->Unit(benchmark::kMillisecond);

// A cancel at a tenth, two tenths ... nine tenths of a cold 2 × 100k difference (the share of its
// shortest uncancelled time, measured first): the time from setting the flag until the boolean has
// returned, which the goal holds below a second. "cancelled" is 1 when it stopped without its
// result (a cancel that came after the last look at the flag lets the result through).
void BM_CancelledBoolean100k(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Operands& o = operands(kLarge);
  // The shortest of three, so that the cancels fall within the boolean however fast it runs.
  static const double whole = [&] {
    double shortest = 1e9;
    for (int k = 0; k < 3; ++k) {
      MeshBody a = unchecked(o.a), b = unchecked(o.b);
      const auto start = Clock::now();
      (void)mesh_difference(a, b);
      shortest = std::min(shortest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return shortest;
  }();
  const double at = whole * static_cast<double>(state.range(0)) / 10.0;
  double cancelled = 0, worst = 0;
  for (auto _ : state) {
    MeshBody a = unchecked(o.a), b = unchecked(o.b);
    kovra::core::CancelFlag flag{0};
    Clock::time_point returned;
    bool stopped = false;
    std::thread worker([&] {
      const kovra::core::CancelFlagScope scope(&flag);
      const auto r = mesh_difference(a, b);
      returned = Clock::now();
      stopped = !r;
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    const auto set = Clock::now();
    flag.store(1);
    worker.join();
    const double latency = std::max(0.0, std::chrono::duration<double>(returned - set).count());
    state.SetIterationTime(latency);
    cancelled += stopped ? 1 : 0;
    worst = std::max(worst, latency);
  }
  state.counters["uncancelled_s"] = whole;
  state.counters["cancelled"] = cancelled / static_cast<double>(state.iterations());
  state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_CancelledBoolean100k)
    ->DenseRange(1, 9)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StlRead1M(benchmark::State& state) {
  // 500 × 1002 sphere: 1 000 000 triangles.
  static const std::string bytes = stl_binary_bytes(mesh_body_stl_triangles(testing::sphere(50, 500, 1001)));
  std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (auto _ : state) {
    auto b = stl_to_mesh_body(data);
    if (!b) {
      state.SkipWithError(mesh_error_fmt(b.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(b->solid.num_tri());
  }
  state.counters["triangles"] = static_cast<double>((bytes.size() - 84) / 50);
}
BENCHMARK(BM_StlRead1M)->Unit(benchmark::kMillisecond);

void BM_Simplify1M(benchmark::State& state) {
  const bool box = state.range(0) != 0;
  state.SetLabel(box ? "gridded box" : "sphere");
  // 708 × 708 sphere: 1 001 112 triangles; 6 × 2 × 289² = 1 002 252.
  const MeshSolid solid = box ? testing::gridded_box(289).solid : testing::sphere(50, 708, 708).solid;
  std::size_t after = 0;
  for (auto _ : state) {
    const MeshSolid out = mesh_simplify(solid, 1e-4);
    after = out.num_tri();
    benchmark::DoNotOptimize(after);
  }
  state.counters["triangles"] = static_cast<double>(solid.num_tri());
  state.counters["after"] = static_cast<double>(after);
}
BENCHMARK(BM_Simplify1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A body's face groups and sharp edges at a million triangles (a sphere, where every neighbour is
// smooth and the flat groups are small, and a box whose faces are fine grids, six large planes):
// as the body's first request makes them, normals and neighbours first (arrival), and as a later
// request makes them again once those are let go (again); the normals and neighbours alone, and
// the sharp edges asked again.
enum class Derived { Arrival, Again, Adjacency, EdgesAgain };
void BM_FaceGroups1M(benchmark::State& state) {
  const bool box = state.range(0) != 0;
  const auto what = static_cast<Derived>(state.range(1));
  const char* names[] = {"faces on arrival", "faces again", "normals and neighbours", "edges again"};
  state.SetLabel(std::string(box ? "gridded box, " : "sphere, ") + names[state.range(1)]);
  // 708 × 708 sphere: 1 001 112 triangles; 6 × 2 × 289² = 1 002 252.
  const MeshBody body = box ? testing::gridded_box(289) : testing::sphere(50, 708, 708);
  (void)mesh_body_display_and_edges(body); // the body's first faces and edges: the rest let go
  const MeshData& shown = mesh_body_data(body);
  std::size_t faces = 0;
  for (auto _ : state) {
    switch (what) {
    case Derived::Arrival: {
      state.PauseTiming();
      const std::unique_ptr<MeshData> fresh = mesh_data_from_manifold(body.solid);
      state.ResumeTiming();
      faces = mesh_data_face_groups(*fresh).faces.size();
      state.PauseTiming(); // what the data held is freed untimed
      break;
    }
    case Derived::Again:
      faces = mesh_face_groups_build(shown, FaceGroupParams{}).faces.size();
      break;
    case Derived::Adjacency:
      benchmark::DoNotOptimize(shown.adjacency()->neighbours.data());
      break;
    case Derived::EdgesAgain:
      benchmark::DoNotOptimize(mesh_sharp_edges(body).polylines.size());
      break;
    }
    if (what == Derived::Arrival) {
      state.ResumeTiming();
    }
  }
  state.counters["triangles"] = static_cast<double>(body.solid.num_tri());
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FaceGroups1M)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
