// The 3D view's frame cost on the GPU side: a scene of a million triangles at 1600 × 900, first
// with its upload and then unchanged (which must upload nothing but the uniform block and rebuild
// no scene record), and the scene assembly of an idle frame alone. Then the overlay rebuilt for a
// new hovered face of that scene, and a whole frame of the App without a window with a hovered
// face and a tool's handles, click points and floating fields. Runs in a hidden window with
// an OpenGL 3.3 core context: under `xvfb-run` with LIBGL_ALWAYS_SOFTWARE=1 it measures Mesa's
// software renderer.

#include <cmath>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-app/src/view/pointer.hpp"
#include "kovra-app/src/view/scene.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

// A wavy square sheet of n × n cells, two triangles each.
BodyView sheet(int n) {
  BodyView b;
  b.id = 1 << 16;
  const float size = 100.0f;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = size * (static_cast<float>(i) / n - 0.5f),
                  y = size * (static_cast<float>(j) / n - 0.5f);
      b.positions.push_back({x, y, 5.0f * std::sin(x * 0.2f) * std::cos(y * 0.2f)});
      b.normals.push_back(vnormalize(
          {-std::cos(x * 0.2f) * std::cos(y * 0.2f), std::sin(x * 0.2f) * std::sin(y * 0.2f), 1.0f}));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint32_t>(j * (n + 1) + i);
      const auto w = static_cast<std::uint32_t>(n + 1);
      b.triangles.insert(b.triangles.end(), {v, v + 1, v + w + 1, v, v + w + 1, v + w});
      b.face_ids.push_back(0);
      b.face_ids.push_back(0);
    }
  return b;
}

struct Context {
  GLFWwindow* window = nullptr;
  Context() {
    if (!glfwInit())
      return;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window = glfwCreateWindow(64, 64, "kovra bench", nullptr, nullptr);
    if (window)
      glfwMakeContextCurrent(window);
  }
  ~Context() {
    if (window)
      glfwDestroyWindow(window);
    glfwTerminate();
  }
};

Context& context() {
  static Context c;
  return c;
}

SceneInputs inputs(std::span<const BodyView> bodies) {
  SceneInputs in;
  in.bodies = bodies;
  in.overlay_bodies = bodies;
  in.camera = OrbitCamera{{0, 0, 0}, -0.9599311f, 0.4886922f, 250.0f, 0.5235988f};
  in.viewport_w = 1600;
  in.viewport_h = 900;
  return in;
}

constexpr int kCells = 708; // 2 × 708² ≈ 1.0 million triangles

void BM_ViewportFrameMillionTriangles(benchmark::State& state) {
  if (!context().window) {
    state.SkipWithError("no OpenGL 3.3 core context (run under xvfb-run)");
    return;
  }
  const std::vector<BodyView> bodies{sheet(kCells)};
  SceneState scene;
  bool dirty = true;
  auto res = create_viewport_pipelines();
  if (!res) {
    state.SkipWithError("no viewport pipelines");
    return;
  }
  const bool unchanged = state.range(0) == 1;
  if (unchanged) { // upload once before the timed frames
    viewport_prepare(res.get(), scene_frame(scene, dirty, inputs(bodies)));
    glFinish();
  }
  const GpuCounters before = viewport_gpu_counters(*res);
  const std::uint64_t builds = scene.scene_builds;
  for (auto _ : state) {
    if (!unchanged)
      dirty = true;
    const ViewportPaintCallback cb = scene_frame(scene, dirty, inputs(bodies));
    viewport_prepare(res.get(), cb);
    glFinish();
  }
  const GpuCounters& after = viewport_gpu_counters(*res);
  const double n = static_cast<double>(state.iterations());
  state.counters["triangles"] = static_cast<double>(bodies[0].triangles.size() / 3);
  state.counters["buffers_per_frame"] =
      static_cast<double>(after.buffers_created - before.buffers_created) / n;
  state.counters["vertex_MB_per_frame"] =
      static_cast<double>(after.vertex_bytes - before.vertex_bytes) / n / 1e6;
  state.counters["uniform_writes_per_frame"] =
      static_cast<double>(after.uniform_writes - before.uniform_writes) / n;
  state.counters["scene_builds_per_frame"] = static_cast<double>(scene.scene_builds - builds) / n;
}
BENCHMARK(BM_ViewportFrameMillionTriangles)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("unchanged")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The CPU side of an idle frame: two comparisons, the overlay key and the uniform values.
void BM_SceneFrameIdle(benchmark::State& state) {
  const std::vector<BodyView> bodies{sheet(kCells)};
  SceneState scene;
  bool dirty = true;
  (void)scene_frame(scene, dirty, inputs(bodies));
  const std::uint64_t builds = scene.scene_builds;
  for (auto _ : state)
    benchmark::DoNotOptimize(scene_frame(scene, dirty, inputs(bodies)));
  state.counters["scene_builds"] = static_cast<double>(scene.scene_builds - builds);
}
BENCHMARK(BM_SceneFrameIdle)->Unit(benchmark::kMicrosecond);

// The sheet cut into 100 faces of ten thousand triangles each, row band by row band.
BodyView banded_sheet() {
  BodyView b = sheet(kCells);
  for (std::size_t t = 0; t < b.face_ids.size(); ++t)
    b.face_ids[t] = static_cast<std::uint32_t>(t * 100 / b.face_ids.size());
  return b;
}

// The overlay rebuilt because the hovered face of the million-triangle body changed.
void BM_OverlayRebuildHoveredFace(benchmark::State& state) {
  const std::vector<BodyView> bodies{banded_sheet()};
  SceneState scene;
  bool dirty = true;
  SceneInputs in = inputs(bodies);
  (void)scene_frame(scene, dirty, in);
  const std::uint64_t builds = scene.overlay_builds;
  std::uint32_t face = 0;
  std::size_t vertices = 0;
  for (auto _ : state) {
    face = (face + 37) % 100;
    in.hovered = OverlayItem{0, 0, face, bodies[0].id, 0};
    const ViewportPaintCallback cb = scene_frame(scene, dirty, in);
    vertices = cb.overlay->triangles.size();
  }
  state.counters["overlay_builds_per_frame"] =
      static_cast<double>(scene.overlay_builds - builds) / static_cast<double>(state.iterations());
  state.counters["overlay_vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_OverlayRebuildHoveredFace)->Unit(benchmark::kMillisecond);

// One whole frame of the App's update without a window (bars, central panel, overlays, command
// panel): a million-triangle body with a hovered face and a tool with a linear and a rotation
// handle, two click points and two floating fields open.
void BM_WholeFrameWithToolAndHover(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  StartupArgs args;
  auto ctx = driver.creation_context();
  App app(ctx, std::move(args));
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  auto bodies = std::make_shared<const BodyList>(BodyList{banded_sheet()});
  app.caches.bodies = bodies;
  app.caches.pick_bodies = bodies;
  app.caches.scene_dirty = true;
  auto script = std::make_shared<test::MarkScript>();
  HandleInfo rotation;
  rotation.drag_kind = kHandleRotation;
  rotation.reference = {1, 0, 0};
  rotation.radius = 40.0f;
  script->handles = {{25.0, {0, 0, 0}, {0, 0, 1}}, {30.0, {0, 0, 0}, {0, 0, 1}}};
  script->infos = {HandleInfo{}, rotation};
  script->click_points = {{{60, 0, 0}, 1}, {{0, 60, 0}, 0}};
  script->fields = {ui::ValueField("Vzdálenost", "25 mm", doc::Unit::mm),
                    ui::ValueField("Úhel", "30 deg", doc::Unit::deg)};
  script->anchor = HandleAnchor{0};
  start_tool(app, std::make_unique<test::MarkTool>(script), {});
  app.hover = SelectionItem{kSelectionFace, 0, 42, bodies->front().id, 0};
  driver.move_pointer(800, 450);
  for (int i = 0; i < 3; ++i)
    driver.frame(app);
  const std::uint64_t scene_builds = app.scene.scene_builds, overlay_builds = app.scene.overlay_builds;
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(app);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scene_builds_per_frame"] = static_cast<double>(app.scene.scene_builds - scene_builds) / n;
  state.counters["overlay_builds_per_frame"] =
      static_cast<double>(app.scene.overlay_builds - overlay_builds) / n;
  // The frame ran the whole central panel with the tool's marks and its command panel.
  state.counters["view_stages"] = static_cast<double>(app.view_steps.size());
  state.counters["frame_steps"] = static_cast<double>(app.frame_steps.size());
}
BENCHMARK(BM_WholeFrameWithToolAndHover)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
