// Step editing on the document: the marker, deletes and moves, step inputs, live previews, and
// the scripted evaluator's thread binding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/document/doc_fixture.hpp"
#include "kovra-doc/tests/document/document_steps.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc {
namespace {

using test::extrude_of;
using test::fake_body;
using test::FakeEvaluator;
using test::Fixture;
using test::group_of;
using test::sketch_kind;

// Ids come from a counter and positions from the marker, so the two part ways once the marker is
// moved back. Each insert lands at the marker and pushes it on by one.
TEST_F(Fixture, NewStepsGoToTheMarker) {
  EXPECT_EQ(add("A", sketch_kind()), 1u);
  EXPECT_EQ(doc->recipe.marker, 1u);
  EXPECT_EQ(add("B", sketch_kind()), 2u);
  EXPECT_EQ(doc->recipe.marker, 2u);
  add("C", sketch_kind());
  // With the marker at 0, D goes in at index 0 yet takes id 4, which gives the order 4, 1, 2, 3.
  // The marker then goes from 0 to 1.
  doc_set_marker(*doc, 0);
  EXPECT_EQ(add("D", sketch_kind()), 4u);
  EXPECT_EQ(step_ids(), (std::vector<StepId>{4, 1, 2, 3}));
  EXPECT_EQ(doc->recipe.marker, 1u);
  // Evaluation stops at the marker: A, B and C now lie behind it, so only D is evaluated.
  EXPECT_EQ(doc->evaluated_steps, (std::vector<StepId>{4}));
}

// Built from parts so that the recipe can start with a marker that inserting steps one by one does
// not produce.
TEST(StepEditing, AMarkerBeyondTheStepsIsClampedBeforeInserting) {
  Recipe r;
  r.steps = {Step{1, "A", false, sketch_kind(), std::nullopt}};
  r.next_id = 2;
  // One step and a marker of 10: the marker counts as 1, so B lands at index 1 and the marker ends
  // at 2. Without the clamp the insert position would lie past the end of the vector.
  r.marker = 10;
  // The active component is what a new step is assigned to; B is expected to carry 7.
  r.active = 7;
  auto doc = doc_from_parts(std::move(r), {}, std::make_unique<FakeEvaluator>(), {});
  const StepId id = doc_insert_new_step(*doc, "B", sketch_kind());
  EXPECT_EQ(doc->recipe.steps[1].id, id);
  EXPECT_EQ(doc->recipe.steps[1].component, std::optional<CompId>{7});
  EXPECT_EQ(doc->recipe.marker, 2u);
  // Setting the marker clamps as well: 99 with two steps becomes 2.
  doc_set_marker(*doc, 99);
  EXPECT_EQ(doc->recipe.marker, 2u);
}

// The marker counts the steps in front of it, so it drops by one only when the deleted step's
// index is below it. The returned ids are the remaining steps that used the deleted one as an
// input.
TEST_F(Fixture, DeleteMovesTheMarkerAndReturnsTheDependants) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  const StepId c = add("C", sketch_kind());
  const StepId d = add("D", group_of({BodyId{b, 0}}));
  // D sits at index 3, just behind the marker. The entries below are keyed by bodies of B and C,
  // so that deleting B has something to drop and something to keep.
  doc_set_marker(*doc, 3);
  doc->recipe.hidden = {BodyId{b, 0}, BodyId{c, 0}};
  doc->recipe.holes = {BodyId{b, 1}};
  doc->recipe.materials = {{BodyId{b, 0}, "pla"}, {BodyId{c, 0}, "steel"}};
  doc->recipe.appearances = {{BodyId{b, 0}, "red"}};
  doc->recipe.face_appearances = {{TopoRef{BodyId{b, 0}, ElemName{}, std::nullopt}, "blue"}};
  doc->recipe.body_comp = {{BodyId{b, 0}, 1}};

  // Index 3 with the marker at 3: the marker stays.
  auto deps_d = doc_delete_step(*doc, d);
  ASSERT_TRUE(deps_d);
  EXPECT_TRUE(deps_d->empty());
  EXPECT_EQ(doc->recipe.marker, 3u);

  // B is at index 1, in front of the marker, so the marker goes from 3 to 2. D was B's only user
  // and is already gone, hence no dependants.
  auto deps_b = doc_delete_step(*doc, b);
  ASSERT_TRUE(deps_b);
  EXPECT_TRUE(deps_b->empty());
  EXPECT_EQ(doc->recipe.marker, 2u);
  // Entries keyed by B's bodies go with it, including the face appearance, which reaches the body
  // through its reference; those of C stay.
  EXPECT_EQ(doc->recipe.hidden, (std::set<BodyId>{BodyId{c, 0}}));
  EXPECT_TRUE(doc->recipe.holes.empty());
  EXPECT_EQ(doc->recipe.materials.size(), 1u);
  EXPECT_TRUE(doc->recipe.appearances.empty());
  EXPECT_TRUE(doc->recipe.face_appearances.empty());
  // The component assignment is the exception: its one entry, keyed by B's body, is still there.
  EXPECT_EQ(doc->recipe.body_comp.size(), 1u);

  // Both new steps take A as input, so deleting A returns them in recipe order. They are not
  // deleted along with it.
  const StepId e = add("E", extrude_of(a));
  const StepId f = add("F", extrude_of(a, "1"));
  auto deps_a = doc_delete_step(*doc, a);
  ASSERT_TRUE(deps_a);
  EXPECT_EQ(*deps_a, (std::vector<StepId>{e, f}));
  // E stays in the recipe with an error. The text gives the input's id because the deleted step no
  // longer has a name to look up.
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::error("Vstupní krok 1 neexistuje (smazaný)"));
  // Ids are never reused.
  ASSERT_TRUE(doc_delete_step(*doc, f));
  EXPECT_EQ(add("G", sketch_kind()), f + 1);
}

// A move is checked against both directions of dependency, and a refused one leaves the order as
// it was.
TEST_F(Fixture, MovesKeepInputsBeforeTheirUsers) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  add("C", sketch_kind());
  auto before = move_step(*doc, b, 0);
  ASSERT_FALSE(before);
  EXPECT_EQ(doc_step_label(before.error()), "Krok 'B' nelze přesunout před svůj vstup 'A'");
  // Index 1 is where B stands, so A would end up behind the step that uses it.
  auto after = move_step(*doc, a, 1);
  ASSERT_FALSE(after);
  EXPECT_EQ(doc_step_label(after.error()), "Krok 'A' nelze přesunout za krok 'B', který na něm závisí");
  EXPECT_EQ(step_ids(), (std::vector<StepId>{1, 2, 3}));
  const auto undo_len = doc->undo.size();
  // A move to the step's present index succeeds without adding an undo entry, so undo never
  // appears to do nothing.
  ASSERT_TRUE(move_step(*doc, b, 1)); // its own place
  EXPECT_EQ(doc->undo.size(), undo_len);
  // A target past the end is clamped to the last place: B goes behind C, giving 1, 3, 2, with a
  // single undo entry.
  ASSERT_TRUE(move_step(*doc, b, 100));
  EXPECT_EQ(step_ids(), (std::vector<StepId>{1, 3, 2}));
  EXPECT_EQ(doc->undo.size(), undo_len + 1);
  EXPECT_EQ(doc->recipe.marker, 3u);
}

// Taking back a creation differs from undo: it works only for the newest step and leaves nothing
// to redo.
TEST_F(Fixture, TakingBackTheCreationOfTheLastStepOnly) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", sketch_kind());
  // A is not the last step created and 77 does not exist; both are refused without touching the
  // recipe.
  EXPECT_FALSE(doc_undo_step_creation(*doc, a));
  EXPECT_FALSE(doc_undo_step_creation(*doc, 77));
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
  EXPECT_TRUE(doc_undo_step_creation(*doc, b));
  EXPECT_EQ(step_ids(), (std::vector<StepId>{a}));
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_FALSE(doc_redo(*doc));
}

// The reasons are tested in a fixed order: missing, placed too late, suppressed, in error, and
// last no result.
TEST(StepInputs, WhyAnInputGivesNoResult) {
  std::vector<Step> steps = {Step{1, "A", false, sketch_kind(), {}}, Step{2, "B", true, sketch_kind(), {}},
                             Step{3, "C", false, sketch_kind(), {}}, Step{4, "D", false, sketch_kind(), {}},
                             Step{5, "E", true, sketch_kind(), {}}};
  const std::unordered_map<StepId, std::size_t> index_of = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
  // A warning is no error, so D falls through to the same text as A, which has no status at all.
  const std::map<StepId, StepStatus> statuses = {{3, StepStatus::error("x")}, {4, StepStatus::warning("w")}};
  const std::vector<std::tuple<StepId, std::string>> cases = {
      {9, "Vstupní krok 9 neexistuje (smazaný)"},
      {5, "Vstupní krok 'E' je až za tímto krokem"}, // also suppressed: the position wins
      {2, "Vstupní krok 'B' je potlačený"},
      {3, "Vstupní krok 'C' má chybu"},
      {4, "Vstupní krok 'D' nemá výsledek"},
      {1, "Vstupní krok 'A' nemá výsledek"},
  };
  // The 4 is the index of the asking step, not an id: E at index 4 is not in front of it, while D
  // with id 4 stands at index 3 and is.
  for (const auto& [input, text] : cases)
    EXPECT_EQ(input_step_error_text(index_of, steps, input, 4, statuses), text) << input;
}

// Inputs are gathered from the body of each reference and from the origin in its face name. Here
// that yields 3 and 2 from the first reference and 7 twice from the second; 7 is the step itself
// and is left out.
TEST(StepInputs, StepsBodiesAndOriginsLessTheStepItself) {
  Fillet f;
  f.sets = {FilletSet{{TopoRef{BodyId{3, 1}, ElemName{FaceName{OriginId{2}, "side", {}, 0}}, std::nullopt},
                       TopoRef{BodyId{7, 0}, ElemName{FaceName{OriginId{7}, "end", {}, 0}}, std::nullopt}},
                      "1"}};
  EXPECT_EQ(step_input_ids(Step{7, "F", false, f, {}}), (std::set<StepId>{2, 3}));
  EXPECT_EQ(step_input_ids(Step{9, "E", false, extrude_of(4), {}}), (std::set<StepId>{4}));
  EXPECT_TRUE(step_input_ids(Step{1, "S", false, sketch_kind(), {}}).empty());
}

// Live preview ----------------------------------------------------------------------------------------

TEST_F(Fixture, TwoNewPreviewsShowOneStepUnderTheCommittedNextId) {
  const StepId s = add("S", sketch_kind());
  const auto p1 = doc_set_preview(*doc, PreviewNew{extrude_of(s), "E"});
  // The second preview starts again from the committed recipe, whose next id is still 2, so it
  // replaces the first one and shows the same id.
  const auto p2 = doc_set_preview(*doc, PreviewNew{extrude_of(s, "20"), "E"});
  EXPECT_EQ(p1, (PreviewShown{true, 2}));
  EXPECT_EQ(p2, (PreviewShown{true, 2}));
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
  EXPECT_EQ(doc_committed_recipe(*doc).next_id, 2u);
  EXPECT_EQ(doc->preview_step, std::optional<StepId>{2});
  const auto undo_len = doc->undo.size();

  // Committing the tool's step after its preview.
  const StepId id = add("E", extrude_of(s, "20"));
  // The commit takes the id the preview showed, so what refers to the previewed step stays right.
  EXPECT_EQ(id, p2.id);
  EXPECT_EQ(doc->undo.size(), undo_len + 1);
  // The undo entry holds the committed recipe, not the previewed one; otherwise undo would bring
  // back a step that was never committed.
  EXPECT_EQ(recipe_step_by_id(doc->undo.back().recipe(), id), nullptr);
  EXPECT_FALSE(doc->preview_base.has_value());
}

// The unchanged generation shows that clearing nothing does not count as a change of the document.
TEST_F(Fixture, ClearingWithoutAPreviewDoesNothing) {
  add("S", sketch_kind());
  const auto gen = doc->generation;
  EXPECT_EQ(doc_set_preview(*doc, PreviewClear{}), PreviewShown{});
  EXPECT_EQ(doc->generation, gen);
  EXPECT_FALSE(doc_end_preview(*doc));
}

// The preview goes in at the marker like a real step and moves it to 1 in the shown recipe, while
// the committed marker stays 0.
TEST_F(Fixture, PreviewAtMarkerZeroEvaluatesOnlyThePreviewedStep) {
  add("A", sketch_kind());
  add("B", sketch_kind());
  doc_set_marker(*doc, 0);
  const auto p = doc_set_preview(*doc, PreviewNew{sketch_kind(), "N"});
  ASSERT_TRUE(p.shown);
  EXPECT_EQ(doc->recipe.steps[0].id, p.id);
  EXPECT_EQ(doc->evaluated_steps, (std::vector<StepId>{p.id}));
  EXPECT_EQ(doc_committed_recipe(*doc).marker, 0u);
}

// A replace preview changes the shown recipe only: extent 99 is shown while the committed one
// keeps 10.
TEST_F(Fixture, ReplacePreviewOfAMissingStep) {
  const StepId s = add("S", sketch_kind());
  const StepId e = add("E", extrude_of(s));
  ASSERT_TRUE(doc_set_preview(*doc, PreviewReplace{e, extrude_of(s, "99")}).shown);
  EXPECT_EQ(std::get<Extrude>(doc->recipe.steps[1].kind).extent, Extent{ExprText{"99"}});
  EXPECT_EQ(std::get<Extrude>(doc_committed_recipe(*doc).steps[1].kind).extent, Extent{ExprText{"10"}});
  const auto gen = doc->generation;
  // A preview that cannot be shown still ends the previous one. The recipe is back at extent 10,
  // and the generation grows by exactly one for that change.
  EXPECT_EQ(doc_set_preview(*doc, PreviewReplace{42, sketch_kind()}), (PreviewShown{false, 42}));
  EXPECT_FALSE(doc->preview_base.has_value());
  EXPECT_EQ(std::get<Extrude>(doc->recipe.steps[1].kind).extent, Extent{ExprText{"10"}});
  EXPECT_EQ(doc->generation, gen + 1);
}

// The preview is dropped first and is not itself an undo step, so a single undo removes E and
// leaves S alone.
TEST_F(Fixture, UndoDuringAPreviewEndsItAndUndoesTheLastCommit) {
  const StepId s = add("S", sketch_kind());
  add("E", extrude_of(s));
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(s, "1"), "F"}).shown);
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_FALSE(doc->preview_step.has_value());
  EXPECT_EQ(step_ids(), (std::vector<StepId>{s}));
}

} // namespace
} // namespace kovra::doc

namespace kovra::doc {
namespace {

// The scripted evaluator hands the thread binding around as the engine's does.
TEST(FakeEvaluatorBinding, ForkCarriesTheCallersBindingToAnotherThread) {
  // The binding has one holder at a time: the calling thread, the fork, or the thread that adopted
  // it from the fork.
  test::FakeEvaluator ev;
  const core::SolidOwnerId mine = core::current_solid_owner_id();
  auto fork = ev.fork_for_thread();
  auto* forked = static_cast<test::FakeEvaluator*>(fork.get());
  EXPECT_EQ(forked->held_owner(), std::optional<core::SolidOwnerId>{mine});
  // After the fork the caller's own slot is marked as lent, so it does not act under the id the
  // fork now holds.
  EXPECT_EQ(core::solid_owner_id_slot(), core::kSolidOwnerLent);

  core::SolidOwnerId seen = 0;
  std::thread worker([&] {
    forked->adopt_thread_id();
    seen = core::solid_owner_id_slot();
    forked->release_thread_id();
  });
  // The join must come before reading what the worker wrote to seen.
  worker.join();
  EXPECT_EQ(seen, mine);
  EXPECT_EQ(forked->held_owner(), std::optional<core::SolidOwnerId>{mine});
  // The worker handed the id back to the fork, so the calling thread can take it over again and
  // the fork holds nothing.
  forked->adopt_thread_id();
  EXPECT_EQ(core::solid_owner_id_slot(), mine);
  EXPECT_EQ(forked->held_owner(), std::nullopt);
  forked->adopt_thread_id(); // nothing held: nothing happens
  EXPECT_EQ(core::solid_owner_id_slot(), mine);
}

// Storing and loading must keep the order, keys and names of the bodies as well as the list of
// removed ones.
TEST(FakeEvaluatorBinding, StoredOutputsLoadBack) {
  test::FakeEvaluator ev;
  const COutPtr out = std::make_shared<const COut>(
      COut{{test::fake_body(BodyId{3, 0}, "Těleso 1"), test::fake_body(BodyId{3, 1}, "Těleso 2")},
           {BodyId{1, 0}}});
  auto bytes = ev.store_output(out);
  ASSERT_TRUE(bytes);
  auto back = ev.load_output(*bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ((*back)->bodies.size(), 2u);
  EXPECT_EQ((*back)->bodies[1].key, (BodyId{3, 1}));
  EXPECT_EQ((*back)->bodies[1].name, "Těleso 2");
  EXPECT_EQ((*back)->removed, (std::vector<BodyId>{{1, 0}}));
  // Bytes that are no stored output give an error, not an empty output.
  const FileBytes broken = {'x'};
  EXPECT_FALSE(ev.load_output(broken));
}

} // namespace
} // namespace kovra::doc
