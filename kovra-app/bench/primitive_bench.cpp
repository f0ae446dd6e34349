// The primitive tool's costs: the box tool's handles and panel rows per frame while it stands at
// the clicked point of a face (the goal is 0.5 ms together), and the `pole` demo model from the
// call that builds it until a frame shows its body.

#include <chrono>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/create_demo.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Clock = std::chrono::steady_clock;

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

void BM_BoxHandlesAndRowsOnAClickedFace(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  m::create_demo(*app, 5); // a 40 × 25 × 10 box and its thickened top
  // The demo's first step is the box; its id is needed to find the face picked below.
  const doc::StepId box = app->real_document()->recipe.steps.at(0).id;
  end_tool_session(*app, false);
  const SelectionItem top = doc_face_by_normal(*app, box, 0, {0, 0, 1}, true, 10);
  auto slots = m::primitive_slots();
  // The pick is placed in the plane slot before the tool starts, standing in for a click on the
  // face.
  slots[m::kPrimPlaneSlot].picks = {top};
  start_tool(*app, std::make_unique<m::PrimitiveTool>(m::PrimKind::box), std::move(slots));
  // A reference into the App, so the tool session must stay open for as long as the panel runs.
  ToolSession& session = *app->tool_session;
  // The clicked point is the face frame's origin moved 5 along x, so an origin at x 20 gives a
  // click at x 25. Without the body or its face geometry, last_click stays as it was.
  if (const doc::BodyEntry* entry = doc_body_by_id(*app, top.id))
    if (const auto frame = eval::body_face_geometry(entry->body, top.index))
      app->last_click =
          PickHit{top, Vec3f{static_cast<float>(frame->origin[0] + 5), static_cast<float>(frame->origin[1]),
                             static_cast<float>(frame->origin[2])}};

  double seconds = 0.0;
  std::size_t handles = 0;
  // The driver runs this small panel and not the App, so the App's own frame adds nothing to the
  // time.
  test::LambdaApplication panel([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // ImGui returns false for a table that is clipped away; EndTable may be called only after
    // true.
    if (ImGui::BeginTable("cmd_grid", 2)) {
      // One clock reading spans the rows, the handles and the info of each handle, because the
      // goal is for their sum.
      const auto start = Clock::now();
      ToolPanel p{&driver.fonts(), session.inputs};
      session.tool->options_ui(p, *app);
      const auto h = session.tool->handles(session.inputs, *app);
      for (std::size_t i = 0; i < h.size(); ++i)
        benchmark::DoNotOptimize(session.tool->handle_info(i));
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      handles = h.size();
      ImGui::EndTable();
    }
    ImGui::End();
  });
  // One untimed frame takes the first-use costs out of the loop.
  driver.frame(panel);
  for (auto _ : state) {
    driver.frame(panel);
    state.SetIterationTime(seconds);
  }
  state.counters["handles"] = static_cast<double>(handles);
}
BENCHMARK(BM_BoxHandlesAndRowsOnAClickedFace)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PoleDemoToItsFirstFrame(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  // The App finishes starting up before the clock runs; the cap of 100 frames keeps a startup that
  // never finishes from hanging the benchmark.
  for (int i = 0; i < 100 && !app->startup_finished(); ++i)
    driver.frame(*app);
  for (auto _ : state) {
    // Read before create_demo, so that any work done inside the call counts too.
    const auto start = Clock::now();
    m::create_demo(*app, 3);
    int frames = 0;
    // At least one frame runs even if the bodies are ready when the call returns. The loop ends
    // once the body cache holds something, or after 100 frames.
    do {
      driver.frame(*app);
      ++frames;
    } while (frames < 100 && (!app->caches.bodies || app->caches.bodies->empty()));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Overwritten by each iteration, so the report shows the frame count of the last one.
    state.counters["frames"] = frames;
  }
}
// A fixed count, so the library does not pick one itself by repeating the run.
BENCHMARK(BM_PoleDemoToItsFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
