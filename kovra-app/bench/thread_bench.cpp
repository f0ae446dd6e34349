// The cosmetic thread lines of 20 threads of 400 turns each (the most segments one thread may
// have), rebuilt as every refresh of the document caches rebuilds them; the goal is 5 ms.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/thread.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

// An App without frames: every recompute runs inside the call that starts it.
std::unique_ptr<App> new_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, StartupArgs{});
}

// Ø1 shafts 100 long side by side, each with a full-length M1 thread: 100 / 0.25 = 400 turns.
void threaded_shafts(App& app, int count) {
  for (int i = 0; i < count; ++i) {
    doc::Primitive p;
    p.shape = doc::PrimCylinder{"1 mm", "100 mm"};
    p.plane = doc::PlaneRef{doc::OriginPlane::xy};
    p.offset = {fmt::format("{} mm", 3 * i), "0 mm", "0 mm"};
    p.operation = doc::Operation::new_body;
    const doc::StepId shaft = doc_add_step(app, "Válec", p).value_or(0);
    for (std::uint32_t f = 0; f < 3; ++f) {
      ToolInput slot = m::thread_input_slots().front();
      slot.picks = {SelectionItem{kSelectionFace, 0, f, pack_body_id(shaft, 0), 0}};
      if (!m::face_cylinder_info(app, slot))
        continue;
      doc::Thread t;
      t.face = *doc_face_ref(app, slot.picks[0].id, f);
      t.size = doc::ExprText{"1"};
      t.pitch = doc::ExprText{"0"};
      t.full_length = true;
      t.offset = doc::ExprText{"0"};
      t.length = doc::ExprText{"0"};
      (void)doc_add_step(app, "Závit", t);
      break;
    }
  }
  doc::doc_wait_recompute(*app.real_document());
  refresh_doc_caches(app);
}

void BM_CosmeticThreadLines(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto app = new_app(driver);
  threaded_shafts(*app, 20);
  std::size_t points = 0;
  for (auto _ : state) {
    const std::vector<Polyline> lines = m::cosmetic_thread_lines(*app);
    points = 0;
    for (const Polyline& l : lines)
      points += l.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
  if (points != 20u * 19201u)
    state.SkipWithError("not 20 threads of 19201 points");
}
BENCHMARK(BM_CosmeticThreadLines)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
