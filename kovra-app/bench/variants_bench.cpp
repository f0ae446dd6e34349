// The variant export against its parts: 20 rows of a design of ten steps (a box whose length is
// the parameter a, then nine holes cut into it) exported into a folder, and in the same run,
// alternately, the same 20 rows done as single edits, one recompute and one STL write each; the
// export may take at most a tenth longer (it also restores the parameters). And the frame of the
// open tool with a table of 50 rows and 10 columns.

#include <chrono>
#include <filesystem>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {
namespace {

using Clock = std::chrono::steady_clock;

doc::Primitive primitive(doc::PrimShape shape, std::array<std::string, 3> offset, doc::Operation op) {
  doc::Primitive p;
  p.shape = std::move(shape);
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {offset[0], offset[1], offset[2]};
  p.operation = op;
  return p;
}

// An App past its start-up frames: recomputes run on the worker, as in the program.
std::unique_ptr<App> started_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app->startup_finished(); ++i)
    driver.frame(*app);
  return app;
}

// The parameter a and the ten steps.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app = started_app(driver);
  doc::BodyId body;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_variants_bench_" + std::to_string(::getpid()));
  Design() {
    std::filesystem::create_directories(dir);
    doc::Document& d = *app->real_document();
    (void)doc::doc_add_param(d, doc::UserParam{"a", doc::Unit::mm, "40", ""});
    const auto box = doc_add_step(
        *app, "Kvádr",
        primitive(doc::PrimBox{"a", "40 mm", "10 mm"}, {"0 mm", "0 mm", "0 mm"}, doc::Operation::new_body));
    body = doc::BodyId{box.value_or(0), 0};
    for (int i = 0; i < 9; ++i) {
      doc::Primitive hole =
          primitive(doc::PrimCylinder{"3 mm", "30 mm"},
                    {fmt::format("a - {} mm", 4 + 4 * i), "20 mm", "-5 mm"}, doc::Operation::cut);
      hole.targets = {body};
      (void)doc_add_step(*app, "Díra", std::move(hole));
    }
    doc::doc_wait_recompute(d);
    refresh_doc_caches(*app);
  }
  ~Design() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Values never seen before, so no recompute is answered from the step cache.
std::string fresh_value() {
  static int n = 0;
  return fmt::format("{} mm", 41 + 0.25 * n++);
}

void BM_ExportAgainstRecomputeAndWrite(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  doc::Document& d = *app.real_document();
  app.selection = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(design.body.step, 0), 0}};
  run_command(app, "variants");
  auto* tool = dynamic_cast<tools::stl::VariantsTool*>(app.tool_session->tool.get());
  double export_s = 0.0, restore_s = 0.0, single_s = 0.0;
  for (auto _ : state) {
    tool->table.rows.clear();
    for (int i = 0; i < 20; ++i)
      tool->table.rows.push_back({fresh_value()});
    auto t0 = Clock::now();
    tools::stl::export_variants(*tool, app, design.body, design.dir);
    const auto t1 = Clock::now();
    export_s += std::chrono::duration<double>(t1 - t0).count();
    // The recompute of the restored parameters goes on in the background once the export has
    // returned, as after any undo; it is waited for here so that it does not run into the next
    // measurement, and shown on its own.
    doc::doc_wait_recompute(d);
    restore_s += std::chrono::duration<double>(Clock::now() - t1).count();

    t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
      (void)doc::doc_set_param_expr(d, "a", fresh_value());
      doc::doc_wait_recompute(d);
      auto shape = body_export_shape(app, design.body);
      if (shape)
        (void)write_body_stl(*shape, design.dir / fmt::format("jeden_{}.stl", i));
    }
    single_s += std::chrono::duration<double>(Clock::now() - t0).count();
    (void)doc::doc_set_param_expr(d, "a", "40 mm");
    doc::doc_wait_recompute(d);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["export_ms"] = 1e3 * export_s / n;
  state.counters["restore_wait_ms"] = 1e3 * restore_s / n;
  state.counters["single_ms"] = 1e3 * single_s / n;
  state.counters["ratio"] = export_s / single_s;
  state.SetLabel(app.status ? app.status->text : "");
}
BENCHMARK(BM_ExportAgainstRecomputeAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TableFrame50x10(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto started = started_app(driver);
  App& app = *started;
  doc::Document& d = *app.real_document();
  for (int j = 0; j < 10; ++j)
    (void)doc::doc_add_param(
        d, doc::UserParam{fmt::format("p{}", j), doc::Unit::mm, fmt::format("{}", j + 1), ""});
  doc::doc_wait_recompute(d);
  run_command(app, "variants");
  auto* tool = dynamic_cast<tools::stl::VariantsTool*>(app.tool_session->tool.get());
  while (tool->table.rows.size() < 50)
    tool->table.rows.push_back(tool->table.rows.back());
  for (int i = 0; i < 5; ++i)
    driver.frame(app);
  for (auto _ : state) {
    driver.frame(app);
    driver.advance(1.0 / 60.0);
  }
  state.SetLabel(fmt::format("{} rows × {} columns", tool->table.rows.size(), tool->table.params.size()));
}
BENCHMARK(BM_TableFrame50x10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same frames without the tool: what the table adds to a frame.
void BM_FrameWithoutTool(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto started = started_app(driver);
  App& app = *started;
  for (int i = 0; i < 5; ++i)
    driver.frame(app);
  for (auto _ : state) {
    driver.frame(app);
    driver.advance(1.0 / 60.0);
  }
}
BENCHMARK(BM_FrameWithoutTool)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
