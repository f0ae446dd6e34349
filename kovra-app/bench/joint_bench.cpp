// The joint tool's animation: a bar on a plate turned by a revolute joint for 3 s of input-clock
// time at 60 frames a second. Counts the previews pushed (at most 60, each at least 0.05 s after
// the last) and reports the mean time of one preview with its recompute.

#include <chrono>
#include <limits>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/joint.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using Clock = std::chrono::steady_clock;

doc::StepKind box(double lx, double ly, double lz, double y) {
  doc::Primitive p;
  p.shape = doc::PrimBox{fmt::format("{} mm", lx), fmt::format("{} mm", ly), fmt::format("{} mm", lz)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {"0 mm", fmt::format("{} mm", y), "0 mm"};
  p.operation = doc::Operation::new_body;
  return p;
}

void BM_JointAnimationThreeSeconds(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  // No frames: every recompute runs inside the call that starts it, so none is ever running when
  // the next frame comes and the figure is the full cost of a preview.
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  const doc::StepId plate = doc_add_step(*app, "Deska", box(40, 40, 5, 0)).value_or(0);
  const doc::StepId bar = doc_add_step(*app, "Rameno", box(30, 6, 4, 60)).value_or(0);
  doc::Document& d = *app->real_document();
  const doc::CompId base = *doc::doc_add_component(d, "Základ", std::nullopt);
  const doc::CompId arm = *doc::doc_add_component(d, "Rameno", std::nullopt);
  (void)doc::doc_set_body_component(d, {plate, 0}, base);
  (void)doc::doc_set_body_component(d, {bar, 0}, arm);
  doc::doc_wait_recompute(d);
  refresh_doc_caches(*app);
  e::joint_command(*app);
  auto& tool = dynamic_cast<e::JointTool&>(*app->tool_session->tool);
  tool.motion = tool.rows.kind = doc::JointMotion::revolute;
  e::joint_sync_motion_rows(tool.rows);
  auto& inputs = app->tool_session->inputs;
  inputs[0].picks = {doc_face_by_normal(*app, bar, 0, {0, 0, -1}, true, 0)};
  inputs[1].picks = {doc_face_by_normal(*app, plate, 0, {0, 0, 1}, true, 5)};

  double previews = 0, seconds = 0, min_gap = std::numeric_limits<double>::infinity();
  std::int64_t runs = 0;
  for (auto _ : state) {
    tool.animating = false;
    double last = -1.0;
    for (int frame = 0; frame <= 180; ++frame) {
      const double now = frame / 60.0;
      const double before = tool.last_frame_time;
      const bool was = tool.animating;
      const auto start = Clock::now();
      tool.animation_frame(*app, inputs, true, now);
      if (!was || tool.last_frame_time != before) {
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++previews;
        if (last >= 0)
          min_gap = std::min(min_gap, now - last);
        last = now;
      }
    }
    ++runs;
  }
  if (!d.preview_step)
    state.SkipWithError("the joint was never previewed");
  state.counters["previews_per_3s"] = previews / static_cast<double>(runs);
  state.counters["mean_preview_ms"] = 1000.0 * seconds / previews;
  state.counters["min_gap_s"] = min_gap;
}
BENCHMARK(BM_JointAnimationThreeSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
