// Saving and opening document files: a design with a 50 MB embedded mesh, and a design of
// 5000 steps with a cached output for each.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/recompute.hpp"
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

} // namespace
} // namespace kovra::doc

BENCHMARK_MAIN();
