// The running tool's cost per frame and the preview hand-over on a larger design: a frame of an
// open tool whose outcome did not change is one build and one comparison; the hand-over of a
// changed outcome recomputes the document with the preview and refreshes the view caches, and
// its length decides whether the next changes wait for the 0.25 s throttle.

#include <chrono>

#include <benchmark/benchmark.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

doc::Primitive box_of(std::string length) {
  doc::Primitive p;
  p.shape = doc::PrimBox{std::move(length), "10", "10"};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {doc::ExprText{"30"}, doc::ExprText{"0"}, doc::ExprText{"0"}};
  return p;
}

// 20 steps: an imported sphere of about 100,000 triangles, then 19 boxes. No frame runs, so
// every recompute is computed in the call that starts it.
struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId sphere = 0, last_box = 0;
  Design() {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    doc::Document& d = *app->real_document();
    const auto key = doc::doc_store_stl_file(d, sphere_stl(224, 224));
    sphere = doc_add_step(*app, "STL", doc::ImportStl{*key, doc::Unit::mm, {}}).value_or(0);
    for (int i = 0; i < 19; ++i)
      last_box = doc_add_step(*app, "Kvádr", box_of("10")).value_or(0);
  }
  std::size_t triangles() const {
    std::size_t n = 0;
    for (const BodyView& b : *app->caches.bodies)
      n += b.triangles.size() / 3;
    return n;
  }
};

// The step-value editor of the last box is open and its outcome was shown; each frame builds it
// (six value rows resolved) and finds it unchanged.
void BM_UnchangedOutcomeFrame(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  open_step_value_tool(app, design.last_box);
  platform::FrameContext frame;
  frame.repaint = app.repaint;
  auto step = [&] {
    ToolSession session = std::move(*app.tool_session);
    app.tool_session.reset();
    live_preview_step(app, frame, std::move(session), false, false, false);
  };
  step(); // the first build is handed over
  const std::uint64_t generation = app.real_document()->generation;
  for (auto _ : state)
    step();
  if (app.real_document()->generation != generation)
    state.SkipWithError("an unchanged outcome reached the document");
}
BENCHMARK(BM_UnchangedOutcomeFrame)->Unit(benchmark::kMicrosecond);

// The hand-over of a changed outcome: the preview record, the recompute with the preview step
// and the cache refresh. `range(0)` 0 edits the last box (every earlier step comes from the
// cache); 1 edits the sphere's import, so the large mesh and every step after it are computed.
void BM_PreviewHandOver(benchmark::State& state) {
  Design design;
  App& app = *design.app;
  const bool sphere = state.range(0) == 1;
  const doc::Step& import = *doc::recipe_step_by_id(*app.real_document(), design.sphere);
  const doc::ImportStl base = std::get<doc::ImportStl>(import.kind);
  open_step_value_tool(app, design.last_box);
  ToolSession session = std::move(*app.tool_session);
  app.tool_session.reset();
  int n = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    ++n;
    ToolOutcome outcome;
    if (sphere) {
      doc::ImportStl changed = base;
      changed.unit = n % 2 ? doc::Unit::cm : doc::Unit::mm;
      outcome = ToolReplace{design.sphere, changed};
    } else {
      outcome = ToolReplace{design.last_box, box_of(n % 2 ? "11" : "12")};
    }
    const auto start = std::chrono::steady_clock::now();
    tool_hand_over(app, session, std::move(outcome));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["hand_over_ms"] = 1e3 * seconds / n;
  state.counters["triangles"] = static_cast<double>(design.triangles());
  state.counters["steps"] = static_cast<double>(app.real_document()->recipe.steps.size());
}
BENCHMARK(BM_PreviewHandOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
