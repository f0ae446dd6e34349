// Booleans of latitude-longitude spheres at two sizes, and reading a binary STL of a million
// triangles. The spheres are also written as STL files (KOVRA_MESH_BENCH_STL_DIR, default the
// system temporary folder) so the peer script in this folder can run the same operations.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace {

using namespace kovra::mesh;

// segments × rings giving about 2k and 100k triangles.
struct Size {
  int segments;
  int rings;
};
constexpr Size kSmall{32, 32};   // 1984 triangles
constexpr Size kLarge{224, 224}; // 99904 triangles

const MeshBody& sphere_a(const Size& s) {
  static MeshBody small = testing::sphere(10, kSmall.segments, kSmall.rings);
  static MeshBody large = testing::sphere(10, kLarge.segments, kLarge.rings);
  return s.segments == kSmall.segments ? small : large;
}

const MeshBody& sphere_b(const Size& s) {
  static MeshBody small = testing::sphere(10, kSmall.segments, kSmall.rings, {5, 3, 2});
  static MeshBody large = testing::sphere(10, kLarge.segments, kLarge.rings, {5, 3, 2});
  return s.segments == kSmall.segments ? small : large;
}

void write_spheres() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  const char* env = std::getenv("KOVRA_MESH_BENCH_STL_DIR");
  std::filesystem::path dir = env ? env : std::filesystem::temp_directory_path();
  for (const auto& [name, size] : {std::pair{"small", kSmall}, std::pair{"large", kLarge}}) {
    (void)write_stl(dir / (std::string("kovra-bench-") + name + "-a.stl"),
                    mesh_body_stl_triangles(sphere_a(size)));
    (void)write_stl(dir / (std::string("kovra-bench-") + name + "-b.stl"),
                    mesh_body_stl_triangles(sphere_b(size)));
  }
}

void run_boolean(benchmark::State& state, Size size, std::uint8_t op) {
  write_spheres();
  const MeshBody& a = sphere_a(size);
  const MeshBody& b = sphere_b(size);
  // The first boolean also checks the operands for crossings once; that is not timed.
  (void)mesh_boolean(a, b, op);
  for (auto _ : state) {
    auto r = mesh_boolean(a, b, op);
    if (!r) {
      state.SkipWithError(mesh_error_fmt(r.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(r->solid.num_tri());
  }
  state.counters["triangles"] = static_cast<double>(a.solid.num_tri());
}

void BM_Union2k(benchmark::State& s) {
  run_boolean(s, kSmall, 0);
}
void BM_Difference2k(benchmark::State& s) {
  run_boolean(s, kSmall, 1);
}
void BM_Union100k(benchmark::State& s) {
  run_boolean(s, kLarge, 0);
}
void BM_Difference100k(benchmark::State& s) {
  run_boolean(s, kLarge, 1);
}
BENCHMARK(BM_Union2k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference2k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference100k)->Unit(benchmark::kMillisecond);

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

} // namespace

BENCHMARK_MAIN();
