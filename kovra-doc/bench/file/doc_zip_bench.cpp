// Saving and opening document files: a design with a 50 MB embedded mesh, and a design of
// 5000 steps with a cached output for each; and packing a large mesh's cache entry as it is written.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/step_packer.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc {
namespace {

using test::FakeEvaluator;

// A binary mesh file of about 50 MB as a scanner or mesher writes it: a height field over a
// regular grid, two triangles per cell, each corner shared by six triangles.
FileBytes large_stl() {
  constexpr std::uint32_t cells = 707; // 2 * 707 * 707 triangles, about 50 MB
  constexpr std::uint32_t triangles = 2 * cells * cells;
  FileBytes bytes(84 + std::size_t{50} * triangles);
  auto height = [](std::uint32_t i, std::uint32_t j) {
    return static_cast<float>(10.0 * std::sin(i * 0.05) * std::cos(j * 0.07));
  };
  std::uint8_t* at = bytes.data() + 84;
  auto put = [&](float v) {
    std::memcpy(at, &v, 4);
    at += 4;
  };
  for (std::uint32_t i = 0; i < cells; ++i)
    for (std::uint32_t j = 0; j < cells; ++j)
      for (int half = 0; half < 2; ++half) {
        const std::uint32_t c[3][2] = {{i, j}, {i + 1, j + half}, {i + half, j + 1}};
        put(0.f);
        put(0.f);
        put(1.f);
        for (const auto& v : c) {
          put(static_cast<float>(v[0]) * 0.5f);
          put(static_cast<float>(v[1]) * 0.5f);
          put(height(v[0], v[1]));
        }
        at += 2;
      }
  std::memcpy(bytes.data() + 80, &triangles, 4);
  return bytes;
}

// The same size of random coordinates: the worst case for the compressor.
FileBytes random_stl() {
  constexpr std::uint32_t triangles = 1'000'000;
  FileBytes bytes(84 + std::size_t{50} * triangles);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-100.f, 100.f);
  for (std::uint32_t t = 0; t < triangles; ++t) {
    std::uint8_t* at = bytes.data() + 84 + std::size_t{50} * t;
    for (int i = 0; i < 12; ++i) {
      const float v = coord(rng);
      std::memcpy(at + 4 * i, &v, 4);
    }
  }
  std::memcpy(bytes.data() + 80, &triangles, 4);
  return bytes;
}

std::unique_ptr<Document> mesh_document(bool random = false) {
  FileStore files;
  const std::string key = "stl/0123456789abcdef.stl";
  files.emplace(key, std::make_shared<const StoredFile>(random ? random_stl() : large_stl()));
  Recipe r = test::make_recipe({test::make_step(1, ImportStl{FileKey{key}, Unit::mm, {}})});
  return doc_from_parts(std::move(r), std::move(files), std::make_unique<FakeEvaluator>(), {});
}

std::unique_ptr<Document> long_document() {
  std::vector<Step> steps;
  for (StepId id = 1; id <= 5000; ++id)
    steps.push_back(test::make_step(id, test::box_kind(std::to_string(id))));
  auto doc = doc_from_parts(test::make_recipe(std::move(steps)), {}, std::make_unique<FakeEvaluator>(), {});
  ++doc->generation;
  doc_install_results(*doc, recompute_steps(doc->recipe, doc->files, doc->step_cache, *doc->evaluator,
                                            doc->generation, nullptr));
  return doc;
}

void BM_SaveWithLargeMesh(benchmark::State& state) {
  auto doc = mesh_document();
  for (auto _ : state) {
    auto bytes = save_document(*doc, 1);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SaveWithLargeMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveWithLargeRandomMesh(benchmark::State& state) {
  auto doc = mesh_document(true);
  for (auto _ : state) {
    auto bytes = save_document(*doc, 1);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SaveWithLargeRandomMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenWithLargeMesh(benchmark::State& state) {
  auto bytes = *save_document(*mesh_document(), 1);
  for (auto _ : state) {
    auto doc = open_document(bytes, std::make_unique<FakeEvaluator>());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_OpenWithLargeMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open5000StepsWithCache(benchmark::State& state) {
  auto bytes = *save_document(*long_document(), 1);
  for (auto _ : state) {
    auto doc = open_document(bytes, std::make_unique<FakeEvaluator>());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_Open5000StepsWithCache)->Unit(benchmark::kMillisecond)->Iterations(3);

// A cache entry's text of a mesh of `triangles` triangles with noisy coordinates, as a recompute's
// packer gets it: written in chunks of 256 KiB and fed to a packer on the packer's threads as it
// is written. What is timed is the writing and the packing together, as beside the frames.
void BM_PackLargeMeshEntry(benchmark::State& state) {
  const auto triangles = static_cast<std::size_t>(state.range(0));
  double packed_mb = 0, text_mb = 0;
  for (auto _ : state) {
    core::BlockPacker packer(StepPacker::threads());
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    std::string chunk;
    std::size_t text = 0;
    const auto flush = [&](bool last) {
      if (chunk.size() < (std::size_t{256} << 10) && !last)
        return;
      text += chunk.size();
      packer.append(chunk);
      chunk.clear();
    };
    for (std::size_t v = 0; v < triangles / 2; ++v) {
      fmt::format_to(std::back_inserter(chunk), "{},{},{},", coord(rng), coord(rng), coord(rng));
      flush(false);
    }
    for (std::size_t t = 0; t < triangles; ++t) {
      fmt::format_to(std::back_inserter(chunk), "{},{},{},", t / 2, t / 2 + 1, (t * 7919) % (triangles / 2));
      flush(false);
    }
    flush(true);
    auto form = packer.finish();
    if (!form)
      state.SkipWithError("the entry was not packed");
    else
      packed_mb = static_cast<double>((*form)->data.size()) / (1024.0 * 1024.0);
    text_mb = static_cast<double>(text) / (1024.0 * 1024.0);
  }
  state.counters["text_MB"] = text_mb;
  state.counters["packed_MB"] = packed_mb;
}
BENCHMARK(BM_PackLargeMeshEntry)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace kovra::doc

BENCHMARK_MAIN();
