/*
 * Runs recompute_steps on the test's own thread and checks which steps are evaluated, which come
 * from the cache and what status each one ends with. Most tests script the fake evaluator's
 * outputs, recompute, edit the recipe and recompute against the same cache, then compare the lists
 * of evaluated and reused steps. A step is looked up in the cache by its fingerprint, so these
 * lists show what a fingerprint covers. The last tests cover cancelling, handing back working data
 * and the index of steps.
 */
#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-doc/tests/recompute/slow_evaluator.hpp"

namespace kovra::doc::test {
namespace {

using Ids = std::vector<StepId>;

// A recipe recomputed again and again against one cache, as the document does.
struct Worker {
  Recipe recipe;
  FileStore files;
  StepCache cache;
  FakeEvaluator ev;
  std::uint64_t generation = 0;

  // The generation is raised before the call, so the first run is generation 1; the cache measures
  // the age of its entries by it.
  RecomputeOutput run() { return recompute_steps(recipe, files, cache, ev, ++generation, nullptr); }
  // Looks a step up by id, not by position. The reference is good only until the list of steps is
  // replaced or grows.
  Step& step(StepId id) {
    for (Step& s : recipe.steps)
      if (s.id == id)
        return s;
    throw std::logic_error("no step");
  }
};

StepStatus status(const RecomputeOutput& out, StepId id) {
  return out.step_status.at(id);
}

TEST(RecomputeWorker, ViewChangesReuseTheCachedOutput) {
  Worker w;
  w.recipe = make_recipe({make_step(1, box_kind("10")), make_step(2, box_kind("20"))});
  auto first = w.run();
  EXPECT_EQ(first.evaluated_steps, (Ids{1, 2}));

  // Neither the name nor the component affects the geometry, so both must stay out of the
  // fingerprint; otherwise a rename would rebuild the step and those depending on it.
  w.step(1).name = "Jiný název";
  w.step(2).component = CompId{3};
  auto second = w.run();
  EXPECT_TRUE(second.evaluated_steps.empty());
  EXPECT_EQ(second.reused_steps, (Ids{1, 2}));
  EXPECT_EQ(second.step_fingerprints, first.step_fingerprints);

  // Suppressing a step does not drop its cached output, so switching it back on costs no
  // evaluation.
  w.step(1).suppressed = true;
  auto suppressed = w.run();
  EXPECT_EQ(status(suppressed, 1), StepStatus::suppressed());
  w.step(1).suppressed = false;
  auto back = w.run();
  EXPECT_TRUE(back.evaluated_steps.empty());
  EXPECT_EQ(back.reused_steps, (Ids{1, 2}));
}

TEST(RecomputeWorker, ParameterChangeReevaluatesItsUsersAndTheirDependants) {
  Worker w;
  // 2 uses w, 3 refers to step 2, 4 to the body of step 2, 5 uses h, 6 depends on nothing.
  w.recipe = make_recipe({make_step(1, sketch_kind()), make_step(2, extrude_kind(1, "w")),
                          make_step(3, extrude_kind(2, "5")), make_step(4, delete_kind({BodyId{2, 0}})),
                          make_step(5, box_kind("h")), make_step(6, box_kind("10"))},
                         {mm_param("w", "20"), mm_param("h", "3")});
  // Step 4 deletes body 0 of step 2, so its scripted output has to list that body as removed.
  COut del;
  del.removed.push_back(BodyId{2, 0});
  w.ev.prepare(4, del);
  EXPECT_EQ(w.run().evaluated_steps, (Ids{1, 2, 3, 4, 5, 6}));
  // Only step 2 reads w. Steps 3 and 4 follow because their inputs come from step 2, while step 5
  // reads h and keeps its fingerprint.
  w.recipe.params[0].expr = ExprText{"21"};
  auto out = w.run();
  EXPECT_EQ(out.evaluated_steps, (Ids{2, 3, 4}));
  EXPECT_EQ(out.reused_steps, (Ids{1, 5, 6}));
}

// The steps named as element origins do not enter a fingerprint: the element lies in a
// referenced body, whose entry carries the fingerprint of its last writer, and that one covers
// every step the body came from. An edit of the origin step still reaches the step naming it.
TEST(RecomputeWorker, EditOfAnOriginStepReachesTheStepNamingItThroughTheBody) {
  Worker w;
  // Box 2 makes body [2, 0], extrusion 3 joins onto it, step 4 sticks faces of both origins.
  const TopoRef moving{BodyId{2, 0}, ElemName{FaceName{OriginId{2}, "side", {}, 0}}, std::nullopt};
  // Both references name body [2, 0] but faces of different origins, 2 and 3, so step 4 mentions
  // step 2 only as an origin and as the body's first maker.
  const TopoRef target{BodyId{2, 0}, ElemName{FaceName{OriginId{3}, "start", {}, 0}}, std::nullopt};
  w.recipe = make_recipe({make_step(1, sketch_kind()), make_step(2, box_kind("10")),
                          make_step(3, extrude_kind(1, "5", {BodyId{2, 0}})),
                          make_step(4, Stick{moving, target, "0", false, std::nullopt}),
                          make_step(5, box_kind("1"))});
  // The joined body keeps the key [2, 0]; step 3 thereby becomes its last writer, and step 4 sees
  // step 2 only through it.
  COut joined;
  joined.bodies.push_back(fake_body(BodyId{2, 0}, "Těleso 2"));
  w.ev.prepare(3, joined);
  COut stick;
  stick.bodies.push_back(fake_body(BodyId{2, 0}, "Těleso 2"));
  w.ev.prepare(4, stick);
  EXPECT_EQ(w.run().evaluated_steps, (Ids{1, 2, 3, 4, 5}));
  // The change travels from step 2 through the body to step 3 and on to step 4; the sketch and the
  // separate box 5 stay cached.
  w.step(2).kind = box_kind("11");
  EXPECT_EQ(w.run().evaluated_steps, (Ids{2, 3, 4}));
  w.step(5).kind = box_kind("2");
  EXPECT_EQ(w.run().evaluated_steps, (Ids{5}));
}

TEST(RecomputeWorker, EntriesLastFor8Generations) {
  Worker w;
  w.recipe = make_recipe({make_step(1, box_kind("10"))});
  // Kept from the first run because the edit below gives the step another fingerprint, after which
  // nothing uses this entry again.
  const std::uint64_t fp = w.run().step_fingerprints.at(1); // generation 1
  w.recipe.steps[0].kind = box_kind("11");
  // Seven runs bring the generation to 8, when the entry is 7 generations old and still kept. At
  // generation 9 its age is 8 and it is dropped.
  for (int i = 0; i < 7; ++i)
    (void)w.run(); // generations 2..8
  EXPECT_TRUE(w.cache.contains(fp));
  (void)w.run(); // generation 9
  EXPECT_FALSE(w.cache.contains(fp));
  // The entry for the edited box is used in each later run, so it does not age out.
  EXPECT_EQ(w.cache.size(), 1u);
}

TEST(RecomputeWorker, InputChecksAndTheirOrder) {
  Worker w;
  // Each failing step isolates one check, except step 2, which has both a missing input and an
  // unknown parameter to show which is reported first. An input's error is not copied on: step 6
  // only says that step 2 has one.
  w.recipe = make_recipe(
      {make_step(1, sketch_kind()), make_step(2, extrude_kind(99, "nic")), // missing input beats parameter
       make_step(3, extrude_kind(1, "nic")),                               // unknown parameter
       make_step(4, extrude_kind(1, "zly")),                               // parameter with an error
       make_step(5, extrude_kind(1, "2 +")),                               // does not parse
       make_step(6, extrude_kind(2, "1")),                                 // input step has an error
       make_step(7, delete_kind({BodyId{8, 0}})),                          // body of a later step
       make_step(8, box_kind("1")),                                        //
       make_step(9, delete_kind({BodyId{8, 0}})),                          // removes body 0 of step 8
       make_step(10, delete_kind({BodyId{8, 0}})),                         // names it again
       make_step(11, ImportStl{FileKey{"chybi.stl"}, Unit::mm, {}})},      // missing embedded file
      {mm_param("zly", "1 +")});
  // Needed so that body 0 of step 8 is really gone when step 10 names it.
  COut del;
  del.removed.push_back(BodyId{8, 0});
  w.ev.prepare(9, del);
  auto out = w.run();
  EXPECT_EQ(status(out, 2), StepStatus::error("Vstupní krok 99 neexistuje (smazaný)"));
  EXPECT_EQ(status(out, 3), StepStatus::error("Neznámý parametr 'nic'"));
  EXPECT_EQ(status(out, 4).kind, StepStatus::Kind::Error);
  EXPECT_TRUE(status(out, 4).text.starts_with("Parametr 'zly' má chybu (")) << status(out, 4).text;
  EXPECT_TRUE(status(out, 5).text.starts_with("Výraz '2 +': ")) << status(out, 5).text;
  EXPECT_EQ(status(out, 6), StepStatus::error("Vstupní krok 'Krok 2' má chybu"));
  EXPECT_EQ(status(out, 7), StepStatus::error("Vstupní krok 'Krok 8' je až za tímto krokem"));
  // Messages count bodies from 1, so index 0 reads as body 1.
  EXPECT_EQ(status(out, 10), StepStatus::error("těleso 1 z kroku 8 už neexistuje (smazáno nebo sloučeno)"));
  EXPECT_EQ(status(out, 11), StepStatus::error("V dokumentu chybí soubor chybi.stl"));
  // A step that fails an input check never reaches the evaluator and gets no fingerprint, so only
  // 1, 8 and 9 have one.
  EXPECT_EQ(out.evaluated_steps, (Ids{1, 8, 9}));
  EXPECT_EQ(out.step_fingerprints.size(), 3u);
}

TEST(RecomputeWorker, OutputChecksAndCachedErrors) {
  Worker w;
  w.recipe = make_recipe({make_step(2, box_kind("1")), make_step(3, box_kind("2")),
                          make_step(4, box_kind("3")), make_step(5, box_kind("4"))});
  // Step 3 is a plain box without input bodies, so returning a body of step 2 must be refused;
  // step 4 does the same with a removal.
  COut foreign;
  foreign.bodies.push_back(fake_body(BodyId{2, 0}, "Těleso"));
  w.ev.prepare(3, foreign);
  COut removes;
  removes.removed.push_back(BodyId{2, 0});
  w.ev.prepare(4, removes);
  w.ev.prepare_error(5, "Krabice nejde postavit");
  // The second round must give the same statuses from the cache, including the refused outputs and
  // the evaluator's own error.
  for (int round = 0; round < 2; ++round) {
    auto out = w.run();
    EXPECT_EQ(status(out, 3),
              StepStatus::error("Výpočet vrátil těleso, které krok nemá jako vstup: těleso 1 z kroku 2"));
    EXPECT_EQ(status(out, 4),
              StepStatus::error("Výpočet odstranil těleso, které krok nemá jako vstup: těleso 1 z kroku 2"));
    EXPECT_EQ(status(out, 5), StepStatus::error("Krabice nejde postavit"));
    // A refused output has no effect at all: step 3 does not replace the body of step 2 and step 4
    // does not remove it.
    EXPECT_EQ(out.bodies.size(), 1u);
    EXPECT_EQ(round == 0 ? out.evaluated_steps : out.reused_steps, (Ids{2, 3, 4, 5}));
  }
  // Four calls for two rounds: failures are cached like results and not tried again until the step
  // changes.
  EXPECT_EQ(w.ev.calls().size(), 4u);
}

TEST(RecomputeWorker, WarningsAreJoinedAndComeBackFromTheCache) {
  Worker w;
  w.recipe = make_recipe({make_step(1, box_kind("1"))});
  COut one;
  one.bodies.push_back(fake_body(BodyId{1, 0}, "Těleso 1"));
  // The warnings are scripted along with the output; they must be stored with it, since a reused
  // step does not run the evaluator again.
  w.ev.prepare(1, one, {"a", "b"});
  EXPECT_EQ(status(w.run(), 1), StepStatus::warning("a; b"));
  auto again = w.run();
  EXPECT_EQ(again.reused_steps, (Ids{1}));
  EXPECT_EQ(status(again, 1), StepStatus::warning("a; b"));
}

TEST(RecomputeWorker, MarkerAndProgress) {
  Worker w;
  w.recipe =
      make_recipe({make_step(1, box_kind("1")), make_step(2, box_kind("2")), make_step(3, box_kind("3"))});
  // With the marker at 0 no step is active. Steps behind the marker still get a status, done, but
  // are neither evaluated nor counted in the progress.
  w.recipe.marker = 0;
  auto progress = std::make_shared<RecomputeProgress>();
  auto none = recompute_steps(w.recipe, w.files, w.cache, w.ev, 1, progress);
  EXPECT_EQ(none.step_status.size(), 3u);
  for (const auto& [id, st] : none.step_status)
    EXPECT_EQ(st, StepStatus::done());
  EXPECT_TRUE(none.bodies.empty());
  EXPECT_EQ(progress->total.load(), 0u);

  w.recipe.marker = 2;
  w.recipe.steps[1].suppressed = true;
  auto two = recompute_steps(w.recipe, w.files, w.cache, w.ev, 2, progress);
  EXPECT_EQ(two.evaluated_steps, (Ids{1}));
  EXPECT_EQ(status(two, 2), StepStatus::suppressed());
  EXPECT_EQ(status(two, 3), StepStatus::done());
  // The total counts the steps before the marker, including the suppressed step 2, so current
  // still reaches it at the end.
  EXPECT_EQ(progress->total.load(), 2u);
  EXPECT_EQ(progress->current.load(), 2u);
}

// The flag is set while step 2 is evaluated: step 2 is discarded uncached, step 1 still comes
// from the cache, step 3 is not evaluated.
TEST(RecomputeWorker, CancelDuringAStep) {
  auto cfg = std::make_shared<SlowConfig>();
  SlowEvaluator ev(std::make_unique<FakeEvaluator>(), cfg);
  Recipe recipe =
      make_recipe({make_step(1, box_kind("1")), make_step(2, box_kind("2")), make_step(3, box_kind("3"))});
  StepCache cache;
  (void)recompute_steps(recipe, {}, cache, ev, 1, nullptr);
  // Both later steps get new fingerprints and would need evaluating; step 1 is left alone so that
  // it can still be reused after the cancel.
  recipe.steps[1].kind = box_kind("5");
  recipe.steps[2].kind = box_kind("6");
  auto progress = std::make_shared<RecomputeProgress>();
  // Sets the flag from inside the evaluation of step 2, which makes the moment of the cancel exact
  // without a second thread. The delay is 0, so SlowEvaluator does not stop by itself and still
  // asks the inner evaluator.
  cfg->before = [&](const EvalContext& ctx) {
    if (ctx.step.id == 2)
      progress->cancel.store(1);
  };
  const std::size_t cached = cache.size();
  auto out = recompute_steps(recipe, {}, cache, ev, 2, progress);
  EXPECT_EQ(out.reused_steps, (Ids{1}));
  // Step 2 counts as evaluated because the evaluator was called, although its output is thrown
  // away.
  EXPECT_EQ(out.evaluated_steps, (Ids{2}));
  EXPECT_EQ(status(out, 2), StepStatus::error("Přepočet zrušen"));
  EXPECT_EQ(status(out, 3), StepStatus::error("Přepočet zrušen"));
  // A step interrupted by a cancel must leave no entry, or the next recompute would reuse the
  // cancelled state as its result.
  EXPECT_EQ(cache.size(), cached);
}

// An evaluated output whose body no later step changes is handed back once, when the recompute is
// kWorkingDataSteps steps past it; one whose body a later step changes, one of the last steps and
// one reused from the cache never.
TEST(RecomputeWorker, EvaluatedOutputsHandBackTheirWorkingDataOnce) {
  struct Case {
    const char* what;
    std::size_t steps;
    bool chain; // every step after the first changes the first step's body
  };
  const Case cases[] = {
      {"separate bodies", 150, false},
      {"fewer steps than the distance", 10, false},
      {"one body changed by every step", 150, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Worker w;
    std::vector<Step> steps;
    for (std::size_t k = 1; k <= c.steps; ++k) {
      const auto id = static_cast<StepId>(k);
      if (c.chain && k > 1) {
        // The kind serves only to give the step body [1, 0] as an input; the scripted output
        // returns that body changed instead of removing it.
        steps.push_back(make_step(id, delete_kind({BodyId{1, 0}})));
        COut changed;
        changed.bodies.push_back(fake_body(BodyId{1, 0}, "Těleso 1"));
        w.ev.prepare(id, changed);
      } else {
        steps.push_back(make_step(id, box_kind(std::to_string(k))));
      }
    }
    w.recipe = make_recipe(std::move(steps));
    const RecomputeOutput out = w.run();
    ASSERT_EQ(out.evaluated_steps.size(), c.steps);
    std::vector<FakeEvaluator::Release> expected;
    // Each pair holds a step id and the zero-based position at which its data is handed back. With
    // a distance D and 150 steps the pairs run from {1, D} to {150 - D, 149}. Ten steps are too
    // few for a pair, and in the chain a later step changes the body, so both lists are empty.
    for (std::size_t p = 0; !c.chain && p + kWorkingDataSteps < c.steps; ++p)
      expected.push_back({static_cast<StepId>(p + 1), p + kWorkingDataSteps});
    EXPECT_EQ(w.ev.released(), expected);

    // The second run takes everything from the cache, so the list of releases must not grow.
    w.run();
    EXPECT_EQ(w.ev.released(), expected);
  }
}

TEST(StepIndexMap, LaterPositionWinsAndStartIsAdded) {
  std::vector<Step> steps{make_step(5, box_kind("1")), make_step(9, box_kind("1")),
                          make_step(5, box_kind("1"))};
  // Id 5 stands at positions 0 and 2; the later one wins, so the map has two entries for three
  // steps.
  auto m = step_index_map(steps, 0);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(5), 2u);
  EXPECT_EQ(m.at(9), 1u);
  // Position 1 plus the start of 10 gives 11.
  EXPECT_EQ(step_index_map(steps, 10).at(9), 11u);
  EXPECT_TRUE(step_index_map({}, 0).empty());
}

} // namespace
} // namespace kovra::doc::test
