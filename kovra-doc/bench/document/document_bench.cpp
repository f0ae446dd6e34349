/*
 * Times two kinds of work on a synthetic 1000-step recipe: committing a small edit to a document,
 * and collecting the references that steps hold. The recipe is built before each timed loop, so
 * its construction is not counted. The commit benchmark keeps one document through all its passes,
 * while the collecting ones only read.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc {
namespace {

// A 1000-step recipe: sketches with dimensions and a small drawing, extrusions of them and
// fillets naming their faces.
Recipe big_recipe(int points_per_sketch = 8) {
  Recipe r;
  for (StepId id = 1; id <= 1000; ++id) {
    StepKind kind;
    // Steps go in threes, each naming the one before: extrusion 2 takes sketch 1, fillet 3 an edge
    // or face of extrusion 2. Starting with a sketch means no reference points before step 1.
    if (id % 3 == 1) {
      nlohmann::json drawing = {{"points", nlohmann::json::array()}, {"lines", nlohmann::json::array()}};
      for (int k = 0; k < points_per_sketch; ++k)
        drawing["points"].push_back({{"id", k}, {"x", k * 1.5}, {"y", k * 0.5}});
      kind = Sketch{PlaneRef{OriginPlane::xy},
                    {SketchDim{"d" + std::to_string(id), Unit::mm, "a + 2"}},
                    SketchJson{std::move(drawing)}};
    } else if (id % 3 == 2) {
      Extrude e;
      e.profile = ProfileSketch{StepRef{id - 1}, {RegionRef{{1, 2, 3}, std::nullopt}}};
      e.extent = Extent{ExprText{"b * 2"}};
      kind = e;
    } else {
      Fillet f;
      f.sets = {FilletSet{{TopoRef{BodyId{id - 1, 0}, ElemName{FaceName{OriginId{id - 1}, "side", {}, 0}},
                                   GeomHint{{1, 2, 3}, std::nullopt}}},
                          "1 mm"}};
      kind = f;
    }
    r.steps.push_back(Step{id, "Krok " + std::to_string(id), false, std::move(kind), std::nullopt});
  }
  r.next_id = 1001;
  r.marker = 0; // nothing evaluated: the commit itself is measured
  // The names a and b are those used by the sketch dimensions and the extrusion extents above.
  r.params = {UserParam{"a", Unit::mm, "1", ""}, UserParam{"b", Unit::mm, "2", ""}};
  return r;
}

// The argument is the number of points in each sketch drawing (334 sketches).
void BM_CommitOn1000Steps(benchmark::State& state) {
  auto doc = doc_from_parts(big_recipe(static_cast<int>(state.range(0))), {},
                            std::make_unique<test::FakeEvaluator>(), {});
  std::uint64_t n = 0;
  for (auto _ : state) {
    // The counter gives each pass a name different from the last, so no rename leaves the step as
    // it was.
    auto r = doc_rename_step(*doc, 500, "Krok " + std::to_string(n++));
    benchmark::DoNotOptimize(r);
  }
  // The document lives across passes, so this shows how long the undo list was at the end of the
  // run.
  state.counters["undo"] = static_cast<double>(doc->undo.size());
}
// With 334 sketches that is 2,672 points against 66,800; a time that grows between the two shows
// that a commit's cost depends on the drawings.
BENCHMARK(BM_CommitOn1000Steps)->Arg(8)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_CollectRecipe1000Steps(benchmark::State& state) {
  const Recipe r = big_recipe();
  for (auto _ : state) {
    auto refs = recipe_collect_refs(r);
    benchmark::DoNotOptimize(refs);
  }
}
BENCHMARK(BM_CollectRecipe1000Steps)->Unit(benchmark::kMillisecond);

// Makes 1000 separate calls per pass over the same recipe as the whole-recipe benchmark, so the
// two times can be compared directly.
void BM_CollectEachStep1000Steps(benchmark::State& state) {
  const Recipe r = big_recipe();
  for (auto _ : state) {
    for (const auto& s : r.steps) {
      auto refs = step_collect_refs(s);
      benchmark::DoNotOptimize(refs);
    }
  }
}
BENCHMARK(BM_CollectEachStep1000Steps)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::doc

BENCHMARK_MAIN();
