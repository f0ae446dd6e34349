// The 3D view's frame cost on the GPU side: a scene of a million triangles at 1600 × 900, first
// with its upload and then unchanged (which must upload nothing but the uniform block and rebuild
// no scene record), and the scene assembly of an idle frame alone. Picking over the same scene:
// the pick under the cursor over a face, on an edge and over empty space, the selection rectangle
// over half of it and the hierarchies' build, and the snap points of a face of 20 000 triangles.
// Then the overlay rebuilt for a new hovered face of that scene, and a whole frame of the App
// without a window with a hovered face and a tool's handles, click points and floating fields,
// and last the whole rendered window after a scripted run with that scene added.
// Runs in a hidden window with an OpenGL 3.3 core context: under `xvfb-run` with
// LIBGL_ALWAYS_SOFTWARE=1 it measures Mesa's software renderer.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/window.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-eval/src/lib/mass.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/shape.hpp"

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

// Picking ------------------------------------------------------------------------------------

// The sheet with a face per band of 64 cells and its four borders as edges of 200 points each.
BodyView pick_sheet(int n, bool flat) {
  BodyView b = sheet(n);
  if (flat) {
    std::vector<Vec3f> positions(b.positions.begin(), b.positions.end());
    for (Vec3f& p : positions)
      p[2] = 0.0f;
    b.positions = std::move(positions);
  }
  for (std::size_t t = 0; t < b.face_ids.size(); ++t)
    b.face_ids.set(t, static_cast<std::uint32_t>((t / 2) % static_cast<std::size_t>(n) / 64));
  const auto at = [&](int i, int j) { return b.positions[static_cast<std::size_t>(j * (n + 1) + i)]; };
  for (int side = 0; side < 4; ++side) {
    Polyline line;
    for (int k = 0; k <= 200; ++k) {
      const int u = k * n / 200;
      line.push_back(side == 0 ? at(u, 0) : side == 1 ? at(n, u) : side == 2 ? at(n - u, n) : at(0, n - u));
    }
    b.edges.push_back(std::move(line));
    b.edge_ids.push_back(static_cast<std::uint32_t>(side));
  }
  return b;
}

struct PickScene {
  std::vector<BodyView> bodies{pick_sheet(kCells, false)};
  DocViewCache cache = doc_view_cache_new(bodies, nullptr);
  BodyPickIndex index{bodies[0], &cache.bodies[0].vertices.list()};
  OrbitCamera camera = inputs(bodies).camera;
  ViewportRect rect{0, 0, 1600, 900};
  SectionView section;
  std::vector<const BodyView*> visible{&bodies[0]};
  std::vector<const BodyPickIndex*> indexes{&index};

  PickQuery query(ScreenPoint at) const {
    PickQuery q;
    q.at.matrices = viewport_camera_matrices(camera, rect);
    q.at.ray = viewport_ray(camera, rect, at[0], at[1]);
    q.at.cursor = at;
    q.at.cache = &cache;
    q.at.section = &section;
    q.bodies = visible;
    q.index = indexes;
    q.eye = camera_eye(camera);
    q.accept = {true, true, true, false, true, true, true, false};
    return q;
  }
  ScreenPoint screen(const Vec3f& p) const {
    return project_to_screen(viewport_camera_matrices(camera, rect), p).value_or(ScreenPoint{});
  }
};

PickScene& pick_scene() {
  static PickScene s;
  return s;
}

// Arg 0: over a face (the sheet's centre); 1: on its near border edge; 2: empty space.
void BM_PickUnderCursor(benchmark::State& state) {
  const PickScene& s = pick_scene();
  const int where = static_cast<int>(state.range(0));
  const ScreenPoint at = where == 0   ? s.screen({0, 0, 0})
                         : where == 1 ? s.screen({0, -50, 0})
                                      : ScreenPoint{40, 40};
  const PickQuery q = s.query(at);
  const PickHit expected = pick_under_cursor(q);
  const std::uint8_t want = where == 0 ? kSelectionFace : where == 1 ? kSelectionEdge : kSelectionNone;
  if (expected.item.kind != want) {
    state.SkipWithError("the cursor is not over what the case names");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(pick_under_cursor(q));
  state.counters["triangles"] = static_cast<double>(s.bodies[0].triangles.size() / 3);
}
BENCHMARK(BM_PickUnderCursor)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("face_edge_empty")
    ->Unit(benchmark::kMillisecond);

// Window and crossing rectangles over the left half of the sheet.
void BM_PickRectangleHalf(benchmark::State& state) {
  const PickScene& s = pick_scene();
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const Vec3f& p : {Vec3f{-50, -50, 0}, Vec3f{0, -50, 0}, Vec3f{-50, 50, 0}, Vec3f{0, 50, 0}}) {
    const ScreenPoint q = s.screen(p);
    min_x = std::min(min_x, q[0]);
    max_x = std::max(max_x, q[0]);
    min_y = std::min(min_y, q[1]);
    max_y = std::max(max_y, q[1]);
  }
  const ScreenRect rect{min_x, min_y, max_x, max_y};
  const PickQuery q = s.query({0, 0});
  const bool crossing = state.range(0) == 1;
  std::size_t caught = 0;
  for (auto _ : state)
    caught = pick_rectangle(q, rect, crossing).size();
  state.counters["items"] = static_cast<double>(caught);
}
BENCHMARK(BM_PickRectangleHalf)->Arg(0)->Arg(1)->ArgName("crossing")->Unit(benchmark::kMillisecond);

// The hierarchies of a million-triangle body, made once per refreshed body list, on one thread
// and on several.
void BM_PickIndexBuild(benchmark::State& state) {
  const PickScene& s = pick_scene();
  const auto threads = static_cast<std::size_t>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(BodyPickIndex(s.bodies[0], nullptr, {}, threads));
}
BENCHMARK(BM_PickIndexBuild)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The snap points of a flat face of 20 000 triangles (100 × 100 cells) with its four borders.
void BM_SnapSearch(benchmark::State& state) {
  BodyView b = pick_sheet(100, true);
  b.face_ids = std::vector<std::uint32_t>(b.face_ids.size(), 0);
  const std::vector<BodyView> one{b};
  const DocViewCache cache = doc_view_cache_new(one, nullptr);
  std::size_t found = 0;
  for (auto _ : state)
    found = snap_search(b, 0, cache).size();
  state.counters["triangles"] = static_cast<double>(b.triangles.size() / 3);
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_SnapSearch)->Unit(benchmark::kMillisecond);

// The sheet cut into 100 faces of ten thousand triangles each, row band by row band.
BodyView banded_sheet() {
  BodyView b = sheet(kCells);
  for (std::size_t t = 0; t < b.face_ids.size(); ++t)
    b.face_ids.set(t, static_cast<std::uint32_t>(t * 100 / b.face_ids.size()));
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

// The inspection marks of a frame with three enabled centre-of-mass analyses over 100 exact boxes
// (all bodies, the first half, the second half), every body's mass properties already cached:
// what the marks cost in each frame while the analyses are shown.
void BM_InspectionMarksThreeComAnalyses(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  doc::Document& d = *app.real_document();
  std::vector<doc::BodyId> bodies;
  for (int i = 0; i < 100; ++i)
    bodies.push_back(
        {doc::doc_insert_new_step(d, fmt::format("Kvádr{}", i),
                                  test::box_step(8, 6, 4, {10.0 * (i % 10), 10.0 * (i / 10), 0})),
         0});
  test::wait_and_refresh(app);
  const std::vector<doc::BodyId> first(bodies.begin(), bodies.begin() + 50),
      second(bodies.begin() + 50, bodies.end());
  doc::doc_set_analyses(d, {doc::CenterOfMassAnalysis{"Vše", true, {}, 0.0},
                            doc::CenterOfMassAnalysis{"První", true, first, 0.0},
                            doc::CenterOfMassAnalysis{"Druhá", true, second, 0.0}});
  for (int i = 0; i < 3; ++i)
    driver.frame(app);
  const std::uint64_t computed = app.mass_cache.computations;
  std::size_t marks = 0;
  for (auto _ : state) {
    const Marks m = inspection_marks(app, &driver.fonts());
    marks = m.size();
    benchmark::DoNotOptimize(marks);
  }
  if (app.mass_cache.computations != computed || computed != 100)
    state.SkipWithError("the marks measured bodies again");
  state.counters["marks"] = static_cast<double>(marks);
}
BENCHMARK(BM_InspectionMarksThreeComAnalyses)->Unit(benchmark::kMicrosecond);

// The first volume and centre of a body, what a cache miss costs: a mesh sphere of a million
// triangles, and an exact plate with 99 studs on it (501 faces), triangulated anew each time.
void BM_FirstVolumeMeshMillionTriangles(benchmark::State& state) {
  constexpr int rings = 500, segments = 1001;
  std::vector<mesh::Vec3> positions{{0, 0, 10}, {0, 0, -10}};
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double theta = std::numbers::pi * r / rings, phi = 2 * std::numbers::pi * s / segments;
      positions.push_back(
          {10 * std::sin(theta) * std::cos(phi), 10 * std::sin(theta) * std::sin(phi), 10 * std::cos(theta)});
    }
  const auto ring = [&](int r, int s) {
    return static_cast<std::uint32_t>(2 + (r - 1) * segments + s % segments);
  };
  std::vector<mesh::Tri32> triangles;
  for (int s = 0; s < segments; ++s) {
    triangles.push_back({0, ring(1, s), ring(1, s + 1)});
    triangles.push_back({1, ring(rings - 1, s + 1), ring(rings - 1, s)});
    for (int r = 1; r + 1 < rings; ++r) {
      triangles.push_back({ring(r, s), ring(r + 1, s), ring(r + 1, s + 1)});
      triangles.push_back({ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
    }
  }
  const std::size_t count = triangles.size();
  auto sphere = mesh::mesh_body_from_indexed(std::move(positions), std::move(triangles));
  if (!sphere) {
    state.SkipWithError("no sphere");
    return;
  }
  doc::CBody body;
  body.geom = std::make_shared<const eval::GeomHolder>(eval::BodyGeom(std::move(*sphere)));
  double volume = 0;
  for (auto _ : state) {
    const auto p = eval::body_volume_and_centroid(body);
    volume = p ? p->volume : 0;
    benchmark::DoNotOptimize(volume);
  }
  state.counters["triangles"] = static_cast<double>(count);
  state.counters["volume"] = volume; // 4/3 π 10³ ≈ 4188.8, a little less for the facets
}
BENCHMARK(BM_FirstVolumeMeshMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstVolumeExact500Faces(benchmark::State& state) {
  const auto plate = [] {
    auto base = occt::shape_make_box(200, 200, 10);
    std::vector<occt::ShapeHandle> studs;
    for (int i = 0; i < 99; ++i) {
      auto stud = occt::shape_make_box(5, 5, 10);
      const std::array<double, 12> move{1, 0, 0, 0, 1, 0, 0, 0, 1, 10.0 + 20 * (i % 10), 10.0 + 20 * (i / 10),
                                        5};
      studs.push_back(std::move(*occt::shape_move_by_matrix(*stud, move)));
    }
    std::vector<occt::ShapeRef> tools(studs.begin(), studs.end());
    return std::move(*occt::shape_boolean_tools(*base, tools, 0, true));
  };
  std::size_t faces = 0;
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    occt::ShapeHandle shape = plate();
    faces = static_cast<std::size_t>(occt::shape_face_count(shape));
    doc::CBody body;
    body.geom =
        std::make_shared<const eval::GeomHolder>(eval::BodyGeom(eval::exact_solid_here(std::move(shape))));
    state.ResumeTiming();
    const auto p = eval::body_volume_and_centroid(body);
    volume = p ? p->volume : 0;
    benchmark::DoNotOptimize(volume);
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["volume"] = volume; // 200·200·10 + 99·5·5·5 = 412375
}
BENCHMARK(BM_FirstVolumeExact500Faces)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole rendered window, as the program paints it, after the scripted run "model-presun" (the
// demo model with the move tool open on its block): the App's update, the GUI, the 3D view
// with the million-triangle sheet added to the demo's bodies, and the buffer swap. A frame is
// the time from one update to the next with the loop asked to repaint at once; the loop paints at
// most 60 frames a second, so a frame faster than 16.7 ms shows as 16.7 ms. It opens a window of
// its own and closes the window framework after it, so it is the last benchmark of this file.
class DemoWindow final : public platform::Application {
public:
  DemoWindow(platform::CreationContext& ctx, StartupArgs args, std::vector<double>& frames)
      : app_(std::make_unique<App>(ctx, std::move(args))), frames_(frames) {}
  void update(platform::FrameContext& frame) override {
    glFinish(); // the previous frame's drawing belongs to that frame
    const auto now = std::chrono::steady_clock::now();
    if (measuring_)
      frames_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    app_->update(frame);
    frame.repaint->request_repaint();
    if (!measuring_ && app_->startup_finished() && !app_->recompute_running() && ++settled_ > 30) {
      auto bodies = std::make_shared<BodyList>(app_->caches.bodies ? *app_->caches.bodies : BodyList{});
      BodyView big = banded_sheet();
      big.id = 999 << 16;
      bodies->push_back(std::move(big));
      app_->caches.bodies = bodies;
      app_->caches.pick_bodies = bodies;
      app_->caches.scene_dirty = true;
      measuring_ = true;
      warmup_ = 3; // the upload of the sheet and the frames it settles in are not counted
    }
    if (measuring_ && warmup_ > 0 && --warmup_ == 0)
      frames_.clear();
    if (measuring_ && warmup_ == 0 && frames_.size() >= 40)
      frame.close_window();
  }
  [[nodiscard]] std::array<float, 4> clear_color() const override { return app_->clear_color(); }
  [[nodiscard]] bool persist_ui_memory() const override { return false; }

private:
  std::unique_ptr<App> app_;
  std::vector<double>& frames_;
  std::chrono::steady_clock::time_point last_{};
  bool measuring_ = false;
  int settled_ = 0, warmup_ = 0;
};

void BM_WholeWindowAfterDemoMillionTriangles(benchmark::State& state) {
  std::vector<double> frames;
  for (auto _ : state) {
    StartupArgs args;
    args.demo = DemoMode{DemoMode::Family::Model, 3};
    const auto ran =
        platform::run("KovraBench", platform::WindowOptions{}, [&](platform::CreationContext& ctx) {
          return std::make_unique<DemoWindow>(ctx, std::move(args), frames);
        });
    if (!ran || frames.empty()) {
      state.SkipWithError("no window (run under xvfb-run)");
      return;
    }
  }
  std::ranges::sort(frames);
  state.counters["frame_ms_median"] = frames[frames.size() / 2];
  state.counters["frame_ms_p90"] = frames[frames.size() * 9 / 10];
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_WholeWindowAfterDemoMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
