/*
 * Exercises the component operations of a document: adding, renaming, deleting, activating, hiding
 * and grounding, assigning bodies, and finding what joints tie together. Each test drives the
 * public functions on the fixture's document and then reads the recipe and the undo and redo
 * stacks directly. Some states are written straight into the recipe, because the functions would
 * refuse or tidy them: dangling ids, parent loops, redundant assignments. Refusals are compared by
 * their exact Czech message.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kovra-doc/src/components.hpp"
#include "kovra-doc/tests/model/fixture.hpp"

namespace kovra::doc {
namespace {

using test::joint_of;
using test::sketch_with;

struct Components : test::ModelFixture {
  // A refused add marks the test as failed and gives 0, which differs from the first id handed
  // out, 1; the test then runs on.
  CompId comp(std::string name = {}, std::optional<CompId> parent = std::nullopt) {
    auto r = doc_add_component(*doc, name, parent);
    EXPECT_TRUE(r.has_value());
    return r.value_or(0);
  }
  static std::string text(const DocError& e) { return doc_step_label(e); }
};

TEST_F(Components, NamingAndIds) {
  EXPECT_EQ(comp(), 1u);
  EXPECT_EQ(doc->recipe.components[0].name, "Komponenta1");
  EXPECT_EQ(comp("  Rám  "), 2u);
  EXPECT_EQ(doc->recipe.components[1].name, "Rám");
  // Ids and default names are numbered differently: after 2 and 7 the next id is 8, while the name
  // counts components, so the third one is Komponenta3.
  doc->recipe.components = {Component{2, "A", {}}, Component{7, "B", {}}};
  EXPECT_EQ(comp(), 8u);
  EXPECT_EQ(doc->recipe.components.back().name, "Komponenta3");
  doc->recipe.components.clear();
  // An unknown parent refuses the add; the component does not quietly land at the top level.
  auto missing = doc_add_component(*doc, "X", CompId{5});
  ASSERT_FALSE(missing);
  EXPECT_EQ(text(missing.error()), "Nadřazená komponenta neexistuje");
}

TEST_F(Components, RenameRefusals) {
  const CompId a = comp("A");
  // Blanks are trimmed before the check, so a name of a space and a tab counts as empty.
  auto empty = doc_rename_component(*doc, a, " \t ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(text(empty.error()), "Komponenta musí mít jméno");
  auto missing = doc_rename_component(*doc, 9, "B");
  ASSERT_FALSE(missing);
  EXPECT_EQ(text(missing.error()), "Komponenta neexistuje");
  // Renaming to the same name succeeds but leaves no undo entry, so undo has no step without
  // effect.
  const std::size_t history = doc->undo.size();
  ASSERT_TRUE(doc_rename_component(*doc, a, "A"));
  EXPECT_EQ(doc->undo.size(), history);
  ASSERT_TRUE(doc_rename_component(*doc, a, " Víko "));
  EXPECT_EQ(doc_find_component(*doc, a)->name, "Víko");
}

TEST_F(Components, DeleteMovesEverythingToTheParent) {
  // The value only chooses whether B sits under A or at the top level; the expected parent is
  // taken from the id that A really gets.
  for (std::optional<CompId> top : {std::optional<CompId>{}, std::optional<CompId>{CompId{1}}}) {
    SCOPED_TRACE(top ? "under A" : "top level");
    // Each pass needs a fresh document: components left from the first pass would break the count
    // of four below.
    SetUp();
    const CompId a = comp("A");
    const CompId b = comp("B", top ? std::optional<CompId>{a} : std::nullopt);
    const CompId c = comp("C", b);
    const CompId d = comp("D", b);
    const CompId other = comp("E");
    // A new step joins the active component, so S1 belongs to B and has to move when B is deleted.
    ASSERT_TRUE(doc_set_active_component(*doc, b));
    const StepId s1 = add("S1", sketch_with({}));
    const StepId j1 = add("J1", joint_of(b, other));
    const StepId j2 = add("J2", joint_of(other, b));
    const StepId j3 = add("J3", joint_of(c, other));
    ASSERT_TRUE(doc_set_active_component(*doc, std::nullopt));
    ASSERT_TRUE(doc_set_body_component(*doc, BodyId{s1, 1}, c)); // stays with C
    // Written directly because the setter drops an assignment equal to the step's own component,
    // and S1 is already in B.
    doc->recipe.body_comp.emplace_back(BodyId{s1, 2}, b);
    doc->recipe.hidden_comps = {b, d};
    doc->recipe.grounded = {b};
    doc->recipe.active = b;

    ASSERT_TRUE(doc_delete_component(*doc, b));
    const Recipe& r = doc->recipe;
    const std::optional<CompId> p = top ? std::optional<CompId>{a} : std::nullopt;
    // A, C, D and E remain in their old order, so index 1 is C and index 2 is D.
    ASSERT_EQ(r.components.size(), 4u);
    EXPECT_EQ(r.components[1].id, c);
    EXPECT_EQ(r.components[1].parent, p);
    EXPECT_EQ(r.components[2].parent, p);
    EXPECT_EQ(step(s1).component, p);
    EXPECT_EQ(r.body_comp[0].second, std::optional<CompId>{c});
    EXPECT_EQ(r.body_comp[1].second, p);
    EXPECT_EQ(r.active, p);
    // The hidden and grounded marks of B vanish with it and are not handed to the parent; D keeps
    // its own mark.
    EXPECT_EQ(r.hidden_comps, (std::set<CompId>{d}));
    EXPECT_TRUE(r.grounded.empty());
    // B is the first side of J1 and the second side of J2, and either is enough to suppress the
    // joint. J3 ties C, which survives, so it stays in force.
    EXPECT_TRUE(step(j1).suppressed);
    EXPECT_TRUE(step(j2).suppressed);
    EXPECT_FALSE(step(j3).suppressed);
    EXPECT_EQ(std::get<Joint>(step(j1).kind).one_comp, std::optional<CompId>{b}); // fields untouched
  }
  auto missing = doc_delete_component(*doc, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(text(missing.error()), "Komponenta neexistuje");
}

TEST_F(Components, BodyAssignments) {
  const CompId a = comp("A");
  const CompId b = comp("B");
  ASSERT_TRUE(doc_set_active_component(*doc, a));
  const StepId s = add("S", sketch_with({}));
  const BodyId body{s, 0};
  // Without an entry of its own, a body follows the component of the step that made it.
  EXPECT_EQ(doc_find_body_comp(*doc, body), std::optional<CompId>{a});
  ASSERT_TRUE(doc_set_body_component(*doc, body, b));
  EXPECT_EQ(doc_find_body_comp(*doc, body), std::optional<CompId>{b});
  // Going back to the step's component removes the entry instead of storing a redundant one.
  ASSERT_TRUE(doc_set_body_component(*doc, body, a));
  EXPECT_TRUE(doc->recipe.body_comp.empty());
  // An explicit "no component" is stored as an entry, because having no entry would mean A again.
  ASSERT_TRUE(doc_set_body_component(*doc, body, std::nullopt));
  ASSERT_EQ(doc->recipe.body_comp.size(), 1u);
  EXPECT_EQ(doc->recipe.body_comp[0].second, std::nullopt);
  EXPECT_FALSE(doc_set_body_component(*doc, body, CompId{42}));
  // An entry naming a component that does not exist reads as no component; it does not fall back
  // to the step's A.
  doc->recipe.body_comp = {{body, CompId{42}}};
  EXPECT_EQ(doc_find_body_comp(*doc, body), std::nullopt);
  EXPECT_EQ(doc_find_body_comp(*doc, BodyId{77, 0}), std::nullopt);
  EXPECT_EQ(doc_step_component(*doc, s), std::optional<CompId>{a});
  EXPECT_EQ(doc_step_component(*doc, 77), std::nullopt);
}

TEST_F(Components, VisibilityAndAncestry) {
  const CompId a = comp("A");
  const CompId b = comp("B", a);
  const CompId c = comp("C", b);
  doc_set_component_visible(*doc, a, false);
  // The first check reads only the component's own mark, the second also those of its parents:
  // hiding A leaves C marked visible but not shown.
  EXPECT_TRUE(doc_component_visible(*doc, c));
  EXPECT_FALSE(doc_component_shown_with_parents(*doc, c));
  doc_set_component_visible(*doc, a, true);
  EXPECT_TRUE(doc_component_shown_with_parents(*doc, c));
  // The parent 50 does not exist, and an orphan still counts as shown.
  doc->recipe.components.push_back(Component{9, "Sirotek", CompId{50}});
  EXPECT_TRUE(doc_component_shown_with_parents(*doc, 9));
  // A broken chain that loops ends.
  doc->recipe.components.push_back(Component{10, "X", CompId{11}});
  // Now 10 and 11 are each other's parent. The walk up has to stop by itself, finding neither a
  // hidden parent nor component 1.
  doc->recipe.components.push_back(Component{11, "Y", CompId{10}});
  EXPECT_TRUE(doc_component_shown_with_parents(*doc, 10));
  EXPECT_FALSE(component_is_ancestor_or_self(*doc, CompId{1}, 10));

  EXPECT_TRUE(component_is_ancestor_or_self(*doc, c, c));
  EXPECT_TRUE(component_is_ancestor_or_self(*doc, a, c));
  // No component stands for the top level, an ancestor of whatever has an unbroken chain up to it.
  EXPECT_TRUE(component_is_ancestor_or_self(*doc, std::nullopt, c));
  EXPECT_FALSE(component_is_ancestor_or_self(*doc, c, b));
  // The orphan's chain breaks off at 50 and never reaches the top level.
  EXPECT_FALSE(component_is_ancestor_or_self(*doc, std::nullopt, 9));
}

TEST_F(Components, UnitsAndViewStateDuringPreview) {
  auto deg = doc_set_units(*doc, Unit::deg);
  ASSERT_FALSE(deg);
  EXPECT_EQ(text(deg.error()), "Jednotky dokumentu musí být délka");
  // The document is in millimetres already, so setting them again must not add to the undo
  // history.
  const std::size_t history = doc->undo.size();
  ASSERT_TRUE(doc_set_units(*doc, Unit::mm));
  EXPECT_EQ(doc->undo.size(), history);
  ASSERT_TRUE(doc_set_units(*doc, Unit::in));
  EXPECT_EQ(doc->recipe.units, Unit::in);

  const CompId a = comp("A");
  const std::size_t before = doc->undo.size();
  // The active component, the visibility and the variants are all changed while a preview runs.
  // They must outlive its end and leave the undo history as it was.
  doc_set_preview(*doc, PreviewNew{sketch_with({}), "Náhled"});
  ASSERT_TRUE(doc_set_active_component(*doc, a));
  doc_set_component_visible(*doc, a, false);
  doc_set_variants(*doc, VariantTable{{"x"}, {{"1"}}});
  doc_end_preview(*doc);
  EXPECT_EQ(doc->recipe.active, std::optional<CompId>{a});
  EXPECT_EQ(doc->recipe.hidden_comps, (std::set<CompId>{a}));
  EXPECT_EQ(doc->recipe.variants.params, (std::vector<std::string>{"x"}));
  EXPECT_EQ(doc->undo.size(), before);
  ASSERT_TRUE(doc_undo(*doc)); // takes back the component, keeps the view state
  EXPECT_TRUE(doc->recipe.components.empty());
  EXPECT_EQ(doc->recipe.hidden_comps, (std::set<CompId>{a}));
  EXPECT_FALSE(doc_set_active_component(*doc, CompId{5}));
}

TEST_F(Components, ReplaceStepWithoutUndo) {
  const StepId s = add("S", sketch_with({}));
  add("T", sketch_with({}));
  // Undoing T leaves one entry to redo, so the test can see the replacement clear it while the
  // undo count stays the same.
  ASSERT_TRUE(doc_undo(*doc));
  const std::size_t undo = doc->undo.size();
  ASSERT_EQ(doc->redo.size(), 1u);
  ASSERT_TRUE(doc_replace_step_no_undo(*doc, s, sketch_with({SketchDim{"d", Unit::mm, "1"}})));
  EXPECT_TRUE(doc->redo.empty());
  EXPECT_EQ(doc->undo.size(), undo);
  EXPECT_EQ(std::get<Sketch>(step(s).kind).dims.size(), 1u);
  auto missing = doc_replace_step_no_undo(*doc, 99, sketch_with({}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(text(missing.error()), "Krok 99 neexistuje");
}

TEST_F(Components, JointConnectedComponents) {
  const CompId a = comp("A");
  const CompId b = comp("B");
  const CompId c = comp("C", b);
  const CompId d = comp("D");
  EXPECT_EQ(joint_connected_components(*doc, std::nullopt, d), (std::set<CompId>{d}));
  const StepId j1 = add("J1", joint_of(a, b));
  const StepId j2 = add("J2", joint_of(d, a));
  add("J3", joint_of(b, d)); // closes a loop
  // C is in the result although no joint names it: reaching B brings in its child.
  EXPECT_EQ(joint_connected_components(*doc, std::nullopt, a), (std::set<CompId>{a, b, c, d}));
  // It does not work upwards: starting from C does not reach its parent B or B's joints.
  EXPECT_EQ(joint_connected_components(*doc, std::nullopt, c), (std::set<CompId>{c}));
  // The step given is an exclusive bound. Before J2 there is only J1, giving A, B and B's child C;
  // before J1 there is no joint at all.
  EXPECT_EQ(joint_connected_components(*doc, j2, a), (std::set<CompId>{a, b, c}));
  EXPECT_EQ(joint_connected_components(*doc, j1, a), (std::set<CompId>{a}));
  // A bound that matches no step leaves all joints in.
  EXPECT_EQ(joint_connected_components(*doc, StepId{999}, a), (std::set<CompId>{a, b, c, d}));
  ASSERT_TRUE(doc_set_step_suppressed(*doc, j1, true));
  // The bound is the id of J3, so that joint is out, and J1 is suppressed. Only J2 is left, tying
  // D to A.
  EXPECT_EQ(joint_connected_components(*doc, j2 + 1, a), (std::set<CompId>{a, d}));
  // With the marker at the very start, no joint is in effect.
  doc_set_marker(*doc, 0);
  EXPECT_EQ(joint_connected_components(*doc, std::nullopt, a), (std::set<CompId>{a}));

  doc->recipe.grounded = {a};
  EXPECT_TRUE(is_component_grounded(*doc, a));
  // While a preview runs, grounding is read from the committed state, where A is grounded and B is
  // not.
  doc_set_preview(*doc, PreviewNew{sketch_with({}), "Náhled"});
  doc->recipe.grounded = {b}; // an uncommitted change never counts
  EXPECT_FALSE(is_component_grounded(*doc, b));
  EXPECT_TRUE(is_component_grounded(*doc, a));
}

TEST(VariantTable, ReplaceCopiesTheTable) {
  Recipe r;
  VariantTable t{{"a", "b"}, {{"1", "2"}}};
  replace_variant_table(r, t);
  // Clearing the caller's table afterwards must leave the recipe's row in place.
  t.rows.clear();
  EXPECT_EQ(r.variants.rows.size(), 1u);
}

} // namespace
} // namespace kovra::doc
