// The shell's document glue on a large design: the refresh of the view caches over 100 mesh
// bodies of 10,000 triangles each (a million in all), with the results unchanged (which must copy
// no mesh) and after a recompute that replaced every body, and saving a document of about 10 MB
// through its temporary sibling: unchanged, and right after a recompute that replaced every
// cached output (whose packing the worker did), with that recompute timed on its own.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

// An App whose real document holds `bodies` imported spheres of about 10,000 triangles.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit Design(int bodies) {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    doc::Document& d = *app->real_document();
    const auto key = doc::doc_store_stl_file(d, sphere_stl(72, 70));
    for (int i = 0; i < bodies; ++i)
      (void)doc_add_step(*app, "STL", doc::ImportStl{*key, doc::Unit::mm, {}});
  }
  std::size_t triangles() const {
    std::size_t n = 0;
    for (const BodyView& b : *app->caches.bodies)
      n += b.triangles.size() / 3;
    return n;
  }
};

void BM_RefreshUnchanged(benchmark::State& state) {
  Design design(100);
  refresh_doc_caches(*design.app);
  for (auto _ : state) {
    refresh_doc_caches(*design.app);
    benchmark::DoNotOptimize(design.app->caches.bodies.get());
  }
  state.counters["bodies"] = static_cast<double>(design.app->caches.bodies->size());
  state.counters["triangles"] = static_cast<double>(design.triangles());
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterEveryBodyReplaced(benchmark::State& state) {
  Design design(100);
  doc::Document& d = *design.app->real_document();
  for (auto _ : state) {
    state.PauseTiming();
    // Without the cache every step is imported again: new bodies in every entry.
    d.step_cache.clear();
    doc::start_background_recompute(d);
    state.ResumeTiming();
    refresh_doc_caches(*design.app);
    benchmark::DoNotOptimize(design.app->caches.bodies.get());
  }
  state.counters["triangles"] = static_cast<double>(design.triangles());
}
BENCHMARK(BM_RefreshAfterEveryBodyReplaced)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveDocument(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)));
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_doc_glue_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "design.kovra";
  for (auto _ : state) {
    app_save_document(*design.app, path);
    if (!design.app->status || design.app->status->warning)
      state.SkipWithError(design.app->status ? design.app->status->text.c_str() : "nothing saved");
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveDocument)->Arg(125)->Unit(benchmark::kMillisecond);

// What a plain save adds before it writes over its file: the file read and hashed whole, whatever
// its size and time stamp say (the flange design of the evaluation tests).
void BM_ChangedOnDiskCheck(benchmark::State& state) {
  const std::filesystem::path path = KOVRA_FLANGE_DESIGN;
  const auto bytes = read_file_bounded(path, kDocumentFileLimit);
  if (!bytes) {
    state.SkipWithError(bytes.error().c_str());
    return;
  }
  const FileIdentity seen{path, bytes->size(), std::filesystem::last_write_time(path), core::fnv1a64(*bytes)};
  for (auto _ : state)
    if (file_changed_on_disk(seen))
      state.SkipWithError("the file reads as changed");
  state.counters["file_MB"] = static_cast<double>(bytes->size()) / 1e6;
}
BENCHMARK(BM_ChangedOnDiskCheck)->Unit(benchmark::kMillisecond);

void BM_SaveAfterEveryOutputReplaced(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)));
  doc::Document& d = *design.app->real_document();
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_doc_glue_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "design.kovra";
  for (auto _ : state) {
    state.PauseTiming();
    d.step_cache.clear();
    doc::start_background_recompute(d);
    doc::doc_wait_recompute(d);
    state.ResumeTiming();
    app_save_document(*design.app, path);
    if (!design.app->status || design.app->status->warning)
      state.SkipWithError(design.app->status ? design.app->status->text.c_str() : "nothing saved");
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveAfterEveryOutputReplaced)->Arg(125)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the save no longer does is done by the recompute: every step imported again, each output
// packed on the worker as it is made.
void BM_RecomputeEveryOutput(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)));
  doc::Document& d = *design.app->real_document();
  for (auto _ : state) {
    state.PauseTiming();
    d.step_cache.clear();
    state.ResumeTiming();
    doc::start_background_recompute(d);
    doc::doc_wait_recompute(d);
  }
}
BENCHMARK(BM_RecomputeEveryOutput)->Arg(125)->Unit(benchmark::kMillisecond)->Iterations(3);

// The archive in memory alone, for comparison with the whole save.
void BM_SaveDocumentBytes(benchmark::State& state) {
  Design design(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = doc::save_document(*design.app->real_document(), 1);
    size = bytes ? bytes->size() : 0;
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SaveDocumentBytes)->Arg(125)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
