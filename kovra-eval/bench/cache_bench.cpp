// Cache entries of step outputs: how fast a reopened design gets its bodies back.
//
//   - 20 exact plates of about 500 faces each (a plate with a 22 × 22 grid of holes, extruded): decoding
//     their entries (kernel text read and checked, names checked, shown from the triangulation the
//     entry carries, with the count of bodies tessellated all the same) against making one
//     such body from scratch (the holes cut, the faces named, tessellated), twenty times that;
//   - the same twenty plates as a design (one sketch, twenty extrusions of its plate region):
//     opening its file with the cache, against opening it without one, which evaluates every step;
//   - one mesh body of a million triangles: encoding and decoding, with the entry's size.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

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

// Decoded as opening a document decodes them: handed to the evaluator together (range 1), or
// one entry at a time (range 0).
void BM_DecodeTwentyPlates(benchmark::State& state) {
  auto& entries = plate_entries();
  const bool together = state.range(0) != 0;
  state.SetLabel(together ? "together" : "one by one");
  std::size_t bytes = 0;
  std::vector<std::span<const std::uint8_t>> spans;
  for (const auto& e : entries) {
    bytes += e.size();
    spans.emplace_back(e);
  }
  const auto evaluator = eval::make_step_evaluator(kTolerance);
  const std::uint64_t tessellated_before = eval::exact_display_tessellations();
  for (auto _ : state) {
    std::vector<std::optional<doc::COutPtr>> outs;
    if (together) {
      outs = doc::evaluator_load_outputs(*evaluator, spans);
    } else {
      for (const auto& e : spans)
        outs.push_back(doc::evaluator_load_output(*evaluator, e));
    }
    for (const auto& out : outs)
      if (!out || !*out || (*out)->bodies.size() != 1)
        state.SkipWithError("an entry did not load");
    benchmark::DoNotOptimize(outs);
  }
  state.counters["faces"] = static_cast<double>(
      eval::cache::load_cached_output(entries[0], kTolerance).value()->bodies[0].elements->faces.size());
  state.counters["entry_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["tessellated"] =
      static_cast<double>(eval::exact_display_tessellations() - tessellated_before);
}
BENCHMARK(BM_DecodeTwentyPlates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One plate from scratch; twenty take twenty times as long.
void BM_EvaluateOnePlate(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(make_plate(1));
}
BENCHMARK(BM_EvaluateOnePlate)->Unit(benchmark::kMillisecond)->Iterations(1);

// The design of the twenty plates, saved with its cache and without. Each extrusion has a height
// of its own, so each step has a fingerprint and an entry of its own.
struct PlateDesign {
  doc::FileBytes with_cache, without_cache;
  std::size_t faces = 0;
};

const PlateDesign& plate_design() {
  static const PlateDesign design = [] {
    auto d = doc::doc_new(eval::make_step_evaluator(kTolerance));
    const double side = 10.0 * (kGrid + 1);
    sketch::SketchData data;
    (void)sketch::sketch_add_rect_lines(data, {0, 0}, {side, side});
    for (int i = 0; i < kGrid; ++i)
      for (int j = 0; j < kGrid; ++j)
        (void)sketch::sketch_add_circle(data, {10.0 + 10.0 * i, 10.0 + 10.0 * j}, 3);
    const doc::StepId sketch_step = doc::doc_insert_new_step(
        *d, "Náčrt",
        doc::Sketch{
            doc::PlaneRef{doc::OriginPlane::xy}, {}, doc::SketchJson(sketch::sketch_data_to_json(data))});
    // The plate is the region with the holes, picked as the application picks it.
    const eval::CSketch* evaluated = eval::step_output_sketch(*doc::doc_step_result(*d, sketch_step));
    const auto plate =
        std::max_element(evaluated->profiles.begin(), evaluated->profiles.end(),
                         [](const auto& a, const auto& b) { return a.loops.size() < b.loops.size(); });
    const doc::RegionRef region = eval::region_display_data(*plate);
    PlateDesign out;
    for (int k = 0; k < kPlates; ++k) {
      doc::Extrude e;
      e.profile = doc::ProfileSketch{doc::StepRef{sketch_step}, {region}};
      e.direction = doc::DirectionOne{};
      e.extent = doc::ExprText{std::to_string(10 + k)};
      e.taper = "0";
      e.start_offset = "0";
      const doc::StepId id = doc::doc_insert_new_step(*d, "Deska", e);
      const doc::COutPtr made = doc::doc_step_result(*d, id);
      if (!made || made->bodies.size() != 1)
        return out;
      out.faces += made->bodies[0].elements->faces.size();
    }
    out.with_cache = *doc::save_document(*d, 1);
    d->step_cache.clear();
    out.without_cache = *doc::save_document(*d, 1);
    return out;
  }();
  return design;
}

void open_plate_design(benchmark::State& state, const doc::FileBytes& bytes, bool reused) {
  const PlateDesign& design = plate_design();
  if (design.with_cache.empty()) {
    state.SkipWithError("the design did not evaluate");
    return;
  }
  for (auto _ : state) {
    auto opened = doc::open_document(bytes, eval::make_step_evaluator(kTolerance));
    if (!opened) {
      state.SkipWithError("the design did not open");
      return;
    }
    doc::doc_wait_recompute(**opened);
    // Every step reused from the cache, or every step evaluated.
    if ((*opened)->evaluated_steps.empty() != reused)
      state.SkipWithError("the cache was not used as expected");
    benchmark::DoNotOptimize(opened);
  }
  state.counters["faces"] = static_cast<double>(design.faces);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_OpenTwentyPlatesFromCache(benchmark::State& state) {
  open_plate_design(state, plate_design().with_cache, true);
}
BENCHMARK(BM_OpenTwentyPlatesFromCache)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenTwentyPlatesWithoutCache(benchmark::State& state) {
  open_plate_design(state, plate_design().without_cache, false);
}
BENCHMARK(BM_OpenTwentyPlatesWithoutCache)->Unit(benchmark::kMillisecond)->Iterations(1);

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
