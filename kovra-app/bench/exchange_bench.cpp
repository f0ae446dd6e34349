// Export and import of a large mesh body from the shell: a sphere of about a million triangles
// written as binary STL and as 3MF by the export runs (the mesh taken from the document, the part
// check, the writing through a temporary sibling), and the import of its STL file as a step,
// including the recompute that reads and checks the mesh.

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {
namespace {

// 500 × 1000 quads: 999,000 triangles.
constexpr int kRings = 500, kSegments = 1000;

struct Large {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_exchange_bench_" + std::to_string(::getpid()));
  std::filesystem::path stl = dir / "koule.stl";
  doc::BodyId body;
  Large() {
    std::filesystem::create_directories(dir);
    const doc::FileBytes bytes = sphere_stl(kRings, kSegments);
    std::ofstream(stl, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    import_run(*app, stl);
    doc::doc_wait_recompute(*app->real_document());
    refresh_doc_caches(*app);
    body = app->real_document()->bodies.begin()->first;
  }
  ~Large() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Large& large() {
  static Large l;
  return l;
}

void BM_ExportStl(benchmark::State& state) {
  Large& l = large();
  for (auto _ : state)
    export_mesh_run(*l.app, l.body, l.dir / "vystup.stl");
  state.SetLabel(l.app->status ? l.app->status->text : "");
}
BENCHMARK(BM_ExportStl)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Export3mf(benchmark::State& state) {
  Large& l = large();
  for (auto _ : state)
    export_3mf_run(*l.app, {l.body}, l.dir / "vystup.3mf");
  state.SetLabel(l.app->status ? l.app->status->text : "");
}
BENCHMARK(BM_Export3mf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each import adds a step whose recompute reads the stored file into a mesh body.
void BM_ImportStlWithRecompute(benchmark::State& state) {
  Large& l = large();
  for (auto _ : state) {
    import_run(*l.app, l.stl);
    doc::doc_wait_recompute(*l.app->real_document());
  }
  state.SetLabel(l.app->status ? l.app->status->text : "");
}
BENCHMARK(BM_ImportStlWithRecompute)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
