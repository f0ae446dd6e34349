// Cache entries of step outputs: how fast a reopened design gets its bodies back.
//
//   - 20 exact plates of about 500 faces each (a plate with a 22 × 22 grid of holes, extruded): decoding
//     their entries (kernel text read, names checked, tessellated at 0.05 mm) against making one
//     such body from scratch (the holes cut, the faces named, tessellated), twenty times that;
//   - one mesh body of a million triangles: encoding and decoding, with the entry's size.

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/create/extrude.hpp"

namespace {

using namespace kovra;

constexpr int kPlates = 20;
constexpr int kGrid = 22; // holes per side: 6 + 484 faces, 12 + 3 × 484 edges
constexpr double kTolerance = 0.05;

// One plate made the way an extrusion step makes it: a square with a grid of round holes,
// extruded, its faces and edges named, tessellated.
doc::CBody make_plate(doc::StepId step) {
  features::CProfile profile;
  profile.plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const double side = 10.0 * (kGrid + 1);
  profile.loops.push_back({features::CSegLine{{0, 0}, {side, 0}}, features::CSegLine{{side, 0}, {side, side}},
                           features::CSegLine{{side, side}, {0, side}},
                           features::CSegLine{{0, side}, {0, 0}}});
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j)
      profile.loops.push_back({features::CSegCircle{{10.0 + 10.0 * i, 10.0 + 10.0 * j}, 3}});
  auto made =
      features::feature_extrude(profile, features::ExtrudeSpan{features::ExtrudeSpan::kOneSide, 10, 0}, 0,
                                features::kOpNewBody, std::nullopt);
  auto elements = std::make_shared<const doc::ElementMap>(
      eval::name_result_elements(made->shape, made->origins, step, {}, nullptr, "extrude"));
  return std::move(
      *eval::new_exact_body_from_shape(kTolerance, std::move(made->shape), {step, 0}, "Deska", elements));
}

std::vector<doc::FileBytes>& plate_entries() {
  static std::vector<doc::FileBytes> entries = [] {
    // Twenty entries of one plate: decoding costs the same for each, making them does not.
    doc::COut o;
    o.bodies.push_back(make_plate(1));
    return std::vector<doc::FileBytes>(kPlates, *eval::cache::store_cached_output(o));
  }();
  return entries;
}

void BM_DecodeTwentyPlates(benchmark::State& state) {
  auto& entries = plate_entries();
  std::size_t bytes = 0;
  for (const auto& e : entries)
    bytes += e.size();
  for (auto _ : state) {
    for (const auto& e : entries) {
      auto out = eval::cache::load_cached_output(e, kTolerance);
      if (!out)
        state.SkipWithError("an entry did not load");
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["faces"] = static_cast<double>(
      eval::cache::load_cached_output(entries[0], kTolerance).value()->bodies[0].elements->faces.size());
  state.counters["entry_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DecodeTwentyPlates)->Unit(benchmark::kMillisecond)->Iterations(1);

// One plate from scratch; twenty take twenty times as long.
void BM_EvaluateOnePlate(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(make_plate(1));
}
BENCHMARK(BM_EvaluateOnePlate)->Unit(benchmark::kMillisecond)->Iterations(1);

// A torus of nu × nv quads, two triangles each: closed, every group curved.
mesh::MeshBody torus_mesh(std::uint32_t nu, std::uint32_t nv) {
  std::vector<mesh::Vec3> p;
  std::vector<mesh::Tri32> t;
  p.reserve(std::size_t{nu} * nv);
  t.reserve(std::size_t{2} * nu * nv);
  for (std::uint32_t i = 0; i < nu; ++i)
    for (std::uint32_t j = 0; j < nv; ++j) {
      const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv;
      p.push_back(
          {(50 + 15 * std::cos(v)) * std::cos(u), (50 + 15 * std::cos(v)) * std::sin(u), 15 * std::sin(v)});
    }
  auto at = [&](std::uint32_t i, std::uint32_t j) { return (i % nu) * nv + (j % nv); };
  for (std::uint32_t i = 0; i < nu; ++i)
    for (std::uint32_t j = 0; j < nv; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return std::move(*mesh::mesh_body_from_arrays(p, t));
}

const doc::COut& big_mesh_output() {
  static const doc::COut out = [] {
    doc::COut o;
    o.bodies.push_back(eval::update_output_bodies(1, 0, "Síť", torus_mesh(1000, 500)));
    return o;
  }();
  return out;
}

void BM_EncodeMillionTriangles(benchmark::State& state) {
  const doc::COut& out = big_mesh_output();
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = eval::cache::store_cached_output(out);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["entry_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeMillionTriangles(benchmark::State& state) {
  const doc::FileBytes bytes = *eval::cache::store_cached_output(big_mesh_output());
  for (auto _ : state) {
    auto out = eval::cache::load_cached_output(bytes, kTolerance);
    if (!out)
      state.SkipWithError("the entry did not load");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["entry_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
