// The insert drawing tool on a large drawing (about 5 MB of SVG, 100,000 path segments): the
// build of one frame after the first, and the build of a frame whose placement changed, which
// places every curve and converts the placed curves into sketch data. The goal is under 16 ms,
// one frame. And the insert mesh tool on a sphere of about 1,000,000 triangles (50 MB of binary
// STL): from the file dialog's "OK" (the file read, checked and stored, the tool opened) through
// the commit to the body in the view's list; the goal is under 1 s. Then an SVG of 100,000 cubic
// curves (about 3 MB) through the insert tool's whole path: read, tool open, preview, commit,
// recompute and the first frame after it, timed with the process's peak resident size over what
// it held before (goal: 2 s and 600 MB) and the longest of its frames; and the frame that follows a typed
// "Posun X" on a drawing of 10,000 curves (goal: under 16 ms).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/memory.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-sketch/bench/large_svg.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {
namespace {

// `changed`: every frame mirrors the drawing, so each build places and converts anew (the frame of
// a typed placement value); otherwise the placement stays and the build reuses the last one.
void BM_InsertDrawingBuild(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  const std::string text = kovra::sketch::bench::large_svg();
  auto drawing = kovra::sketch::svg_import(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!drawing) {
    state.SkipWithError(drawing.error().c_str());
    return;
  }
  tools::insert::InsertDrawingTool tool;
  tool.drawing = std::move(*drawing);
  tool.layers_on.assign(tool.drawing.layers.size(), true);
  const auto inputs = tools::insert::insert_drawing_slots();
  // A drawing this large is converted beside the frames: the first build waits for it here, so
  // the loop times the builds that follow.
  tool.settle_build();
  if (!std::holds_alternative<ToolNewStep>(tool.build(inputs, app))) {
    state.SkipWithError("the build gave no step");
    return;
  }
  for (auto _ : state) {
    if (changed) {
      tool.flip_h = !tool.flip_h;
      tool.settle_build(); // the conversion itself, which a large drawing otherwise makes beside
    }
    auto out = tool.build(inputs, app);
    benchmark::DoNotOptimize(out);
  }
  state.counters["curves"] = static_cast<double>(tool.drawing.curves.size());
}
BENCHMARK(BM_InsertDrawingBuild)->Arg(0)->Arg(1)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

// A UV sphere of radius 50: 500 rings of 1000 segments, 998,000 triangles.
std::filesystem::path large_stl() {
  constexpr int rings = 500, segments = 1000;
  const auto at = [](int ring, int segment) {
    if (ring == 0 || ring == rings) // the poles, one point each
      return std::array<float, 3>{0.0f, 0.0f, ring == 0 ? 50.0f : -50.0f};
    const double theta = std::numbers::pi * ring / rings, phi = 2.0 * std::numbers::pi * segment / segments;
    return std::array<float, 3>{static_cast<float>(50.0 * std::sin(theta) * std::cos(phi)),
                                static_cast<float>(50.0 * std::sin(theta) * std::sin(phi)),
                                static_cast<float>(50.0 * std::cos(theta))};
  };
  std::vector<mesh::StlTriangle> triangles;
  const auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    triangles.push_back({0, 0, 0, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int s1 = (s + 1) % segments;
      if (r > 0)
        add(at(r, s), at(r, s1), at(r + 1, s));
      if (r + 1 < rings)
        add(at(r, s1), at(r + 1, s1), at(r + 1, s));
    }
  const auto path = std::filesystem::temp_directory_path() / "kovra_insert_bench_sphere.stl";
  const std::string bytes = mesh::stl_binary_bytes(triangles);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// range(0) == 1: the step's stored form made beside the recompute by the document's packer; 0:
// before its reply, as before there was one.
void BM_InsertMeshFromOk(benchmark::State& state) {
  const bool beside = state.range(0) != 0;
  state.SetLabel(beside ? "form made beside" : "form made before the reply");
  const auto path = large_stl();
  std::size_t bodies = 0;
  double command_seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::FakeFrameDriver driver;
    auto ctx = driver.creation_context();
    auto app = std::make_unique<App>(ctx, StartupArgs{});
    for (int i = 0; i < 100 && !app->startup_finished(); ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
    if (doc::Document* d = app->real_document(); d && !beside)
      d->packer.reset();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools::insert::insert_mesh_start(*app, path);
    command_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!app->tool_session) {
      state.SkipWithError("the tool did not open");
      break;
    }
    end_tool_session(*app, true);
    // The committed step's recompute, then the view's lists built from its result.
    if (doc::Document* d = app->real_document())
      doc::doc_wait_recompute(*d);
    refresh_doc_caches(*app);
    if (app->caches.bodies->empty()) {
      state.SkipWithError(app->status ? app->status->text.c_str() : "no body");
      break;
    }
    state.PauseTiming();
    bodies = app->caches.bodies->size();
    app.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["bodies"] = static_cast<double>(bodies);
  // The command's share: reading, checking and storing the file and opening the tool.
  state.counters["command_ms"] =
      benchmark::Counter(command_seconds * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InsertMeshFromOk)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"beside"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Paths of ten cubic curves, each turning back a quarter turn at its end, so that every curve is a
// polyline (and a spline of the sketch) of its own whose ends the next one shares.
std::filesystem::path curves_svg(int curves, const std::string& name) {
  std::string s =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000mm" height="2000mm" viewBox="0 0 2000 2000">)";
  for (int i = 0; i < curves; i += 10) {
    const double x = (i / 10 % 100) * 20.0, y = (i / 1000) * 20.0;
    s += fmt::format(R"(<path d="M{} {})", x, y);
    for (int k = 0; k < 10 && i + k < curves; ++k)
      s += fmt::format(" c0.4 -0.4 1.2 -0.4 1.6 0");
    s += "\"/>";
  }
  s += "</svg>";
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << s;
  return path;
}

double status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field))
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
  return 0.0;
}

std::unique_ptr<App> started_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app->startup_finished(); ++i) {
    driver.frame(*app);
    driver.advance(1.0 / 60.0);
  }
  return app;
}

// Frames until a frame has taken the recompute's result and the view has built the scene that
// shows it. The frames poll the recompute as the program does: a wait outside them would take the
// result itself, and no frame would then list the new sketch's curves or build their scene. The
// longest frame goes into `longest` (seconds).
void settle(platform::FakeFrameDriver& driver, App& app, double& longest) {
  for (int i = 0; i < 3; ++i) {
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      driver.frame(app);
      longest =
          std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      driver.advance(1.0 / 60.0);
      if (!app.recompute_running() && !scene_building(app.scene))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void BM_InsertSvgWholePath(benchmark::State& state) {
  const auto curves = static_cast<int>(state.range(0));
  const auto path = curves_svg(curves, fmt::format("kovra_insert_bench_{}_curves.svg", curves));
  double peak = 0.0, megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  double longest_frame = 0.0;
  std::size_t entities = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::FakeFrameDriver driver;
    auto app = started_app(driver);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS:");
    state.ResumeTiming();
    tools::insert::insert_drawing_start(*app, false, path);
    if (!app->tool_session) {
      state.SkipWithError(app->status ? app->status->text.c_str() : "the tool did not open");
      break;
    }
    settle(driver, *app, longest_frame); // the preview
    driver.press(platform::Key::Enter);
    driver.frame(*app);
    settle(driver, *app, longest_frame); // the commit's recompute and the first frame after it
    state.PauseTiming();
    peak = std::max(peak, status_bytes("VmHWM:") - before);
    doc::Document* d = app->real_document();
    if (!d || d->recipe.steps.size() != 1 || app->tool_session) {
      state.SkipWithError("no step was committed");
      break;
    }
    if (const auto* sketch = std::get_if<doc::Sketch>(&d->recipe.steps[0].kind)) {
      if (const auto given = sketch->data.reading<kovra::sketch::SketchData>())
        entities = given->entities.size(); // its tree is not made for the count
      else
        entities = sketch->data.value().is_object() && sketch->data.value().contains("entities")
                       ? sketch->data.value()["entities"].size()
                       : 0;
    }
    app.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["curves"] = curves;
  state.counters["file_mb"] = megabytes;
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["peak_mb"] = peak / 1e6;
  // The longest of the frames that waited for the preview and the commit: the frame that takes the
  // recompute's result lists the sketch's curves for the view.
  state.counters["longest_frame_ms"] = longest_frame * 1000.0;
}
BENCHMARK(BM_InsertSvgWholePath)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The frame after "Posun X" was typed anew, and (the counter "follow_ms") the longest of the
// frames after it until the preview shows the new placement: the conversion's hand-over to the
// document and the frame that takes the preview's recompute.
void BM_InsertPreviewFrame(benchmark::State& state) {
  const auto curves = static_cast<int>(state.range(0));
  const auto path = curves_svg(curves, fmt::format("kovra_insert_bench_preview_{}.svg", curves));
  platform::FakeFrameDriver driver;
  auto app = started_app(driver);
  tools::insert::insert_drawing_start(*app, false, path);
  std::filesystem::remove(path);
  auto* tool = app->tool_session
                   ? dynamic_cast<tools::insert::InsertDrawingTool*>(app->tool_session->tool.get())
                   : nullptr;
  if (!tool) {
    state.SkipWithError("the tool did not open");
    return;
  }
  const auto timed_frame = [&] {
    const auto start = std::chrono::steady_clock::now();
    driver.frame(*app);
    driver.advance(1.0 / 60.0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Frames until the tool's outcome is the one handed over and no recompute runs; the longest.
  // The conversion is waited for outside the frames: it runs on a worker.
  const auto follow = [&] {
    if (app->tool_session) {
      app->tool_session->tool->settle_build();
      (void)app->tool_session->tool->build(app->tool_session->inputs, *app);
    }
    double longest = 0.0;
    for (int i = 0; i < 100'000; ++i) {
      longest = std::max(longest, timed_frame());
      const ToolSession* session = app->tool_session ? &*app->tool_session : nullptr;
      if (!session || (!app->recompute_running() && session->last_outcome &&
                       session->tool->build(session->inputs, *app) == *session->last_outcome))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::max(longest, timed_frame());
  };
  (void)follow();
  int shift = 0;
  double follow_seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    tool->offset_x.text = fmt::format("{} mm", ++shift % 50);
    state.ResumeTiming();
    driver.frame(*app);
    driver.advance(1.0 / 60.0);
    state.PauseTiming();
    follow_seconds = std::max(follow_seconds, follow());
    state.ResumeTiming();
  }
  state.counters["curves"] = curves;
  state.counters["follow_ms"] = follow_seconds * 1000.0;
}
BENCHMARK(BM_InsertPreviewFrame)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace kovra::app

int main(int argc, char** argv) {
  // As the program starts, so that time and peak are those of the program's allocator.
  kovra::app::platform::return_large_blocks_promptly();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
