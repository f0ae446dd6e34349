// The body steps at scale: a plate with 100 through holes made by one hole step, against the
// same holes cut by the shape operations directly; and a binary STL of about a million
// triangles imported as a step, with the mesh data a body needs (face groups, sharp edges,
// display mesh), also from its copy on disk, read back by the step itself.

#include <malloc.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/stored_file.hpp"
#include "kovra-eval/bench/one_step.hpp"
#include "kovra-eval/bench/process_memory.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/edges.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace {

using namespace kovra;

using eval::bench::OneStep;

constexpr int kGrid = 10; // 10 x 10 holes, 10 mm apart

std::vector<occt::Vec3> hole_points() {
  std::vector<occt::Vec3> out;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j)
      out.push_back({5.0 + 10 * i, 5.0 + 10 * j, 10});
  return out;
}

doc::CBody plate_body() {
  auto plate = occt::shape_make_box(100, 100, 10);
  auto body = eval::new_exact_body_from_shape(0.05, std::move(*plate), doc::BodyId{1, 0}, "Deska", nullptr);
  return std::move(*body);
}

void BM_HoleStepPlate100Holes(benchmark::State& state) {
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  for (const occt::Vec3& p : hole_points())
    h.points.push_back(doc::ExprVec3{std::to_string(p[0]), std::to_string(p[1]), std::to_string(p[2])});
  h.kind = doc::HoleSimple{};
  h.diameter = "4";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {doc::BodyId{1, 0}};
  OneStep s{doc::StepKind{h}, 2};
  s.add_input(plate_body());
  for (auto _ : state) {
    auto r = eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{0.05, nullptr}, s.ctx());
    if (!r)
      state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HoleStepPlate100Holes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same drills made and cut in one boolean, as the step does, without naming, the drill
// collection or display data.
void BM_HoleShapeOperationsPlate100Holes(benchmark::State& state) {
  const std::vector<occt::Vec3> points = hole_points();
  auto plate = occt::shape_make_box(100, 100, 10);
  for (auto _ : state) {
    std::vector<occt::ShapeHandle> drills;
    for (const occt::Vec3& p : points) {
      const features::HoleSpec request{
          p, {0, 0, -1}, 4, features::HoleSimple{}, features::HoleToNext{}, std::nullopt};
      drills.push_back(std::move(*features::feature_hole(*plate, request)));
    }
    const std::vector<occt::ShapeRef> tools(drills.begin(), drills.end());
    auto cut = features::feature_combine(*plate, tools, 1);
    benchmark::DoNotOptimize(cut);
  }
}
BENCHMARK(BM_HoleShapeOperationsPlate100Holes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A closed UV sphere of 2 · nu · (nv - 1) triangles as binary STL (1000 × 500: about a million).
std::vector<std::uint8_t> sphere_stl(int nu = 1000, int nv = 500) {
  constexpr double r = 50, pi = std::numbers::pi;
  std::vector<std::array<float, 3>> v;
  v.push_back({0, 0, static_cast<float>(r)});
  for (int i = 1; i < nv; ++i)
    for (int j = 0; j < nu; ++j) {
      const double th = pi * i / nv, ph = 2 * pi * j / nu;
      v.push_back({static_cast<float>(r * std::sin(th) * std::cos(ph)),
                   static_cast<float>(r * std::sin(th) * std::sin(ph)),
                   static_cast<float>(r * std::cos(th))});
    }
  v.push_back({0, 0, static_cast<float>(-r)});
  const auto at = [&](int ring, int j) { return 1 + (ring - 1) * nu + (j % nu); };
  std::vector<std::array<int, 3>> t;
  for (int j = 0; j < nu; ++j)
    t.push_back({0, at(1, j), at(1, j + 1)});
  for (int i = 1; i + 1 < nv; ++i)
    for (int j = 0; j < nu; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  const int south = static_cast<int>(v.size()) - 1;
  for (int j = 0; j < nu; ++j)
    t.push_back({south, at(nv - 1, j + 1), at(nv - 1, j)});
  std::vector<std::uint8_t> bytes(84 + 50 * t.size(), 0);
  const auto count = static_cast<std::uint32_t>(t.size());
  std::memcpy(bytes.data() + 80, &count, 4);
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::uint8_t* rec = bytes.data() + 84 + 50 * k;
    for (int c = 0; c < 3; ++c)
      std::memcpy(rec + 12 + 12 * c, v[t[k][c]].data(), 12);
  }
  return bytes;
}

void BM_ImportStlMillionTriangles(benchmark::State& state) {
  doc::ImportStl s;
  s.file = "stl/koule.stl";
  OneStep step{doc::StepKind{s}, 2};
  step.files["stl/koule.stl"] = std::make_shared<const doc::StoredFile>(sphere_stl());
  for (auto _ : state) {
    auto r = eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{0.05, nullptr}, step.ctx());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    // What the body record carries: built here when the step has not built it yet (the data
    // is made once per mesh, so nothing is counted twice).
    const auto& m = std::get<mesh::MeshBody>(*eval::body_geom_ref((*r)->bodies.at(0)));
    benchmark::DoNotOptimize(mesh::mesh_body_data(m));
    benchmark::DoNotOptimize(mesh::mesh_sharp_edges(m));
    benchmark::DoNotOptimize(mesh::mesh_body_display_mesh(m));
    state.counters["triangles"] = static_cast<double>(mesh::mesh_triangle_count(m));
  }
}
BENCHMARK(BM_ImportStlMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(2);

// The step over a large file whose bytes live in their copy on disk, with no reading handed over
// (a recompute after its cache entry is gone, a document opened without its cached results): the
// step reads the copy back itself. A sphere of 2 · nu · (nu / 2 - 1) triangles, nu the argument;
// run one size per process for the peak: peak_MB is the step's own, above what was resident
// before it ran, and solid_MB the arrays it makes (double positions, 32-bit triangles).
void BM_ImportStlCopyOnDisk(benchmark::State& state) {
  // As the program sets it at its start (kovra-app's platform memory): freed large blocks go back
  // to the system at once, so the resident peak is the one the program would reach.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const auto nu = static_cast<int>(state.range(0));
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  auto stored = doc::StoredFile::keep(sphere_stl(nu, nu / 2), folder);
  if (!stored || !(*stored)->on_disk()) {
    state.SkipWithError("the copy was not made on disk");
    return;
  }
  doc::ImportStl s;
  s.file = "stl/koule.stl";
  OneStep step{doc::StepKind{s}, 2};
  step.files["stl/koule.stl"] = std::move(*stored);
  for (auto _ : state) {
    const double before = eval::bench::status_bytes("VmRSS") / (1024.0 * 1024.0);
    eval::bench::reset_peak();
    auto r = eval::evaluate_step(eval::builtin_step_routines(), eval::StepEnv{0.05, nullptr}, step.ctx());
    const double peak = eval::bench::status_bytes("VmHWM") / (1024.0 * 1024.0);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    const auto& m = std::get<mesh::MeshBody>(*eval::body_geom_ref((*r)->bodies.at(0)));
    const double triangles = static_cast<double>(mesh::mesh_triangle_count(m));
    state.counters["triangles"] = triangles;
    state.counters["peak_MB"] = peak - before;
    state.counters["solid_MB"] =
        (static_cast<double>(m.solid.num_vert()) * 24.0 + triangles * 12.0) / (1024.0 * 1024.0);
    state.counters["peak_B_per_triangle"] = (peak - before) * 1024.0 * 1024.0 / triangles;
  }
}
BENCHMARK(BM_ImportStlCopyOnDisk)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3162)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
