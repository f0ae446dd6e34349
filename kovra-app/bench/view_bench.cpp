// The 3D view's frame cost on the GPU side: a scene of a million triangles at 1600 × 900, first
// with its upload and then unchanged (which must upload nothing but the uniform block and rebuild
// no scene record), and the scene assembly of an idle frame alone. Runs in a hidden window with
// an OpenGL 3.3 core context: under `xvfb-run` with LIBGL_ALWAYS_SOFTWARE=1 it measures Mesa's
// software renderer.

#include <cmath>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/view/gpu.hpp"
#include "kovra-app/src/view/scene.hpp"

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

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
