// A large STL through "Otevřít" and through "Vložit síť (STL, 3MF)", in the App without a window
// (the fake frame driver, so no GPU upload): the command's own call on the UI thread, then the
// frames that follow with the pointer over the middle of the view, each timed. Reported: the
// longest frame after the command and the longest from the body's arrival on (the frames after
// the recompute's result was taken in; the goal is 50 ms), the frames drawn while the file was
// read and when the read ended, how long confirming the insert tool took (the step's commit
// with the document's own wait for its recompute), when the first frame had the body shaded in
// its scene (file to first shaded frame, the goal 1 s per million triangles), when the hover first
// found a face of it, and the process's peak memory beside the indexed mesh's own arrays (the
// solid's positions and triangles) and beside the program's base (the peak after the start-up
// frames; run a 2 000-triangle file for the base of the program with a body), and apart the peak
// while the file was read and the one from the read's end on. The edit variant then changes the
// step's unit and reports how long the edited body took to arrive and the peak meanwhile.
//
// Each run takes a sphere of about `triangles` (the benchmark's first argument) written to the
// temporary folder and deleted after. Run one size per process for its peak memory:
//   kovra_app_mesh_arrival_bench --benchmark_filter='StlOpen/1000000/'
// The program itself (with the GPU upload) is timed by mesh_arrival_window.sh beside this file;
// `--write-stl=N:path` writes the sphere of N triangles for it and exits (`--write-noisy-stl=N:path`
// the sphere with noise).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/memory.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/step_packer.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

using Clock = std::chrono::steady_clock;

// A UV sphere of radius 50 of about n triangles (rings × 2·rings segments, one triangle a quad at
// the poles), written as binary STL. With `noisy` each vertex is moved along its radius by up to
// 1.5 % of an edge (the same for every triangle that meets it, so the faces stay smooth), so that
// its numbers look as random as a scan's and its cache entry deflates as one does.
void write_sphere_stl(std::size_t n, const std::filesystem::path& path, bool noisy = false) {
  const int rings = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(n) / 4.0))));
  const int segments = 2 * rings;
  const auto at = [&](int ring, int segment) {
    if (ring == 0 || ring == rings)
      return std::array<float, 3>{0.0f, 0.0f, ring == 0 ? 50.0f : -50.0f};
    const double theta = std::numbers::pi * ring / rings, phi = 2.0 * std::numbers::pi * segment / segments;
    double radius = 50.0;
    if (noisy) {
      std::uint64_t h =
          (static_cast<std::uint64_t>(ring) << 32) ^ static_cast<std::uint64_t>(segment % segments);
      h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
      h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
      h ^= h >> 33;
      const double edge = std::numbers::pi * 50.0 / rings;
      radius += 0.015 * edge * (static_cast<double>(h >> 11) / 9007199254740992.0 * 2.0 - 1.0);
    }
    return std::array<float, 3>{static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                                static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                static_cast<float>(radius * std::cos(theta))};
  };
  std::uint32_t count = 0;
  for (int r = 0; r < rings; ++r)
    count += (r > 0 ? segments : 0) + (r + 1 < rings ? segments : 0);
  std::ofstream out(path, std::ios::binary);
  char header[80] = {};
  out.write(header, 80);
  out.write(reinterpret_cast<const char*>(&count), 4);
  std::vector<char> record(50, 0);
  const auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    std::memcpy(record.data() + 12, a.data(), 12);
    std::memcpy(record.data() + 24, b.data(), 12);
    std::memcpy(record.data() + 36, c.data(), 12);
    out.write(record.data(), 50);
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int s1 = (s + 1) % segments;
      if (r > 0)
        add(at(r, s), at(r, s1), at(r + 1, s));
      if (r + 1 < rings)
        add(at(r, s1), at(r + 1, s1), at(r + 1, s));
    }
}

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS").
double status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::stod(line.substr(n + 1));
  return 0.0;
}
// Starts the peak (VmHWM) anew at the present size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t scene_vertices(const App& app) {
  std::size_t n = 0;
  for (const auto& list : app.scene.scene->opaque)
    n += list.size();
  for (const auto& list : app.scene.scene->indexed)
    n += list.corners.size();
  return n;
}

// Frames until the body drawn is the sphere made ten times larger (its first vertex is a pole, 50
// mm from the middle); false when it never is within 300 s.
bool frames_until_scaled(App& app, platform::FakeFrameDriver& driver) {
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < 300.0) {
    driver.advance(1.0 / 60.0);
    driver.frame(app);
    if (!app.recompute_running() && !app.caches.bodies->empty() &&
        !app.caches.bodies->front().positions.empty() &&
        std::ranges::any_of(app.caches.bodies->front().positions.front(),
                            [](float c) { return std::abs(c) > 100.0f; }))
      return true;
    std::this_thread::yield();
  }
  return false;
}

void stl_arrival(benchmark::State& state, bool insert, bool noisy = false, bool edit = false) {
  const auto triangles = static_cast<std::size_t>(state.range(0));
  // Named by the process too: runs side by side must not delete each other's file.
  const auto path =
      std::filesystem::temp_directory_path() /
      ("kovra_mesh_arrival_" + std::to_string(::getpid()) + "_" + std::to_string(triangles) + ".stl");
  write_sphere_stl(triangles, path, noisy);
  double call_ms = 0, max_frame_ms = 0, max_arrival_ms = 0, commit_ms = 0, read_s = 0, shaded_s = 0,
         picked_s = 0, packed_s = 0, peak_mb = 0, base_mb = 0, mesh_mb = 0, read_peak_mb = 0,
         after_read_mb = 0, installed_s = 0, recompute_peak_mb = 0, edit_s = 0, edit_peak_mb = 0;
  std::size_t frames = 0, read_frames = 0;
  for (auto _ : state) {
    platform::FakeFrameDriver driver;
    auto ctx = driver.creation_context();
    auto app = std::make_unique<App>(ctx, StartupArgs{});
    for (int i = 0; i < 100 && !app->startup_finished(); ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
    driver.move_pointer(app->viewport.min_x + 0.5f * (app->viewport.max_x - app->viewport.min_x),
                        app->viewport.min_y + 0.5f * (app->viewport.max_y - app->viewport.min_y));
    driver.frame(*app);
    reset_peak();
    base_mb = status_kb("VmRSS") / 1024.0;
    const auto start = Clock::now();
    // The commands as the user runs them: the file is read on a thread of its own while the frames
    // go on; the inserted mesh's tool is confirmed as soon as it opens.
    if (insert)
      tools::insert::insert_mesh_start_background(*app, path);
    else
      open_in_tab_background(*app, path);
    call_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    max_frame_ms = max_arrival_ms = commit_ms = read_s = 0;
    shaded_s = picked_s = installed_s = recompute_peak_mb = 0;
    frames = read_frames = 0;
    bool committed = !insert;
    const std::size_t want = 3 * (triangles * 9 / 10);
    while (std::chrono::duration<double>(Clock::now() - start).count() < 300.0) {
      driver.advance(1.0 / 60.0);
      const bool reading = file_read_running(*app);
      const auto before = Clock::now();
      driver.frame(*app);
      auto after = Clock::now();
      ++frames;
      read_frames += reading ? 1 : 0;
      const double frame_ms = std::chrono::duration<double, std::milli>(after - before).count();
      max_frame_ms = std::max(max_frame_ms, frame_ms);
      if (reading && !file_read_running(*app)) {
        read_s = std::chrono::duration<double>(after - start).count();
        // The peak up to here is the read's; from here on the body's, from its solid to its scene.
        read_peak_mb = status_kb("VmHWM") / 1024.0;
        reset_peak();
      }
      // The frames from the one that takes the finished recompute in: the body's arrival.
      if (const doc::Document* d = app->real_document();
          d && !d->bodies.empty() && !app->recompute_running()) {
        max_arrival_ms = std::max(max_arrival_ms, frame_ms);
        // The peak up to the frame that installs the body is the recompute's (the body's solid,
        // faces, edges and display); from here on the scene's, the pick index's and the packing's.
        if (installed_s == 0) {
          installed_s = std::chrono::duration<double>(after - start).count();
          recompute_peak_mb = status_kb("VmHWM") / 1024.0;
          reset_peak();
        }
      }
      if (!committed && app->tool_session) {
        end_tool_session(*app, true);
        committed = true;
        commit_ms = std::chrono::duration<double, std::milli>(Clock::now() - after).count();
        after = Clock::now();
      }
      const double since = std::chrono::duration<double>(after - start).count();
      if (shaded_s == 0 && scene_vertices(*app) >= want)
        shaded_s = since;
      if (picked_s == 0 && app->hover.kind == kSelectionFace)
        picked_s = since;
      if (shaded_s > 0 && picked_s > 0)
        break;
      std::this_thread::yield();
    }
    // The body's cache entry is packed beside the frames: its peak counts too.
    if (const doc::Document* d = app->real_document(); d && d->packer) {
      d->packer->wait_idle();
      packed_s = std::chrono::duration<double>(Clock::now() - start).count();
    }
    after_read_mb = status_kb("VmHWM") / 1024.0;
    peak_mb = std::max({read_peak_mb, recompute_peak_mb, after_read_mb});
    if (const doc::Document* d = app->real_document(); d && !d->bodies.empty()) {
      const auto& body = app->caches.bodies->front();
      // The solid's own arrays: double positions and 32-bit triangles.
      mesh_mb = (static_cast<double>(body.positions.size()) * 24.0 +
                 static_cast<double>(body.triangles.size()) * 4.0) /
                (1024.0 * 1024.0);
    }
    if (shaded_s == 0 || picked_s == 0)
      state.SkipWithError("the body was not shaded and picked within 300 s");
    // An edit that recomputes the step: its unit from millimetres to centimetres. The step has no
    // reading handed over now and reads its stored copy itself, beside the body still shown.
    if (doc::Document* d = app->real_document(); edit && d && !d->recipe.steps.empty()) {
      const doc::Step& step = d->recipe.steps.front();
      doc::ImportStl changed = std::get<doc::ImportStl>(step.kind);
      changed.unit = doc::Unit::cm;
      reset_peak();
      const auto edited = Clock::now();
      if (!doc::doc_replace_step_kind(*d, step.id, doc::StepKind{changed}) ||
          !frames_until_scaled(*app, driver)) {
        state.SkipWithError("the edited step's body did not arrive within 300 s");
        break;
      }
      edit_s = std::chrono::duration<double>(Clock::now() - edited).count();
      if (d->packer)
        d->packer->wait_idle();
      edit_peak_mb = status_kb("VmHWM") / 1024.0;
    }
  }
  std::filesystem::remove(path);
  state.counters["command_ms"] = call_ms;
  state.counters["max_frame_ms"] = max_frame_ms;
  state.counters["max_arrival_frame_ms"] = max_arrival_ms;
  state.counters["commit_ms"] = commit_ms;
  state.counters["read_s"] = read_s;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["read_frames"] = static_cast<double>(read_frames);
  state.counters["shaded_s"] = shaded_s;
  state.counters["picked_s"] = picked_s;
  state.counters["packed_s"] = packed_s;
  state.counters["base_MB"] = base_mb;
  state.counters["peak_MB"] = peak_mb;
  state.counters["read_peak_MB"] = read_peak_mb;
  state.counters["recompute_peak_MB"] = recompute_peak_mb;
  state.counters["installed_s"] = installed_s;
  state.counters["installed_peak_MB"] = after_read_mb;
  state.counters["mesh_MB"] = mesh_mb;
  state.counters["above_base_per_mesh"] = mesh_mb > 0 ? (peak_mb - base_mb) / mesh_mb : 0.0;
  if (edit) {
    state.counters["edit_s"] = edit_s;
    state.counters["edit_peak_MB"] = edit_peak_mb;
  }
}

void BM_StlOpen(benchmark::State& state) {
  stl_arrival(state, false);
}
void BM_StlInsert(benchmark::State& state) {
  stl_arrival(state, true);
}
BENCHMARK(BM_StlOpen)
    ->Arg(2'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StlInsert)
    ->Arg(2'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The sphere with noise: a cache entry that deflates as a scan's does.
void BM_StlOpenNoisy(benchmark::State& state) {
  stl_arrival(state, false, true);
}
void BM_StlInsertNoisy(benchmark::State& state) {
  stl_arrival(state, true, true);
}
// Opened, then its step's unit changed: the step reads its stored copy again.
void BM_StlOpenThenEdit(benchmark::State& state) {
  stl_arrival(state, false, false, true);
}
BENCHMARK(BM_StlOpenThenEdit)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StlOpenNoisy)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StlInsertNoisy)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kovra::app

int main(int argc, char** argv) {
  // As the program starts, so that the peak is the one the program reaches.
  kovra::app::platform::return_large_blocks_promptly();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--write-stl=") || a.starts_with("--write-noisy-stl=")) {
      const bool noisy = a.starts_with("--write-noisy-stl=");
      const std::string sphere_arg = a.substr(a.find('=') + 1);
      const auto colon = sphere_arg.find(':');
      if (colon == std::string::npos)
        return 2;
      kovra::app::write_sphere_stl(std::stoull(sphere_arg.substr(0, colon)), sphere_arg.substr(colon + 1),
                                   noisy);
      return 0;
    }
  }
  // A data folder of its own: a recovery file another run left in the user's folder would open
  // the recovery prompt over the view, and the hover would never reach the body.
  const auto data =
      std::filesystem::temp_directory_path() / ("kovra_mesh_arrival_data_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", data.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  return 0;
}
