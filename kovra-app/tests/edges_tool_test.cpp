// The fillet and chamfer tool on a real 40 × 20 × 10 block: the set requests of its panel as a
// table of before and after states, its build's messages and payloads, the fitting of a chamfer
// set's second field, and end to end through the tool driver as a user runs it: an edge clicked,
// a radius typed with a decimal comma, the preview seen before Enter, a second set, a chamfer of
// each kind, Escape, Ctrl+Z, a double click on the timeline, a save and a reopen; volumes are
// checked against the closed form of the removed material.

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// 40 × 20 × 10 gives 8000 mm³. The volume checks allow kBlock * 1e-4, which is 0.8 mm³, so a 1 mm
// round along a 20 mm edge, about 4.29 mm³, still shows clearly.
constexpr double kBlock = 40.0 * 20.0 * 10.0;
// What a quarter round of radius r takes off a 90° edge of length l.
double quarter_round(double r, double l) {
  // The square r × r at the corner less the quarter disc inside it, carried along the edge: r = 2
  // and l = 20 give 0.2146 · 4 · 20 ≈ 17.17 mm³, r = 1 gives about 4.29 mm³. It holds only where
  // the two faces meet at a right angle and the round runs the whole edge.
  return (1.0 - std::numbers::pi / 4.0) * r * r * l;
}

using test::recipe_text;

SelectionItem item(std::uint8_t kind, std::uint32_t index) {
  // A made-up pick on body 7.0. The set requests only move picks about and compare them, so no
  // such body or document has to exist.
  return SelectionItem{kind, 0, index, pack_body_id(7, 0), 0};
}

// Set requests --------------------------------------------------------------------------------

TEST(EdgeSets, PanelRequestsMovePicksBetweenTheSlotAndTheSets) {
  const SelectionItem a = item(kSelectionEdge, 1), b = item(kSelectionEdge, 2), c = item(kSelectionFace, 3);
  // The picks of each set (the active one's are the slot's), the active index, the slot.
  struct State {
    std::vector<std::vector<SelectionItem>> sets;
    std::size_t active = 0;
    std::vector<SelectionItem> slot;
  };
  struct Case {
    const char* name;
    State before;
    std::function<void(e::EdgesTool&, ToolInput&)> request;
    State after;
  };
  // In each state below the active set's own list is empty, because its picks are held by the
  // slot. The row that deletes the active middle set shows the rule: b goes with its set, set {a}
  // stays at 0, the set with c moves to index 1, and c leaves that set's list for the slot.
  const Case cases[] = {
      {"+ sada moves the slot into the active set",
       {{{}}, 0, {a, b}},
       [](auto& tool, auto& slot) { e::edges_add_set(tool, slot); },
       {{{a, b}, {}}, 1, {}}},
      {"make set 0 active swaps the picks",
       {{{a}, {}}, 1, {b}},
       [](auto& tool, auto& slot) { e::edges_make_active(tool, slot, 0); },
       {{{}, {b}}, 0, {a}}},
      {"making the active set active changes nothing",
       {{{a}, {}}, 1, {b}},
       [](auto& tool, auto& slot) { e::edges_make_active(tool, slot, 1); },
       {{{a}, {}}, 1, {b}}},
      {"deleting the set before the active one keeps the slot",
       {{{a}, {b}, {}}, 2, {c}},
       [](auto& tool, auto& slot) { e::edges_delete_set(tool, slot, 0); },
       {{{b}, {}}, 1, {c}}},
      {"deleting a set after the active one keeps the slot",
       {{{}, {b}}, 0, {a}},
       [](auto& tool, auto& slot) { e::edges_delete_set(tool, slot, 1); },
       {{{}}, 0, {a}}},
      {"deleting the active last set brings the previous one's picks back",
       {{{a}, {}}, 1, {b}},
       [](auto& tool, auto& slot) { e::edges_delete_set(tool, slot, 1); },
       {{{}}, 0, {a}}},
      {"deleting the active middle set activates the one that moved into its place",
       {{{a}, {}, {c}}, 1, {b}},
       [](auto& tool, auto& slot) { e::edges_delete_set(tool, slot, 1); },
       {{{a}, {}}, 1, {c}}},
      {"the only set is never deleted",
       {{{}}, 0, {a}},
       [](auto& tool, auto& slot) { e::edges_delete_set(tool, slot, 0); },
       {{{}}, 0, {a}}},
  };
  // Fillet and chamfer sets share these requests, so every row must come out the same for both
  // kinds.
  for (const bool chamfer : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (chamfer ? " (chamfer)" : " (fillet)"));
      std::vector<e::EdgeSet> sets;
      for (std::size_t i = 0; i < c.before.sets.size(); ++i) {
        e::EdgeSet set = e::new_edge_set(chamfer);
        set.picks = c.before.sets[i];
        set.value.text = fmt::format("{} mm", 5 + i); // typed values the requests must not copy
        sets.push_back(std::move(set));
      }
      auto tool = e::edges_tool_new(chamfer, std::move(sets));
      // The tool and its slot are put into the before state by hand, so a request runs without a
      // session, a panel or a document.
      tool->active = c.before.active;
      ToolInput slot = e::edges_slot();
      slot.picks = c.before.slot;
      c.request(*tool, slot);
      // Only the picks, the active index and the slot are compared here; the values a new set
      // starts with are checked in the next test.
      std::vector<std::vector<SelectionItem>> picks;
      for (const e::EdgeSet& set : tool->sets)
        picks.push_back(set.picks);
      EXPECT_EQ(picks, c.after.sets);
      EXPECT_EQ(tool->active, c.after.active);
      EXPECT_EQ(slot.picks, c.after.slot);
    }
  }
}

TEST(EdgeSets, ANewSetHasTheDefaultsOfItsKindNotACopy) {
  for (const bool chamfer : {false, true}) {
    // An empty list of sets still gives a tool with one default set, which is why sets[0] can be
    // used at once.
    auto tool = e::edges_tool_new(chamfer, {});
    // Both changes differ from what the new set must hold, so a set copied from the first one
    // would fail the comparison with new_edge_set, the checks on the text, or both.
    tool->sets[0].value.text = "5 mm";
    tool->sets[0].kind = e::kChamferTwoDistances;
    ToolInput slot = e::edges_slot();
    e::edges_add_set(*tool, slot);
    ASSERT_EQ(tool->sets.size(), 2u);
    EXPECT_EQ(tool->sets[1], e::new_edge_set(chamfer));
    EXPECT_EQ(tool->sets[1].value.label, chamfer ? "Vzdálenost" : "Poloměr");
    EXPECT_EQ(tool->sets[1].value.text, chamfer ? "1 mm" : "2 mm");
  }
}

TEST(EdgeSets, TheSecondChamferFieldFitsItsKindAndKeepsATypedDistance) {
  e::EdgeSet set = e::new_edge_set(true);
  struct Step {
    std::uint8_t kind;
    const char* typed; // typed into value2 after fitting, or null
    const char* label;
    const char* text;
    doc::Unit unit;
  };
  // One set passes through all the rows, so their order matters. Going from a distance to an angle
  // gives 45 deg, and going back gives 1 mm, since the 30 deg typed in between is no length. The 4
  // mm typed next survives the equal kind, which does not use the second field, and is still there
  // when two distances are chosen again.
  const Step steps[] = {
      {e::kChamferTwoDistances, "3 mm", "Vzdálenost 2", "3 mm", doc::Unit::mm},
      {e::kChamferDistanceAngle, nullptr, "Úhel", "45 deg", doc::Unit::deg},
      {e::kChamferDistanceAngle, "30 deg", "Úhel", "30 deg", doc::Unit::deg},
      {e::kChamferTwoDistances, nullptr, "Vzdálenost 2", "1 mm", doc::Unit::mm},
      {e::kChamferTwoDistances, "4 mm", "Vzdálenost 2", "4 mm", doc::Unit::mm},
      {e::kChamferEqual, nullptr, "Vzdálenost 2", "4 mm", doc::Unit::mm},
      {e::kChamferTwoDistances, nullptr, "Vzdálenost 2", "4 mm", doc::Unit::mm},
  };
  for (const Step& s : steps) {
    set.kind = s.kind;
    // The fit runs before the text is typed, as in the panel, so a row with null shows what the
    // fit itself left in the field.
    e::chamfer_fit_value2(set);
    if (s.typed)
      set.value2.text = s.typed;
    EXPECT_EQ(set.value2.label, s.label);
    EXPECT_EQ(set.value2.text, s.text);
    EXPECT_EQ(set.value2.unit, s.unit);
  }
}

// Build on a real block --------------------------------------------------------------------------

class EdgesBuild : public ::testing::Test {
protected:
  void SetUp() override {
    sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    // The point is the middle of the top edge at x = 40; that edge and its opposite at x = 0 both
    // run 20 mm along y, the length the volume formulas use.
    right = doc_nearest_edge(app(), block, 0, {40, 10, 10});
    left = doc_nearest_edge(app(), block, 0, {0, 10, 10});
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a lookup
    // that found something other than an edge or a face.
    ASSERT_EQ(right.kind, kSelectionEdge);
    ASSERT_EQ(left.kind, kSelectionEdge);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // The result is dereferenced without a check, so pass only edges that the block has at the time
  // of the call.
  doc::TopoRef ref(const SelectionItem& edge) { return *doc_edge_ref(app(), edge.id, edge.index); }
  // The tool has a single slot, and build reads the picks of the active set from it; the other
  // sets bring their own.
  std::vector<ToolInput> slot(std::vector<SelectionItem> picks) {
    std::vector<ToolInput> s{e::edges_slot()};
    s[0].picks = std::move(picks);
    return s;
  }

  test::ToolDriver t;
  doc::StepId sketch = 0, block = 0;
  SelectionItem right, left, top;
};

TEST_F(EdgesBuild, MessagesInOrder) {
  struct Case {
    const char* name;
    bool chamfer;
    std::vector<SelectionItem> slot;
    std::function<void(e::EdgesTool&)> set;
    std::string want; // ending in ": " a prefix (the evaluator's message follows)
  };
  // For the cases where the default single set is left as it is.
  const auto none = [](e::EdgesTool&) {};
  const Case cases[] = {
      {"nothing picked", false, {}, none, "Vyberte hrany nebo plochy přesného tělesa"},
      {"nothing picked, chamfer", true, {}, none, "Vyberte hrany nebo plochy přesného tělesa"},
      {"a body is no edge",
       false,
       {test::body_item({block, 0})},
       none,
       "Vyberte hrany nebo plochy přesného tělesa"},
      {"second set empty",
       false,
       {},
       [&](e::EdgesTool& tool) {
         // Set 0 keeps its picks itself and the active set 1 reads the empty slot, so set 1 is the
         // empty one. The message counts from one, hence Sada 2.
         tool.sets.push_back(e::new_edge_set(false));
         tool.sets[0].picks = {right};
         tool.active = 1;
       },
       "Sada 2: vyberte hrany nebo plochy"},
      {"the first empty set is reported",
       false,
       {right},
       [](e::EdgesTool& tool) {
         // The active index stays 0, so the slot's edge belongs to the first set and both added
         // sets are empty; only the earlier of them is named.
         tool.sets.push_back(e::new_edge_set(false));
         tool.sets.push_back(e::new_edge_set(false));
       },
       "Sada 2: vyberte hrany nebo plochy"},
      {"a radius that does not resolve",
       false,
       {right},
       [](e::EdgesTool& tool) { tool.sets[0].value.text = "abc"; },
       "Poloměr: "},
      {"a chamfer angle that does not resolve",
       true,
       {right},
       [](e::EdgesTool& tool) {
         // The kind comes first, then the fit, then the text: a fit after the text could replace
         // it with the default angle, and the case would no longer test an unreadable one.
         tool.sets[0].kind = e::kChamferDistanceAngle;
         e::chamfer_fit_value2(tool.sets[0]);
         tool.sets[0].value2.text = "abc";
       },
       "Úhel: "},
      {"an equal chamfer does not read its hidden second field",
       true,
       {right},
       [](e::EdgesTool& tool) { tool.sets[0].value2.text = "abc"; },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = e::edges_tool_new(c.chamfer, {});
    c.set(*tool);
    // build is called directly, without a session, so the outcome can be read as a value and
    // nothing is added to the document.
    const ToolOutcome out = tool->build(slot(c.slot), app());
    if (c.want.empty()) {
      // The text abc in the second field has no effect for the equal kind, so the build must give
      // a step and there is no message to compare.
      EXPECT_TRUE(std::holds_alternative<ToolNewStep>(out));
      continue;
    }
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(EdgesBuild, AFaceAndOneOfItsOwnEdgesGiveEachEdgeOnce) {
  auto tool = e::edges_tool_new(false, {});
  // The middle of the top edge at y = 20, which is one of the four edges around the top face.
  const SelectionItem top_edge = doc_nearest_edge(app(), block, 0, {20, 20, 10});
  const ToolOutcome out = tool->build(slot({top, top_edge}), app());
  const auto* step = std::get_if<ToolNewStep>(&out);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->label, "Zaoblení");
  const auto& f = std::get<doc::Fillet>(step->kind);
  ASSERT_EQ(f.sets.size(), 1u);
  // The face brings four edges and the picked edge is one of them, so a build that did not drop
  // repeats would give five.
  EXPECT_EQ(f.sets[0].edges.size(), 4u);
  EXPECT_NE(std::ranges::find(f.sets[0].edges, ref(top_edge)), f.sets[0].edges.end());
  EXPECT_EQ(f.sets[0].radius.text, "2 mm");
  EXPECT_TRUE(f.tangent_chain);
}

TEST_F(EdgesBuild, ChamferKindsAndCarriedReferencesInThePayload) {
  // Built from a real edge, then its faces are given an origin id that no step here has. The
  // reference is put into the carried list by hand below, so this test depends only on how the
  // build passes it on.
  doc::TopoRef lost = ref(left);
  for (doc::FaceName& face : std::get<doc::EdgeName>(lost.name).faces)
    face.origin.id = 9999;
  struct Case {
    std::uint8_t kind;
    const char* second;
    doc::ChamferKind want;
  };
  const Case cases[] = {
      {e::kChamferEqual, nullptr, doc::ChamferEqual{{"1.5"}}},
      {e::kChamferTwoDistances, "2", doc::ChamferTwoDistances{{"1.5"}, {"2"}}},
      {e::kChamferDistanceAngle, "30 deg", doc::ChamferDistanceAngle{{"1.5"}, {"30 deg"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto tool = e::edges_tool_new(true, {});
    tool->tangent_chain = false;
    e::EdgeSet& set = tool->sets[0];
    set.kind = c.kind;
    // The spaces around the number must be gone in the payload, where every case expects 1.5.
    set.value.text = " 1.5 ";
    // Must follow the change of kind, so that the second field has the right label and unit before
    // its text is set.
    e::chamfer_fit_value2(set);
    if (c.second)
      set.value2.text = c.second;
    set.carried = {lost};
    const ToolOutcome out = tool->build(slot({right}), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label, "Zkosení");
    const auto& ch = std::get<doc::Chamfer>(step->kind);
    ASSERT_EQ(ch.sets.size(), 1u);
    // The order is part of the check: the edges picked in the slot come first and the carried
    // references follow them.
    EXPECT_EQ(ch.sets[0].edges, (std::vector<doc::TopoRef>{ref(right), lost}));
    EXPECT_EQ(ch.sets[0].kind, c.want);
    EXPECT_FALSE(ch.tangent_chain);
  }
}

TEST_F(EdgesBuild, StoredSetsLoadBackWithTheirUnresolvedReferencesCarried) {
  doc::TopoRef lost = ref(left);
  // A name no edge has and a place no edge is at.
  for (doc::FaceName& face : std::get<doc::EdgeName>(lost.name).faces)
    face.origin.id = 9999;
  // 40 mm above the top of the block. The name alone is not enough to lose the edge, because the
  // hint could still lead back to the one at x = 0.
  lost.hint->point = {0, 10, 50};
  const std::vector<doc::TopoRef> refs{ref(right), lost};
  // Only the references that find nothing come back, so right is left out of the result.
  EXPECT_EQ(e::topo_refs_unresolved(app(), refs), (std::vector<doc::TopoRef>{lost}));

  // The first set mixes a reference that resolves with one that does not; the second has only the
  // lost one and must still keep its kind and both values.
  const std::vector<doc::ChamferSet> stored{
      {refs, doc::ChamferTwoDistances{{"1 mm"}, {"2 mm"}}},
      {{lost}, doc::ChamferDistanceAngle{{"3 mm"}, {"30 deg"}}},
  };
  const auto sets = e::chamfer_sets_to_edge_sets(app(), stored);
  ASSERT_EQ(sets.size(), 2u);
  // The stored reference must come back as the very item the lookup gave for the edge, so that the
  // panel and the view treat it as an ordinary pick.
  EXPECT_EQ(sets[0].picks, (std::vector{right}));
  EXPECT_EQ(sets[0].carried, (std::vector{lost}));
  EXPECT_EQ(sets[0].kind, e::kChamferTwoDistances);
  EXPECT_EQ(sets[0].value2, ui::ValueField("Vzdálenost 2", "2 mm", doc::Unit::mm));
  // A set whose references are all lost loads with no picks instead of being dropped; otherwise
  // the next Enter would remove it from the step.
  EXPECT_TRUE(sets[1].picks.empty());
  EXPECT_EQ(sets[1].kind, e::kChamferDistanceAngle);
  EXPECT_EQ(sets[1].value, ui::ValueField("Vzdálenost", "3 mm", doc::Unit::mm));
  EXPECT_EQ(sets[1].value2, ui::ValueField("Úhel", "30 deg", doc::Unit::deg));

  // A stored fillet without sets reopens with one default set; the editor refuses other kinds.
  const doc::StepId empty = t.add("Zaoblení1", doc::Fillet{});
  ASSERT_TRUE(e::edit_edges_step(app(), empty));
  const auto* tool = dynamic_cast<const e::EdgesTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->sets, (std::vector{e::new_edge_set(false)}));
  EXPECT_EQ(tool->title(), "Upravit zaoblení");
  // The session has to be closed before the next call, so that the missing session checked at the
  // end shows the refusal opened none.
  end_tool_session(app(), false);
  EXPECT_FALSE(e::edit_edges_step(app(), block));
  EXPECT_FALSE(app().tool_session);
}

TEST(EdgesDemo, TheEditorDeclinesInTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  EXPECT_FALSE(e::edit_edges_step(*app, 1));
  // Without a real document nothing can resolve, so both references are returned, even though they
  // are default ones.
  EXPECT_TRUE(e::topo_refs_unresolved(*app, std::vector<doc::TopoRef>(2)).size() == 2u);
  // Starting the tool explains its refusal in the status line, while edit_edges_step above answers
  // with its false result.
  e::start_edges_tool(*app, true);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Hrany: jen ve skutečném dokumentu");
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

class EdgesEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    right = doc_nearest_edge(t.app(), block, 0, {40, 10, 10});
    left = doc_nearest_edge(t.app(), block, 0, {0, 10, 10});
    ASSERT_EQ(right.kind, kSelectionEdge);
    ASSERT_EQ(left.kind, kSelectionEdge);
  }
  doc::Document& d() { return t.document(); }
  // Null when no session is open or its tool is of another type. The tool belongs to the session,
  // so ask again after Enter, Escape or a new command instead of keeping the pointer.
  const e::EdgesTool* tool() {
    return t.app().tool_session ? dynamic_cast<const e::EdgesTool*>(t.app().tool_session->tool.get())
                                : nullptr;
  }
  double volume() { return test::total_volume(d()); }

  test::ToolDriver t;
  doc::StepId block = 0;
  SelectionItem right, left;
};

TEST_F(EdgesEndToEnd, OneEdgeRoundedByATypedRadiusThenTwoSetsInOneStep) {
  // Escape first: nothing changes.
  const std::string before = recipe_text(d().recipe);
  t.command("fillet");
  ASSERT_TRUE(tool());
  ASSERT_TRUE(t.click_item(right));
  ASSERT_TRUE(t.type_into("Poloměr", "3"));
  // Lets the preview be computed, so that Escape has a preview step to take back and not just an
  // open panel.
  t.settle();
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d().preview_step);
  EXPECT_EQ(recipe_text(d().recipe), before);

  t.command("fillet");
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->title(), "Zaoblení");
  EXPECT_TRUE(test::find_text("0 prvků (aktivní)")) << test::all_drawn_text();
  // The x that deletes a set is drawn only when there is more than one, since the last set cannot
  // be deleted; it is expected further down once a second set exists.
  EXPECT_FALSE(test::find_text("x"));
  ASSERT_TRUE(t.click_item(right));
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{right}));
  // The comma must reach the recipe as a point, with the zero kept: 2,0 is stored as 2.0.
  ASSERT_TRUE(t.type_into("Poloměr", "2,0"));
  t.settle();
  // The preview shows the rounded block before Enter.
  ASSERT_TRUE(d().preview_step);
  // The document's bodies already hold the previewed result, so the volume is 8000 − 17.17 ≈
  // 7982.83 before anything is committed.
  EXPECT_NEAR(volume(), kBlock - quarter_round(2, 20), kBlock * 1e-4);

  const std::size_t undo_before = d().undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].name, "Zaoblení1");
  const auto& one = std::get<doc::Fillet>(d().recipe.steps[2].kind);
  ASSERT_EQ(one.sets.size(), 1u);
  EXPECT_EQ(one.sets[0].radius.text, "2.0");
  // The same value as a plain number, so that an error in quarter_round cannot agree with itself.
  EXPECT_NEAR(volume(), 7982.83, kBlock * 1e-4);
  EXPECT_NEAR(volume(), kBlock - quarter_round(2, 20), kBlock * 1e-4);
  // The whole run of the tool, typing and preview included, leaves a single undo entry.
  EXPECT_EQ(d().undo.size(), undo_before + 1);

  // One undo takes the step out.
  t.undo();
  t.settle();
  EXPECT_EQ(d().recipe.steps.size(), 2u);
  EXPECT_NEAR(volume(), kBlock, 1e-6);

  // Two sets with their own radii in one step.
  t.command("fillet");
  ASSERT_TRUE(t.click_item(right));
  ASSERT_TRUE(t.type_into("Poloměr", "2"));
  // The picks of set 0 move from the slot into the set, and the empty slot now serves set 1, so
  // the next click on an edge goes there.
  ASSERT_TRUE(t.click_panel_text("+ sada"));
  ASSERT_EQ(tool()->sets.size(), 2u);
  EXPECT_EQ(tool()->active, 1u);
  EXPECT_TRUE(t.app().tool_session->inputs[0].picks.empty());
  EXPECT_TRUE(test::find_text("1 prvků")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("0 prvků (aktivní)"));
  EXPECT_TRUE(test::find_text("x"));
  ASSERT_TRUE(t.click_item(left));
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{left}));
  // Both sets show a field called Poloměr; the last argument picks the second one, counting from
  // zero.
  ASSERT_TRUE(t.type_into("Poloměr", "1", 1));
  // The floating value field edits the active set.
  auto fields = t.app().tool_session->tool->value_fields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->text, "1");
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  // The number 1 is free again because the undo above took the first fillet out of the recipe.
  EXPECT_EQ(d().recipe.steps[2].name, "Zaoblení1");
  const auto& two = std::get<doc::Fillet>(d().recipe.steps[2].kind);
  ASSERT_EQ(two.sets.size(), 2u);
  EXPECT_EQ(two.sets[0].radius.text, "2");
  EXPECT_EQ(two.sets[1].radius.text, "1");
  // Both edges lose their own round: 8000 − 17.17 − 4.29 ≈ 7978.54.
  EXPECT_NEAR(volume(), kBlock - quarter_round(2, 20) - quarter_round(1, 20), kBlock * 1e-4);

  // Reopened from the timeline with its sets and values; Enter unchanged changes nothing.
  const auto check_reopened = [&](test::ToolDriver& driver) {
    // Index 2 is the step after the sketch and the extrusion. A failed ASSERT inside this lambda
    // leaves only the lambda, and the test goes on after the call.
    ASSERT_TRUE(driver.double_click_timeline(2));
    ASSERT_TRUE(driver.app().tool_session);
    const auto* edit = dynamic_cast<const e::EdgesTool*>(driver.app().tool_session->tool.get());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), "Upravit zaoblení");
    EXPECT_TRUE(test::find_text("Upravit zaoblení")) << test::all_drawn_text();
    ASSERT_EQ(edit->sets.size(), 2u);
    EXPECT_EQ(edit->active, 0u);
    EXPECT_EQ(edit->sets[0].value.text, "2");
    EXPECT_EQ(edit->sets[1].value.text, "1");
    // Each set holds its one edge, picked or (gone from the rounded result) carried.
    const ToolInput& slot = driver.app().tool_session->inputs[0];
    // The count adds the carried references to the picks, and takes the picks of the active set
    // from the slot, so the check holds whichever way the edge came back.
    EXPECT_EQ(e::edges_set_count(*edit, slot, 0), 1u);
    EXPECT_EQ(e::edges_set_count(*edit, slot, 1), 1u);
    EXPECT_TRUE(test::find_text("1 prvků (aktivní)")) << test::all_drawn_text();
    driver.settle();
    doc::Document& doc = driver.document();
    // Both numbers are read after the document has settled, so a change seen after Enter could
    // only come from Enter itself.
    const std::uint64_t generation = doc.generation;
    const std::size_t undo_depth = doc.undo.size();
    driver.enter();
    EXPECT_FALSE(driver.app().tool_session);
    EXPECT_EQ(doc.undo.size(), undo_depth);
    EXPECT_EQ(doc.generation, generation);
  };
  check_reopened(t);

  const auto path = temp_kovra_file("kovra_fillet_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), kBlock - quarter_round(2, 20) - quarter_round(1, 20),
              kBlock * 1e-4);
  // The saved file must give the same two sets, values and counts as the document in memory, and
  // an unchanged Enter must again write nothing.
  check_reopened(*reopened);
}

TEST_F(EdgesEndToEnd, ChamfersOfEachKind) {
  struct Case {
    const char* kind;
    const char* first;
    const char* second_label; // null for the equal kind
    const char* second;
    double removed;
  };
  // Each chamfer cuts a triangular prism off the 20 mm edge, half the product of the two legs
  // times 20: 10, 25 and 40 mm³. At 45° the second leg equals the first, 2 · tan 45° = 2.
  const Case cases[] = {
      {"Stejná vzdálenost", "1", nullptr, nullptr, 0.5 * 1 * 1 * 20},
      {"Dvě vzdálenosti", "1", "Vzdálenost 2", "2,5", 0.5 * 1 * 2.5 * 20},
      {"Vzdálenost a úhel", "2", "Úhel", "45", 0.5 * 2 * 2 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    t.command("chamfer");
    ASSERT_TRUE(tool());
    EXPECT_EQ(tool()->title(), "Zkosení");
    ASSERT_TRUE(t.click_item(right));
    // The kind is chosen before any number is typed, since it decides whether a second field is
    // shown and what it is called.
    ASSERT_TRUE(t.choose("Typ", c.kind)) << test::all_drawn_text();
    ASSERT_TRUE(t.type_into("Vzdálenost", c.first));
    if (c.second_label)
      ASSERT_TRUE(t.type_into(c.second_label, c.second)) << test::all_drawn_text();
    else
      EXPECT_FALSE(test::find_text("Vzdálenost 2"));
    // The floating value field edits the fields the panel shows.
    EXPECT_EQ(t.app().tool_session->tool->value_fields().size(), c.second_label ? 2u : 1u);
    t.enter();
    t.settle();
    // If the commit was refused the session stays open, and the status line printed here gives the
    // reason.
    ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
    ASSERT_EQ(d().recipe.steps.size(), 3u);
    EXPECT_EQ(d().recipe.steps[2].name, "Zkosení1");
    EXPECT_NEAR(volume(), kBlock - c.removed, kBlock * 1e-4);
    // Each case starts again from the plain block, which is why every one expects three steps, the
    // name Zkosení1 and only its own removed volume.
    t.undo();
    t.settle();
    ASSERT_EQ(d().recipe.steps.size(), 2u);
  }
}

TEST_F(EdgesEndToEnd, ABareNumberInACentimetreDocumentIsStoredWithItsUnit) {
  ASSERT_TRUE(doc::doc_set_units(d(), doc::Unit::cm));
  t.settle();
  t.command("fillet");
  ASSERT_TRUE(t.click_item(right));
  ASSERT_TRUE(t.type_into("Poloměr", "0,2"));
  t.enter();
  t.settle();
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  // In a document in millimetres the typed number is stored bare, as 2.0 above; here cm is added,
  // so the text keeps its meaning if the document's unit changes. 0.2 cm is 2 mm, hence the same
  // volume as the 2 mm round.
  EXPECT_EQ(std::get<doc::Fillet>(d().recipe.steps[2].kind).sets[0].radius.text, "0.2 cm");
  EXPECT_NEAR(volume(), kBlock - quarter_round(2, 20), kBlock * 1e-4);
}

TEST_F(EdgesEndToEnd, AReferenceTheBlockNoLongerHasIsCarriedCountedAndWrittenBack) {
  // A stored fillet whose second set names an edge the block does not have (any more).
  doc::TopoRef lost = *doc_edge_ref(t.app(), left.id, left.index);
  for (doc::FaceName& face : std::get<doc::EdgeName>(lost.name).faces)
    face.origin.id = 9999;
  lost.hint->point = {0, 10, 50};
  doc::Fillet stored = test::fillet_of({*doc_edge_ref(t.app(), right.id, right.index)}, "2 mm");
  stored.sets.push_back(doc::FilletSet{{lost}, {"1 mm"}});
  const doc::StepId fillet = t.add("Zaoblení1", stored);
  t.settle();
  // The rest of the test rests on this: if the reference still resolved, it would load as a pick
  // and nothing would be carried.
  ASSERT_FALSE(tools::model::topo_ref_to_selection(t.app(), lost));

  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(tool());
  ASSERT_EQ(tool()->sets.size(), 2u);
  EXPECT_EQ(tool()->sets[1].carried, (std::vector{lost}));
  EXPECT_TRUE(tool()->sets[1].picks.empty());
  // Unchanged: nothing to write.
  EXPECT_EQ(tool()->build(t.app().tool_session->inputs, t.app()), ToolOutcome{ToolNothing{}});
  // The second set counts its carried reference and becomes active on a click.
  ASSERT_TRUE(t.click_panel_text("1 prvků")) << test::all_drawn_text();
  EXPECT_EQ(tool()->active, 1u);
  // The slot stays empty although the set counts one, because a carried reference has no item in
  // the view that could be picked.
  EXPECT_TRUE(t.app().tool_session->inputs[0].picks.empty());
  EXPECT_TRUE(test::find_text("1 prvků (aktivní)")) << test::all_drawn_text();
  ASSERT_TRUE(t.type_into("Poloměr", "1,5", 1));
  const std::size_t undo_depth = d().undo.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  // The step is written over under its own id with one undo entry, and no second fillet is added.
  EXPECT_EQ(d().undo.size(), undo_depth + 1);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].id, fillet);
  const auto& written = std::get<doc::Fillet>(d().recipe.steps[2].kind);
  ASSERT_EQ(written.sets.size(), 2u);
  EXPECT_EQ(written.sets[0], stored.sets[0]);
  // The lost reference goes back into the recipe unchanged when only the radius was edited, so the
  // edge can be found again if an earlier step brings it back.
  EXPECT_EQ(written.sets[1].edges, (std::vector{lost}));
  EXPECT_EQ(written.sets[1].radius.text, "1.5");
}

} // namespace
} // namespace kovra::app
