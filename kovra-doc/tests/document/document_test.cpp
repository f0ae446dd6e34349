/*
 * Tests the document model through its public functions, with a scripted evaluator in place of
 * real geometry. The fixture makes a new document for each test, and a test then edits it and
 * reads the recipe, the undo and redo lists and the generation counter. The counter serves as the
 * measure of recomputes: an edit that should cost nothing must leave it alone. Later tests script
 * the evaluator's outputs and check how they become step statuses and bodies. Step ids start at 1
 * and follow the order of insertion, which some tests rely on when they write body ids as
 * literals.
 */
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

// Making the document already recomputes once, hence generation 1 with nothing left for a poll to
// pick up. next_id is 1, so the first inserted step gets id 1.
TEST_F(Fixture, NewDocumentIsEmptyAndRecomputedOnce) {
  EXPECT_EQ(doc->recipe, Recipe{});
  EXPECT_EQ(doc->recipe.next_id, 1u);
  EXPECT_TRUE(doc->undo.empty());
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_EQ(doc->generation, 1u);
  EXPECT_TRUE(doc->step_status.empty());
  EXPECT_TRUE(doc->bodies.empty());
  EXPECT_FALSE(doc_poll_recompute(*doc));
}

// The insertion saves the empty recipe and the 200 renames save one snapshot each, 201 in all.
// With a limit of 200 the empty recipe is the one that falls out.
TEST_F(Fixture, TheOldestOf201SnapshotsIsDropped) {
  const StepId id = add("S", sketch_kind());
  const Recipe after_first = doc->recipe;
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, id, "S" + std::to_string(i)));
  // Each name differs from the one before ("S", "S0", "S1" and so on), so every rename counts as a
  // real edit and is saved.
  ASSERT_EQ(doc->undo.size(), 200u);
  EXPECT_EQ(doc->undo.front().recipe(), after_first);
  EXPECT_EQ(doc->recipe.steps[0].name, "S199");
  // Undo all the way back: the recipe after the first commit, not the empty one.
  while (doc_undo(*doc)) {
  }
  EXPECT_EQ(doc->recipe, after_first);
  EXPECT_EQ(doc->redo.size(), 200u);
  // The history is used up although the recipe still has a step; the empty recipe can no longer be
  // reached.
  EXPECT_FALSE(doc_undo(*doc));
}

// Undoing several edits at once reaches what as many single undos reach, with the same history
// left, but recomputes once.
TEST(UndoSteps, LikeSingleUndosWithOneRecompute) {
  // `count` is how many undos are asked for, `undone` how many can happen. There are five edits,
  // so asking for 9 undoes 5.
  struct Case {
    std::size_t count, undone;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Five edits each: the insertion and four renames.
    std::unique_ptr<Document> many = doc_new(std::make_unique<FakeEvaluator>());
    std::unique_ptr<Document> single = doc_new(std::make_unique<FakeEvaluator>());
    for (Document* d : {many.get(), single.get()}) {
      const StepId id = doc_insert_new_step(*d, "S", sketch_kind());
      for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(doc_rename_step(*d, id, "S" + std::to_string(i)));
    }
    // Read after the edits, so that only the recompute of the undo itself is counted.
    const std::uint64_t generation = many->generation;
    EXPECT_EQ(doc_undo_steps(*many, c.count), c.undone);
    // Three undone edits raise the counter by 1, not 3; zero undone edits leave it as it was.
    EXPECT_EQ(many->generation, generation + (c.undone > 0 ? 1 : 0));
    // Runs the full count, even past the end of the history. With 9, the last four calls find
    // nothing to undo and their result is ignored on purpose.
    for (std::size_t i = 0; i < c.count; ++i)
      (void)doc_undo(*single);
    EXPECT_EQ(many->recipe, single->recipe);
    EXPECT_EQ(many->undo.size(), single->undo.size());
    // Must be an ASSERT: the loop below indexes both lists by the size of the first.
    ASSERT_EQ(many->redo.size(), single->redo.size());
    for (std::size_t i = 0; i < many->redo.size(); ++i)
      EXPECT_EQ(many->redo[i].recipe(), single->redo[i].recipe());
  }
}

// A drawing is held once however often the recipe is copied: by the working recipe, by every
// snapshot and by the copy a recompute takes; renaming its step copies nothing of it.
TEST_F(Fixture, DrawingsAreSharedByTheRecipeItsHistoryAndRenames) {
  nlohmann::json drawing = {{"points", nlohmann::json::array()}};
  for (int k = 0; k < 100; ++k)
    drawing["points"].push_back({{"x", k}, {"y", -k}});
  const StepId a = add("A", Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{drawing}});
  // Looks the drawing up again on every call, because edits and undos may replace the recipe's
  // steps and a stored reference could dangle.
  const auto& held = [&]() -> const SketchJson& { return std::get<Sketch>(doc->recipe.steps[0].kind).data; };
  // A copy taken before the renames; it serves as the reference for the sharing checks.
  const SketchJson first = held();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, a, "A" + std::to_string(i)));
  EXPECT_TRUE(held().shares_tree_with(first));
  ASSERT_EQ(doc->undo.size(), 4u); // before the insertion, then after it and the first two renames
  for (const auto& snap : doc->undo) {
    // The oldest snapshot was taken before the insertion and has no step to look at.
    if (!snap.steps.empty()) {
      EXPECT_TRUE(std::get<Sketch>(snap.steps[0]->kind).data.shares_tree_with(first));
    }
  }
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_TRUE(held().shares_tree_with(first));
  // Sharing alone would not show that the content is intact, so the drawing is also compared by
  // value.
  EXPECT_EQ(held().value(), drawing);
}

// Compares step pointers between snapshots: an unchanged step must be the same object, a renamed
// one a new object. Equal contents would not be enough to prove sharing.
TEST_F(Fixture, SnapshotsShareTheStepsThatDidNotChange) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  const StepId c = add("C", extrude_of(a, "5"));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, b, "B" + std::to_string(i)));
  // Three insertions and five renames. Entries 0 to 2 hold zero, one and two steps; entry 3 is the
  // state before the first rename and the first to hold all three.
  ASSERT_EQ(doc->undo.size(), 8u);
  // The last five snapshots hold all three steps; A and C are the same objects in all of them.
  for (std::size_t k = 4; k < 8; ++k) {
    // Entry 3 is the reference. Entry 4 holds "B0" and entry 7 holds "B3", while A and C must
    // still be entry 3's objects.
    ASSERT_EQ(doc->undo[k].steps.size(), 3u);
    EXPECT_EQ(doc->undo[k].steps[0].get(), doc->undo[3].steps[0].get());
    EXPECT_EQ(doc->undo[k].steps[2].get(), doc->undo[3].steps[2].get());
    // B is compared with the entry just before, since each rename must produce its own object.
    EXPECT_NE(doc->undo[k].steps[1].get(), doc->undo[k - 1].steps[1].get());
    // The part of the recipe outside the steps is shared as well, as no rename touches it.
    EXPECT_EQ(doc->undo[k].rest.get(), doc->undo[3].rest.get());
  }
  // Restoring still gives whole independent recipes.
  ASSERT_TRUE(doc_undo(*doc));
  // The current name was "B4", so one undo brings back "B3".
  EXPECT_EQ(doc->recipe.steps[1].name, "B3");
  EXPECT_EQ(doc->recipe.steps[2].id, c);
}

// Setting a value that is already there succeeds but saves no snapshot and starts no recompute. If
// a preview is showing, the same call still ends it.
TEST_F(Fixture, AnUnchangedEditLeavesNoTraceButEndsAPreview) {
  const StepId id = add("S", sketch_kind());
  const auto undo_len = doc->undo.size();
  const auto gen = doc->generation;
  ASSERT_TRUE(doc_rename_step(*doc, id, "S"));
  ASSERT_TRUE(doc_set_step_suppressed(*doc, id, false));
  EXPECT_EQ(doc->undo.size(), undo_len);
  EXPECT_EQ(doc->generation, gen);

  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(id), "E"}).shown);
  const auto gen_preview = doc->generation;
  ASSERT_TRUE(doc_rename_step(*doc, id, "S"));
  EXPECT_FALSE(doc->preview_base.has_value());
  EXPECT_FALSE(doc->preview_step.has_value());
  // The previewed extrusion was a second step in the recipe; only the sketch remains.
  EXPECT_EQ(doc->recipe.steps.size(), 1u);
  EXPECT_EQ(doc->undo.size(), undo_len);
  // The one extra recompute comes from dropping the preview, since the rename itself changed
  // nothing.
  EXPECT_EQ(doc->generation, gen_preview + 1);
}

TEST_F(Fixture, UndoAndRedoKeepSharingSteps) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  ASSERT_TRUE(doc_rename_step(*doc, b, "B1"));
  ASSERT_TRUE(doc_undo(*doc));
  // The redo list now holds the recipe with "B1". The undo list ends with the recipe from before B
  // was inserted, which has the sketch alone, so step 0 is the one both can share.
  ASSERT_EQ(doc->redo.size(), 1u);
  // The redo entry shares the unchanged sketch with the undo entry it came from.
  EXPECT_EQ(doc->redo.back().steps[0].get(), doc->undo.back().steps[0].get());
  ASSERT_TRUE(doc_redo(*doc));
  EXPECT_EQ(doc->recipe.steps[1].name, "B1");
  // Redo saves the state it leaves, so the next undo leads back to "B".
  EXPECT_EQ(doc->undo.back().recipe().steps[1].name, "B");
}

TEST_F(Fixture, UndoThenCommitEmptiesRedo) {
  const StepId id = add("S", sketch_kind());
  ASSERT_TRUE(doc_rename_step(*doc, id, "T"));
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_EQ(doc->recipe.steps[0].name, "S");
  EXPECT_EQ(doc->redo.size(), 1u);
  // A new edit after an undo starts another branch: the undone "T" can no longer be reached by
  // redo.
  ASSERT_TRUE(doc_rename_step(*doc, id, "U"));
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_FALSE(doc_redo(*doc));
  // The new edit has a normal history of its own and can be undone and redone.
  ASSERT_TRUE(doc_undo(*doc));
  ASSERT_TRUE(doc_redo(*doc));
  EXPECT_EQ(doc->recipe.steps[0].name, "U");
}

// An unknown id makes each edit return an error instead of changing anything, and the empty undo
// list shows that no failed call saved a snapshot.
TEST_F(Fixture, MissingStepsFailWithTheirId) {
  const auto err = doc_rename_step(*doc, 42, "x");
  ASSERT_FALSE(err);
  EXPECT_EQ(doc_step_label(err.error()), "Krok 42 neexistuje");
  EXPECT_FALSE(doc_replace_step_kind(*doc, 42, sketch_kind()));
  EXPECT_FALSE(doc_set_step_suppressed(*doc, 42, true));
  EXPECT_FALSE(doc_delete_step(*doc, 42));
  EXPECT_FALSE(move_step(*doc, 42, 0));
  EXPECT_TRUE(doc->undo.empty());
  // A free message is shown unchanged, even with a colon inside.
  EXPECT_EQ(doc_step_label(DocError::message("x: y")), "x: y");
}

// Carrying the view state takes hidden components, variants and analyses from the current recipe,
// but hidden bodies and favorites from the snapshot. The active component is the current one, kept
// only if the snapshot has it.
TEST(CarryViewState, ActiveComponentOnlyWhenItStillExists) {
  Recipe current;
  current.components = {Component{1, "A", std::nullopt}, Component{2, "B", std::nullopt}};
  current.active = 2;
  current.hidden_comps = {1};
  current.variants = VariantTable{{"a"}, {{"1"}, {"2"}}};
  current.analyses = {
      Analysis{SectionAnalysis{"Řez", true, SectionPlaneData{SectionXz{}}, 1.0f, false, true}}};
  current.hidden = {BodyId{1, 0}};
  current.favorites = {"a"};

  Recipe snapshot;
  snapshot.components = {Component{1, "A", std::nullopt}};
  snapshot.active = 1;
  snapshot.favorites = {"b"};
  Recipe carried = recipe_carry_view_state(current, snapshot);
  // Component 2 is missing from the snapshot, so nothing is active. The snapshot's own active
  // component, 1, is not used as a fallback.
  EXPECT_EQ(carried.active, std::nullopt);
  EXPECT_EQ(carried.hidden_comps, current.hidden_comps);
  EXPECT_EQ(carried.variants, current.variants);
  EXPECT_EQ(carried.analyses, current.analyses);
  // The current recipe hides a body and the snapshot hides none, so an empty set shows which side
  // wins.
  EXPECT_TRUE(carried.hidden.empty());
  EXPECT_EQ(carried.favorites, snapshot.favorites);

  snapshot.components.push_back(Component{2, "B", std::nullopt});
  EXPECT_EQ(recipe_carry_view_state(current, snapshot).active, 2u);
  current.active.reset();
  // No active component is carried over as such, although the snapshot names 1.
  EXPECT_EQ(recipe_carry_view_state(current, snapshot).active, std::nullopt);
}

TEST_F(Fixture, HiddenBodiesSurviveThePreviewButNotAnUndo) {
  const StepId s = add("S", sketch_kind());
  add("E", extrude_of(s));
  // The sketch is step 1 and the extrusion step 2, so BodyId{2, 0} below belongs to the committed
  // extrusion and not to the previewed one.
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(s, "3"), "E2"}).shown);
  const auto gen = doc->generation;
  doc_set_body_visible(*doc, BodyId{2, 0}, false);
  doc_set_body_hole(*doc, BodyId{2, 0}, true);
  // Hiding a body or marking it as a hole needs no new evaluation, and the preview stays up.
  EXPECT_EQ(doc->generation, gen);
  EXPECT_TRUE(doc->preview_step.has_value());
  EXPECT_FALSE(doc_set_preview(*doc, PreviewClear{}).shown);
  // Clearing the preview goes back to the committed recipe, so the flags must have reached that
  // one too and not just the previewed recipe.
  EXPECT_TRUE(doc->recipe.hidden.contains(BodyId{2, 0}));
  EXPECT_TRUE(doc_body_is_hole(*doc, BodyId{2, 0}));
  // Only the two insertions are in the history; visibility and hole changes add no undo entry.
  EXPECT_EQ(doc->undo.size(), 2u);
  // The snapshot before the extrusion knows nothing of the hidden body.
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_FALSE(doc->recipe.hidden.contains(BodyId{2, 0}));
  doc_set_body_visible(*doc, BodyId{2, 0}, false);
  doc_set_body_visible(*doc, BodyId{2, 0}, true);
  // Showing the body again removes its entry, leaving the set as it was before it was hidden.
  EXPECT_TRUE(doc->recipe.hidden.empty());
}

TEST_F(Fixture, MeshFilesAreStoredOncePerContent) {
  // Empty content is accepted and stored under a key like any other file.
  auto empty = doc_store_stl_file(*doc, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "stl/cbf29ce484222325.stl");
  const FileBytes bytes = {'s', 'o', 'l', 'i', 'd'};
  auto k1 = doc_store_stl_file(*doc, bytes);
  auto k2 = doc_store_stl_file(*doc, bytes);
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(*k1, *k2);
  // Three calls but two files: the empty one and a single copy of the repeated bytes.
  EXPECT_EQ(doc->files.size(), 2u);
  auto view = doc_file_bytes(*doc, *k1);
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::equal(view->begin(), view->end(), bytes.begin(), bytes.end()));
  EXPECT_FALSE(doc_file_bytes(*doc, "stl/0000000000000000.stl"));

  // Other bytes under an existing key (a forged or colliding key) are refused, the first kept.
  doc->files[*k1] = std::make_shared<const StoredFile>(FileBytes{'x'});
  // The bytes lead to the same key as before, where a different file now sits. Returning that key
  // as a success would tie the caller to the wrong content.
  auto clash = doc_store_stl_file(*doc, bytes);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Uložení souboru: v dokumentu už je jiný soubor se stejným klíčem " + *k1);
  EXPECT_EQ(*doc->files[*k1]->bytes(), FileBytes{'x'});
}

TEST_F(Fixture, CommittedRecipeAndComponentChildrenIgnoreThePreview) {
  // The third member is the parent: A is at the top, B and C lie under it. Asking for the children
  // of nullopt therefore gives the top level.
  doc->recipe.components = {Component{1, "A", std::nullopt}, Component{2, "B", 1}, Component{3, "C", 1}};
  EXPECT_EQ(doc_component_children(*doc, 1), (std::vector<CompId>{2, 3}));
  EXPECT_EQ(doc_component_children(*doc, std::nullopt), (std::vector<CompId>{1}));
  const StepId s = add("S", sketch_kind());
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(s), "E"}).shown);
  doc->recipe.components.clear(); // what a tool might do to the previewed recipe
  // Still answers from the committed recipe, although the component list of the previewed one was
  // just emptied.
  EXPECT_EQ(doc_component_children(*doc, 1), (std::vector<CompId>{2, 3}));
  // The committed recipe has only the sketch, while the working recipe also holds the previewed
  // extrusion.
  EXPECT_EQ(doc_committed_recipe(*doc).steps.size(), 1u);
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
}

// Recompute results -------------------------------------------------------------------------------

TEST_F(Fixture, ResultsOfTheRecomputeAreInstalled) {
  // Scripts the outputs of two steps and checks what the document installs from them: statuses,
  // results and which step each body now belongs to.
  const StepId s = add("S", sketch_kind());
  const StepId e = add("E", extrude_of(s));
  fake->prepare(e, COut{{fake_body(BodyId{e, 0}, "Těleso 1"), fake_body(BodyId{e, 1}, "Těleso 2")}, {}},
                {"a", "b"});
  const StepId g = add("G", group_of({BodyId{e, 0}, BodyId{e, 1}}));
  // The second list names bodies the step uses up. The group puts out the first body again and
  // consumes the second.
  fake->prepare(g, COut{{fake_body(BodyId{e, 0}, "Těleso 1")}, {BodyId{e, 1}}});
  // Places the marker after all three steps, so that each of them is evaluated.
  doc_set_marker(*doc, 3);
  doc->step_cache.clear(); // the outputs were scripted after the steps had been evaluated
  ASSERT_TRUE(doc_rename_step(*doc, g, "Skupina"));

  // Several warnings of one step are joined with "; " into one status text.
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::warning("a; b"));
  EXPECT_EQ(doc_step_status(*doc, g), StepStatus::done());
  // An id the document does not know reads as done, but it has no result.
  EXPECT_EQ(doc_step_status(*doc, 99), StepStatus::done());
  ASSERT_TRUE(doc_step_result(*doc, e));
  EXPECT_EQ(doc_step_result(*doc, e)->bodies.size(), 2u);
  EXPECT_FALSE(doc_step_result(*doc, 99));
  // The body keeps the id from the extrusion, yet it belongs to the last step that put it out, the
  // group.
  EXPECT_EQ(doc_body_step(*doc, BodyId{e, 0}), g);
  // The consumed body is gone from the document: it has neither a step nor an entry.
  EXPECT_EQ(doc_body_step(*doc, BodyId{e, 1}), std::nullopt);
  EXPECT_EQ(doc_body_entry(*doc, BodyId{e, 1}), nullptr);
  EXPECT_EQ(doc->evaluated_steps, (std::vector<StepId>{s, e, g}));
  // Every call ran on this thread.
  for (const auto& c : fake->calls())
    EXPECT_EQ(c.thread, std::this_thread::get_id());
}

TEST_F(Fixture, StepsAfterTheMarkerAndSuppressedStepsAreNotEvaluated) {
  const StepId s = add("S", sketch_kind());
  const StepId e = add("E", extrude_of(s));
  const StepId f = add("F", extrude_of(s, "2"));
  fake->prepare_error(f, "Vysunutí: nulová délka");
  doc->step_cache.clear(); // scripted after F had been evaluated
  ASSERT_TRUE(doc_set_step_suppressed(*doc, s, true));
  EXPECT_EQ(doc_step_status(*doc, s), StepStatus::suppressed());
  // The extrusion is not suppressed itself; it fails because its input is, and the message names
  // that input step.
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::error("Vstupní krok 'S' je potlačený"));
  ASSERT_TRUE(doc_set_step_suppressed(*doc, s, false));
  EXPECT_EQ(doc_step_status(*doc, f), StepStatus::error("Vysunutí: nulová délka"));
  // Leaves only the sketch before the marker. It is unchanged, so its cached output is reused and
  // no step is evaluated.
  doc_set_marker(*doc, 1);
  EXPECT_TRUE(doc->evaluated_steps.empty());
  EXPECT_EQ(doc->reused_steps, (std::vector<StepId>{s}));
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::done());
  // F's earlier error does not linger: a step past the marker reads as done, whatever its last
  // evaluation gave.
  EXPECT_EQ(doc_step_status(*doc, f), StepStatus::done());
}

// Step editing --------------------------------------------------------------------------------------

} // namespace
} // namespace kovra::doc
