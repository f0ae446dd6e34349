#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/document/doc_fixture.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc {
namespace {

using test::fake_body;
using test::FakeEvaluator;

StepKind sketch_kind() {
  return Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{}};
}

StepKind extrude_of(StepId sketch, std::string distance = "10") {
  Extrude e;
  e.profile = ProfileSketch{StepRef{sketch}, {}};
  e.extent = Extent{ExprText{std::move(distance)}};
  e.taper = ExprText{"0"};
  e.start_offset = ExprText{"0"};
  return e;
}

// A step naming bodies only (the solids and holes of a group).
StepKind group_of(std::vector<BodyId> solids) {
  return Group{std::move(solids), {}};
}

struct Fixture : test::DocFixture {
  std::vector<StepId> step_ids() const {
    std::vector<StepId> out;
    for (const auto& s : doc->recipe.steps)
      out.push_back(s.id);
    return out;
  }
};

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

TEST_F(Fixture, TheOldestOf201SnapshotsIsDropped) {
  const StepId id = add("S", sketch_kind());
  const Recipe after_first = doc->recipe;
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, id, "S" + std::to_string(i)));
  ASSERT_EQ(doc->undo.size(), 200u);
  EXPECT_EQ(doc->undo.front().recipe(), after_first);
  EXPECT_EQ(doc->recipe.steps[0].name, "S199");
  // Undo all the way back: the recipe after the first commit, not the empty one.
  while (doc_undo(*doc)) {
  }
  EXPECT_EQ(doc->recipe, after_first);
  EXPECT_EQ(doc->redo.size(), 200u);
  EXPECT_FALSE(doc_undo(*doc));
}

// A drawing is held once however often the recipe is copied: by the working recipe, by every
// snapshot and by the copy a recompute takes; renaming its step copies nothing of it.
TEST_F(Fixture, DrawingsAreSharedByTheRecipeItsHistoryAndRenames) {
  nlohmann::json drawing = {{"points", nlohmann::json::array()}};
  for (int k = 0; k < 100; ++k)
    drawing["points"].push_back({{"x", k}, {"y", -k}});
  const StepId a = add("A", Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{drawing}});
  const auto& held = [&]() -> const SketchJson& { return std::get<Sketch>(doc->recipe.steps[0].kind).data; };
  const SketchJson first = held();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, a, "A" + std::to_string(i)));
  EXPECT_TRUE(held().shares_tree_with(first));
  ASSERT_EQ(doc->undo.size(), 4u); // before the insertion, then after it and the first two renames
  for (const auto& snap : doc->undo) {
    if (!snap.steps.empty()) {
      EXPECT_TRUE(std::get<Sketch>(snap.steps[0]->kind).data.shares_tree_with(first));
    }
  }
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_TRUE(held().shares_tree_with(first));
  EXPECT_EQ(held().value(), drawing);
}

TEST_F(Fixture, SnapshotsShareTheStepsThatDidNotChange) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  const StepId c = add("C", extrude_of(a, "5"));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(doc_rename_step(*doc, b, "B" + std::to_string(i)));
  ASSERT_EQ(doc->undo.size(), 8u);
  // The last five snapshots hold all three steps; A and C are the same objects in all of them.
  for (std::size_t k = 4; k < 8; ++k) {
    ASSERT_EQ(doc->undo[k].steps.size(), 3u);
    EXPECT_EQ(doc->undo[k].steps[0].get(), doc->undo[3].steps[0].get());
    EXPECT_EQ(doc->undo[k].steps[2].get(), doc->undo[3].steps[2].get());
    EXPECT_NE(doc->undo[k].steps[1].get(), doc->undo[k - 1].steps[1].get());
    EXPECT_EQ(doc->undo[k].rest.get(), doc->undo[3].rest.get());
  }
  // Restoring still gives whole independent recipes.
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_EQ(doc->recipe.steps[1].name, "B3");
  EXPECT_EQ(doc->recipe.steps[2].id, c);
}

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
  EXPECT_EQ(doc->recipe.steps.size(), 1u);
  EXPECT_EQ(doc->undo.size(), undo_len);
  EXPECT_EQ(doc->generation, gen_preview + 1);
}

TEST_F(Fixture, UndoAndRedoKeepSharingSteps) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  ASSERT_TRUE(doc_rename_step(*doc, b, "B1"));
  ASSERT_TRUE(doc_undo(*doc));
  ASSERT_EQ(doc->redo.size(), 1u);
  // The redo entry shares the unchanged sketch with the undo entry it came from.
  EXPECT_EQ(doc->redo.back().steps[0].get(), doc->undo.back().steps[0].get());
  ASSERT_TRUE(doc_redo(*doc));
  EXPECT_EQ(doc->recipe.steps[1].name, "B1");
  EXPECT_EQ(doc->undo.back().recipe().steps[1].name, "B");
}

TEST_F(Fixture, UndoThenCommitEmptiesRedo) {
  const StepId id = add("S", sketch_kind());
  ASSERT_TRUE(doc_rename_step(*doc, id, "T"));
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_EQ(doc->recipe.steps[0].name, "S");
  EXPECT_EQ(doc->redo.size(), 1u);
  ASSERT_TRUE(doc_rename_step(*doc, id, "U"));
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_FALSE(doc_redo(*doc));
  ASSERT_TRUE(doc_undo(*doc));
  ASSERT_TRUE(doc_redo(*doc));
  EXPECT_EQ(doc->recipe.steps[0].name, "U");
}

TEST_F(Fixture, MissingStepsFailWithTheirId) {
  const auto err = doc_rename_step(*doc, 42, "x");
  ASSERT_FALSE(err);
  EXPECT_EQ(doc_step_label(err.error()), "Krok 42 neexistuje");
  EXPECT_FALSE(doc_replace_step_kind(*doc, 42, sketch_kind()));
  EXPECT_FALSE(doc_set_step_suppressed(*doc, 42, true));
  EXPECT_FALSE(doc_delete_step(*doc, 42));
  EXPECT_FALSE(move_step(*doc, 42, 0));
  EXPECT_TRUE(doc->undo.empty());
  EXPECT_EQ(doc_step_label(DocError::message("x: y")), "x: y");
}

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
  EXPECT_EQ(carried.active, std::nullopt);
  EXPECT_EQ(carried.hidden_comps, current.hidden_comps);
  EXPECT_EQ(carried.variants, current.variants);
  EXPECT_EQ(carried.analyses, current.analyses);
  EXPECT_TRUE(carried.hidden.empty());
  EXPECT_EQ(carried.favorites, snapshot.favorites);

  snapshot.components.push_back(Component{2, "B", std::nullopt});
  EXPECT_EQ(recipe_carry_view_state(current, snapshot).active, 2u);
  current.active.reset();
  EXPECT_EQ(recipe_carry_view_state(current, snapshot).active, std::nullopt);
}

TEST_F(Fixture, HiddenBodiesSurviveThePreviewButNotAnUndo) {
  const StepId s = add("S", sketch_kind());
  add("E", extrude_of(s));
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(s, "3"), "E2"}).shown);
  const auto gen = doc->generation;
  doc_set_body_visible(*doc, BodyId{2, 0}, false);
  doc_set_body_hole(*doc, BodyId{2, 0}, true);
  EXPECT_EQ(doc->generation, gen);
  EXPECT_TRUE(doc->preview_step.has_value());
  EXPECT_FALSE(doc_set_preview(*doc, PreviewClear{}).shown);
  EXPECT_TRUE(doc->recipe.hidden.contains(BodyId{2, 0}));
  EXPECT_TRUE(doc_body_is_hole(*doc, BodyId{2, 0}));
  EXPECT_EQ(doc->undo.size(), 2u);
  // The snapshot before the extrusion knows nothing of the hidden body.
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_FALSE(doc->recipe.hidden.contains(BodyId{2, 0}));
  doc_set_body_visible(*doc, BodyId{2, 0}, false);
  doc_set_body_visible(*doc, BodyId{2, 0}, true);
  EXPECT_TRUE(doc->recipe.hidden.empty());
}

TEST_F(Fixture, MeshFilesAreStoredOncePerContent) {
  auto empty = doc_store_stl_file(*doc, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "stl/cbf29ce484222325.stl");
  const FileBytes bytes = {'s', 'o', 'l', 'i', 'd'};
  auto k1 = doc_store_stl_file(*doc, bytes);
  auto k2 = doc_store_stl_file(*doc, bytes);
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(*k1, *k2);
  EXPECT_EQ(doc->files.size(), 2u);
  auto view = doc_file_bytes(*doc, *k1);
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::equal(view->begin(), view->end(), bytes.begin(), bytes.end()));
  EXPECT_FALSE(doc_file_bytes(*doc, "stl/0000000000000000.stl"));

  // Other bytes under an existing key (a forged or colliding key) are refused, the first kept.
  doc->files[*k1] = std::make_shared<const FileBytes>(FileBytes{'x'});
  auto clash = doc_store_stl_file(*doc, bytes);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Uložení souboru: v dokumentu už je jiný soubor se stejným klíčem " + *k1);
  EXPECT_EQ(*doc->files[*k1], FileBytes{'x'});
}

TEST_F(Fixture, CommittedRecipeAndComponentChildrenIgnoreThePreview) {
  doc->recipe.components = {Component{1, "A", std::nullopt}, Component{2, "B", 1}, Component{3, "C", 1}};
  EXPECT_EQ(doc_component_children(*doc, 1), (std::vector<CompId>{2, 3}));
  EXPECT_EQ(doc_component_children(*doc, std::nullopt), (std::vector<CompId>{1}));
  const StepId s = add("S", sketch_kind());
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{extrude_of(s), "E"}).shown);
  doc->recipe.components.clear(); // what a tool might do to the previewed recipe
  EXPECT_EQ(doc_component_children(*doc, 1), (std::vector<CompId>{2, 3}));
  EXPECT_EQ(doc_committed_recipe(*doc).steps.size(), 1u);
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
}

// Recompute results -------------------------------------------------------------------------------

TEST_F(Fixture, ResultsOfTheRecomputeAreInstalled) {
  const StepId s = add("S", sketch_kind());
  const StepId e = add("E", extrude_of(s));
  fake->prepare(e, COut{{fake_body(BodyId{e, 0}, "Těleso 1"), fake_body(BodyId{e, 1}, "Těleso 2")}, {}},
                {"a", "b"});
  const StepId g = add("G", group_of({BodyId{e, 0}, BodyId{e, 1}}));
  fake->prepare(g, COut{{fake_body(BodyId{e, 0}, "Těleso 1")}, {BodyId{e, 1}}});
  doc_set_marker(*doc, 3);
  doc->step_cache.clear(); // the outputs were scripted after the steps had been evaluated
  ASSERT_TRUE(doc_rename_step(*doc, g, "Skupina"));

  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::warning("a; b"));
  EXPECT_EQ(doc_step_status(*doc, g), StepStatus::done());
  EXPECT_EQ(doc_step_status(*doc, 99), StepStatus::done());
  ASSERT_TRUE(doc_step_result(*doc, e));
  EXPECT_EQ(doc_step_result(*doc, e)->bodies.size(), 2u);
  EXPECT_FALSE(doc_step_result(*doc, 99));
  EXPECT_EQ(doc_body_step(*doc, BodyId{e, 0}), g);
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
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::error("Vstupní krok 'S' je potlačený"));
  ASSERT_TRUE(doc_set_step_suppressed(*doc, s, false));
  EXPECT_EQ(doc_step_status(*doc, f), StepStatus::error("Vysunutí: nulová délka"));
  doc_set_marker(*doc, 1);
  EXPECT_TRUE(doc->evaluated_steps.empty());
  EXPECT_EQ(doc->reused_steps, (std::vector<StepId>{s}));
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::done());
  EXPECT_EQ(doc_step_status(*doc, f), StepStatus::done());
}

// Step editing --------------------------------------------------------------------------------------

TEST_F(Fixture, NewStepsGoToTheMarker) {
  EXPECT_EQ(add("A", sketch_kind()), 1u);
  EXPECT_EQ(doc->recipe.marker, 1u);
  EXPECT_EQ(add("B", sketch_kind()), 2u);
  EXPECT_EQ(doc->recipe.marker, 2u);
  add("C", sketch_kind());
  doc_set_marker(*doc, 0);
  EXPECT_EQ(add("D", sketch_kind()), 4u);
  EXPECT_EQ(step_ids(), (std::vector<StepId>{4, 1, 2, 3}));
  EXPECT_EQ(doc->recipe.marker, 1u);
  EXPECT_EQ(doc->evaluated_steps, (std::vector<StepId>{4}));
}

TEST(StepEditing, AMarkerBeyondTheStepsIsClampedBeforeInserting) {
  Recipe r;
  r.steps = {Step{1, "A", false, sketch_kind(), std::nullopt}};
  r.next_id = 2;
  r.marker = 10;
  r.active = 7;
  auto doc = doc_from_parts(std::move(r), {}, std::make_unique<FakeEvaluator>(), {});
  const StepId id = doc_insert_new_step(*doc, "B", sketch_kind());
  EXPECT_EQ(doc->recipe.steps[1].id, id);
  EXPECT_EQ(doc->recipe.steps[1].component, std::optional<CompId>{7});
  EXPECT_EQ(doc->recipe.marker, 2u);
  doc_set_marker(*doc, 99);
  EXPECT_EQ(doc->recipe.marker, 2u);
}

TEST_F(Fixture, DeleteMovesTheMarkerAndReturnsTheDependants) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  const StepId c = add("C", sketch_kind());
  const StepId d = add("D", group_of({BodyId{b, 0}}));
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

  auto deps_b = doc_delete_step(*doc, b);
  ASSERT_TRUE(deps_b);
  EXPECT_TRUE(deps_b->empty());
  EXPECT_EQ(doc->recipe.marker, 2u);
  EXPECT_EQ(doc->recipe.hidden, (std::set<BodyId>{BodyId{c, 0}}));
  EXPECT_TRUE(doc->recipe.holes.empty());
  EXPECT_EQ(doc->recipe.materials.size(), 1u);
  EXPECT_TRUE(doc->recipe.appearances.empty());
  EXPECT_TRUE(doc->recipe.face_appearances.empty());
  EXPECT_EQ(doc->recipe.body_comp.size(), 1u);

  const StepId e = add("E", extrude_of(a));
  const StepId f = add("F", extrude_of(a, "1"));
  auto deps_a = doc_delete_step(*doc, a);
  ASSERT_TRUE(deps_a);
  EXPECT_EQ(*deps_a, (std::vector<StepId>{e, f}));
  EXPECT_EQ(doc_step_status(*doc, e), StepStatus::error("Vstupní krok 1 neexistuje (smazaný)"));
  // Ids are never reused.
  ASSERT_TRUE(doc_delete_step(*doc, f));
  EXPECT_EQ(add("G", sketch_kind()), f + 1);
}

TEST_F(Fixture, MovesKeepInputsBeforeTheirUsers) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", extrude_of(a));
  add("C", sketch_kind());
  auto before = move_step(*doc, b, 0);
  ASSERT_FALSE(before);
  EXPECT_EQ(doc_step_label(before.error()), "Krok 'B' nelze přesunout před svůj vstup 'A'");
  auto after = move_step(*doc, a, 1);
  ASSERT_FALSE(after);
  EXPECT_EQ(doc_step_label(after.error()), "Krok 'A' nelze přesunout za krok 'B', který na něm závisí");
  EXPECT_EQ(step_ids(), (std::vector<StepId>{1, 2, 3}));
  const auto undo_len = doc->undo.size();
  ASSERT_TRUE(move_step(*doc, b, 1)); // its own place
  EXPECT_EQ(doc->undo.size(), undo_len);
  ASSERT_TRUE(move_step(*doc, b, 100));
  EXPECT_EQ(step_ids(), (std::vector<StepId>{1, 3, 2}));
  EXPECT_EQ(doc->undo.size(), undo_len + 1);
  EXPECT_EQ(doc->recipe.marker, 3u);
}

TEST_F(Fixture, TakingBackTheCreationOfTheLastStepOnly) {
  const StepId a = add("A", sketch_kind());
  const StepId b = add("B", sketch_kind());
  EXPECT_FALSE(doc_undo_step_creation(*doc, a));
  EXPECT_FALSE(doc_undo_step_creation(*doc, 77));
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
  EXPECT_TRUE(doc_undo_step_creation(*doc, b));
  EXPECT_EQ(step_ids(), (std::vector<StepId>{a}));
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_FALSE(doc_redo(*doc));
}

TEST(StepInputs, WhyAnInputGivesNoResult) {
  std::vector<Step> steps = {Step{1, "A", false, sketch_kind(), {}}, Step{2, "B", true, sketch_kind(), {}},
                             Step{3, "C", false, sketch_kind(), {}}, Step{4, "D", false, sketch_kind(), {}},
                             Step{5, "E", true, sketch_kind(), {}}};
  const std::unordered_map<StepId, std::size_t> index_of = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
  const std::map<StepId, StepStatus> statuses = {{3, StepStatus::error("x")}, {4, StepStatus::warning("w")}};
  const std::vector<std::tuple<StepId, std::string>> cases = {
      {9, "Vstupní krok 9 neexistuje (smazaný)"},
      {5, "Vstupní krok 'E' je až za tímto krokem"}, // also suppressed: the position wins
      {2, "Vstupní krok 'B' je potlačený"},
      {3, "Vstupní krok 'C' má chybu"},
      {4, "Vstupní krok 'D' nemá výsledek"},
      {1, "Vstupní krok 'A' nemá výsledek"},
  };
  for (const auto& [input, text] : cases)
    EXPECT_EQ(input_step_error_text(index_of, steps, input, 4, statuses), text) << input;
}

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
  const auto p2 = doc_set_preview(*doc, PreviewNew{extrude_of(s, "20"), "E"});
  EXPECT_EQ(p1, (PreviewShown{true, 2}));
  EXPECT_EQ(p2, (PreviewShown{true, 2}));
  EXPECT_EQ(doc->recipe.steps.size(), 2u);
  EXPECT_EQ(doc_committed_recipe(*doc).next_id, 2u);
  EXPECT_EQ(doc->preview_step, std::optional<StepId>{2});
  const auto undo_len = doc->undo.size();

  // Committing the tool's step after its preview.
  const StepId id = add("E", extrude_of(s, "20"));
  EXPECT_EQ(id, p2.id);
  EXPECT_EQ(doc->undo.size(), undo_len + 1);
  EXPECT_EQ(recipe_step_by_id(doc->undo.back().recipe(), id), nullptr);
  EXPECT_FALSE(doc->preview_base.has_value());
}

TEST_F(Fixture, ClearingWithoutAPreviewDoesNothing) {
  add("S", sketch_kind());
  const auto gen = doc->generation;
  EXPECT_EQ(doc_set_preview(*doc, PreviewClear{}), PreviewShown{});
  EXPECT_EQ(doc->generation, gen);
  EXPECT_FALSE(doc_end_preview(*doc));
}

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

TEST_F(Fixture, ReplacePreviewOfAMissingStep) {
  const StepId s = add("S", sketch_kind());
  const StepId e = add("E", extrude_of(s));
  ASSERT_TRUE(doc_set_preview(*doc, PreviewReplace{e, extrude_of(s, "99")}).shown);
  EXPECT_EQ(std::get<Extrude>(doc->recipe.steps[1].kind).extent, Extent{ExprText{"99"}});
  EXPECT_EQ(std::get<Extrude>(doc_committed_recipe(*doc).steps[1].kind).extent, Extent{ExprText{"10"}});
  const auto gen = doc->generation;
  EXPECT_EQ(doc_set_preview(*doc, PreviewReplace{42, sketch_kind()}), (PreviewShown{false, 42}));
  EXPECT_FALSE(doc->preview_base.has_value());
  EXPECT_EQ(std::get<Extrude>(doc->recipe.steps[1].kind).extent, Extent{ExprText{"10"}});
  EXPECT_EQ(doc->generation, gen + 1);
}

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
  test::FakeEvaluator ev;
  const core::SolidOwnerId mine = core::current_solid_owner_id();
  auto fork = ev.fork_for_thread();
  auto* forked = static_cast<test::FakeEvaluator*>(fork.get());
  EXPECT_EQ(forked->held_owner(), std::optional<core::SolidOwnerId>{mine});
  EXPECT_EQ(core::solid_owner_id_slot(), core::kSolidOwnerLent);

  core::SolidOwnerId seen = 0;
  std::thread worker([&] {
    forked->adopt_thread_id();
    seen = core::solid_owner_id_slot();
    forked->release_thread_id();
  });
  worker.join();
  EXPECT_EQ(seen, mine);
  EXPECT_EQ(forked->held_owner(), std::optional<core::SolidOwnerId>{mine});
  forked->adopt_thread_id();
  EXPECT_EQ(core::solid_owner_id_slot(), mine);
  EXPECT_EQ(forked->held_owner(), std::nullopt);
  forked->adopt_thread_id(); // nothing held: nothing happens
  EXPECT_EQ(core::solid_owner_id_slot(), mine);
}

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
  const FileBytes broken = {'x'};
  EXPECT_FALSE(ev.load_output(broken));
}

} // namespace
} // namespace kovra::doc
