// A design of very many small steps: what opening it and recomputing it cost in time and in
// resident memory (read from /proc/self/status, so the figures include every library's share).
//
//   - opening a file of 100,000 box steps without a cache, its marker at the start and at the end:
//     the time until `open_document` returns, the peak and what stays resident then (the first
//     recompute has just started on the worker and is cancelled after the reading);
//   - recomputing 10,000 box steps: the growth of resident memory per evaluated step.
//
// Each case runs once per process run (resident memory only grows back slowly once freed, so a
// second iteration would measure the allocator, not the document).

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/bench/process_memory.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace {

using namespace kovra;
using eval::bench::reset_peak;
using eval::bench::status_bytes;

constexpr double kTolerance = 0.05;

double resident_bytes() {
  return status_bytes("VmRSS");
}

// What the program holds of the heap now, without what the allocator keeps free: the part of
// resident memory the document itself is responsible for.
double heap_in_use_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// `count` box steps, each a new 1 mm body of its own beside the previous one; the first `marker`
// of them are evaluated.
doc::Recipe box_recipe(std::size_t count, std::size_t marker) {
  doc::Recipe r;
  r.steps.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    doc::Primitive p;
    p.shape = doc::PrimBox{"1 mm", "1 mm", "1 mm"};
    p.plane = doc::PlaneRef{doc::OriginPlane::xy};
    p.offset = {fmt::format("{} mm", 2 * (i % 100)), fmt::format("{} mm", 2 * (i / 100 % 100)),
                fmt::format("{} mm", 2 * (i / 10000))};
    p.operation = doc::Operation::new_body;
    r.steps.push_back(doc::Step{static_cast<doc::StepId>(i + 1), fmt::format("Kvádr {}", i + 1), false,
                                doc::StepKind{std::move(p)}, std::nullopt});
  }
  r.marker = marker;
  r.next_id = count + 1;
  return r;
}

// An empty document whose recomputes run on its worker, as in the program.
std::unique_ptr<doc::Document> background_doc() {
  auto doc = doc::doc_new(eval::make_step_evaluator(kTolerance));
  doc::doc_set_recompute_hook(*doc, std::make_shared<const doc::RecomputeHook>([] {}));
  return doc;
}

// The file of `count` box steps with the marker after the first `marker`, saved without a cache
// (nothing was evaluated before the save).
doc::FileBytes box_file(std::size_t count, std::size_t marker) {
  auto doc = background_doc();
  doc::doc_commit_changed(*doc, box_recipe(count, 0));
  doc::doc_wait_recompute(*doc);
  doc::Recipe moved = doc::recipe_clone(doc::doc_committed_recipe(*doc));
  moved.marker = marker;
  doc::doc_commit_changed(*doc, std::move(moved));
  doc::doc_cancel_and_wait(*doc);
  doc::doc_wait_recompute(*doc);
  auto bytes = doc::save_document(*doc, 1);
  if (!bytes)
    throw std::runtime_error(bytes.error());
  return std::move(*bytes);
}

void BM_OpenManySteps(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto marker = static_cast<std::size_t>(state.range(1));
  const doc::FileBytes bytes = box_file(count, marker);
  // The same file for a timed run of the program (kovra-app/bench/many_steps_open.sh).
  if (const char* folder = std::getenv("KOVRA_SCALE_BENCH_FILES"))
    std::ofstream(fmt::format("{}/kroky-{}-{}.kovra", folder, count, marker), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    const double before = resident_bytes();
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    auto opened = doc::open_document(bytes, eval::make_step_evaluator(kTolerance),
                                     std::make_shared<const doc::RecomputeHook>([] {}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    state.SetIterationTime(seconds);
    const double peak = status_bytes("VmHWM");
    const double held = resident_bytes();
    doc::doc_cancel_and_wait(**opened);
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["resident_MB"] = (held - before) / 1e6;
    state.counters["peak_MB"] = (peak - before) / 1e6;
  }
}
BENCHMARK(BM_OpenManySteps)
    ->Args({100000, 0})
    ->Args({100000, 100000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_RecomputeManySteps(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto doc = background_doc();
    doc::doc_commit_changed(*doc, box_recipe(count, 0));
    doc::doc_wait_recompute(*doc);
    const double before = resident_bytes();
    const double heap_before = heap_in_use_bytes();
    const auto start = std::chrono::steady_clock::now();
    doc::doc_set_marker(*doc, count);
    doc::doc_wait_recompute(*doc);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["KB_per_step"] = (resident_bytes() - before) / 1024.0 / static_cast<double>(count);
    state.counters["heap_KB_per_step"] =
        (heap_in_use_bytes() - heap_before) / 1024.0 / static_cast<double>(count);
  }
}
BENCHMARK(BM_RecomputeManySteps)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
