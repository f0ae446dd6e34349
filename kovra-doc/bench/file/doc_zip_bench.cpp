// Saving and opening document files: a design with a 50 MB embedded mesh, and a design of
// 5000 steps with a cached output for each.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc {
namespace {

using test::FakeEvaluator;

// A binary mesh file of about 50 MB: header, count, then 50-byte triangles of random floats.
FileBytes large_stl() {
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

std::unique_ptr<Document> mesh_document() {
  FileStore files;
  const std::string key = "stl/0123456789abcdef.stl";
  files.emplace(key, std::make_shared<const FileBytes>(large_stl()));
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
