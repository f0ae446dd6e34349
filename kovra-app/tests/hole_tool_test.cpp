// The hole tool on a real document: its build's checks in their order, the payloads it writes,
// the free points of a sketch, the plain-number test of stored coordinates, the default position
// with its drag arrow and its reopening; then end to end through the tool driver as a user runs
// it: a hole clicked on a block's top face through everything, a counterbore and a countersink
// against their closed-form volumes, a blind hole with its drill point, typed values with a
// decimal comma, Escape, Ctrl+Z, a double click on the timeline, and a save and a reopen.

#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/hole.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Ext = ui::ExtentChoice;
using Kind = ui::HoleKindChoice;
using kovra::core::kPi;

std::string error_of(const ToolOutcome& out) {
  const auto* e = std::get_if<ToolError>(&out);
  return e ? e->text : std::string();
}

const doc::Hole& hole_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Hole>(d.recipe.steps.at(index).kind);
}

doc::ExprVec3 xyz(const char* x, const char* y, const char* z) {
  return doc::ExprVec3{doc::ExprText{x}, doc::ExprText{y}, doc::ExprText{z}};
}

// A 10 × 10 square at (2, 2) on XY with one point drawn apart from it at (30, 10).
doc::Sketch square_and_lone_point() {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {2, 2}, {12, 12}));
  EXPECT_TRUE(sketch::sketch_add_point(data, {30, 10}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// The volume a cone of that radius and tip angle (degrees) adds below a blind hole.
double tip_cone(double radius, double tip_degrees) {
  const double height = radius / std::tan(tip_degrees / 2.0 * kPi / 180.0);
  return kPi * radius * radius * height / 3.0;
}

// A 40 × 20 × 10 block (its sketch, then its extrusion) with its top face.
class HoleBuild : public ::testing::Test {
protected:
  void SetUp() override {
    block_sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  std::vector<ToolInput> slots_on(std::vector<SelectionItem> face) {
    auto s = m::new_hole_input_slots();
    s[m::kHoleFaceSlot].picks = std::move(face);
    return s;
  }

  test::ToolDriver t;
  doc::StepId block_sketch = 0, block = 0;
  SelectionItem top;
};

TEST_F(HoleBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> face;
    std::function<void(m::HoleTool&, std::vector<ToolInput>&)> set;
    std::string want; // a text ending in ": " is a prefix (the resolver's message follows)
  };
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  const SelectionItem an_edge{kSelectionEdge, 0, 0, top.id, 0};
  const SelectionItem x_axis{kSelectionOrigin, m::kOriginAxisX, 0, 0, 0};
  const SelectionItem gone_vertex{kSelectionVertex, 0, 999, top.id, 0};
  const auto none = [](m::HoleTool&, std::vector<ToolInput>&) {};
  const Case cases[] = {
      {"no face before a bad diameter",
       {},
       [](auto& tool, auto&) { tool.diameter.text = "abc"; },
       "Vyberte plochu, na které díra začíná"},
      {"an edge is no face", {an_edge}, none, "Vyberte plochu, na které díra začíná"},
      {"an unnamed face", {unnamed}, none, "Vyberte plochu, na které díra začíná"},
      {"a picked point that names nothing switches the default position off",
       {top},
       [&](auto&, auto& s) { s[m::kHolePointSlot].picks = {gone_vertex}; },
       "Vyberte body díry"},
      {"diameter before tip angle",
       {top},
       [](auto& tool, auto&) {
         tool.diameter.text = "abc";
         tool.tip_angle.text = "abc";
       },
       "Průměr: "},
      {"tip angle checked although through all hides it",
       {top},
       [](auto& tool, auto&) {
         tool.extent = Ext::all;
         tool.tip_angle.text = "abc";
       },
       "Úhel špičky: "},
      {"depth", {top}, [](auto& tool, auto&) { tool.depth.text = "2*"; }, "Hloubka: "},
      {"up to an object, nothing picked",
       {top},
       [](auto& tool, auto&) { tool.extent = Ext::to_object; },
       "Vyberte plochu nebo konstrukční rovinu (rozsah)"},
      {"up to an object, an axis",
       {top},
       [&](auto& tool, auto& s) {
         tool.extent = Ext::to_object;
         s[m::kHoleObjectSlot].picks = {x_axis};
       },
       "Vybraný konstrukční prvek není rovina (rozsah)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = m::new_hole_tool_state();
    auto s = slots_on(c.face);
    c.set(*tool, s);
    const std::string error = error_of(tool->build(s, app()));
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error.starts_with(c.want)) << error;
    else
      EXPECT_EQ(error, c.want);
  }
}

TEST_F(HoleBuild, PayloadsOfKindsTargetsAndTheDefaultPosition) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  app().last_click = PickHit{top, {10.2549f, 5.0f, 10.0f}};
  struct Case {
    const char* name;
    std::function<void(m::HoleTool&)> set;
    std::function<void(const doc::Hole&)> check;
  };
  const Case cases[] = {
      {"simple, at the clicked spot, its face's body the target", [](auto&) {},
       [&](const doc::Hole& h) {
         EXPECT_EQ(h.face, doc::PlaneRef{top_ref});
         EXPECT_EQ(h.points, (std::vector<doc::PointRef>{xyz("10.25 mm", "5 mm", "10 mm")}));
         EXPECT_EQ(h.kind, doc::HoleKind{doc::HoleSimple{}});
         EXPECT_EQ(h.diameter.text, "5 mm");
         EXPECT_EQ(h.extent, doc::Extent{doc::ExprText{"10 mm"}});
         EXPECT_EQ(h.tip_angle.text, "118 deg");
         EXPECT_EQ(h.targets, (std::vector<doc::BodyId>{{block, 0}}));
       }},
      {"counterbore texts are stored unresolved",
       [](auto& tool) {
         tool.kind = Kind::counterbore;
         tool.cbore_diameter.text = "abc";
         tool.cbore_depth.text = "3";
       },
       [](const doc::Hole& h) {
         const doc::HoleKind want{doc::HoleCounterbore{doc::ExprText{"abc"}, doc::ExprText{"3"}}};
         EXPECT_EQ(h.kind, want);
       }},
      {"countersink", [](auto& tool) { tool.kind = Kind::countersink; },
       [](const doc::Hole& h) {
         const doc::HoleKind want{doc::HoleCountersink{doc::ExprText{"10 mm"}, doc::ExprText{"90 deg"}}};
         EXPECT_EQ(h.kind, want);
       }},
      {"through all keeps the tip angle text",
       [](auto& tool) {
         tool.extent = Ext::all;
         tool.tip_angle.text = "120 deg";
       },
       [](const doc::Hole& h) {
         EXPECT_EQ(h.extent, doc::Extent{doc::ExtentAll{}});
         EXPECT_EQ(h.tip_angle.text, "120 deg");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = m::new_hole_tool_state();
    c.set(*tool);
    const ToolOutcome out = tool->build(slots_on({top}), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, "Díra");
    c.check(std::get<doc::Hole>(step->kind));
  }
}

TEST_F(HoleBuild, TheDefaultPositionFollowsTheClickTheHintAndTheArrow) {
  auto tool = m::new_hole_tool_state();
  const auto s = slots_on({top});
  // No click on this face: the face reference's hint point, a point of the face.
  app().last_click = PickHit{};
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const auto hint = m::default_hole_point(*tool, app(), s);
  ASSERT_TRUE(hint);
  EXPECT_EQ(*hint, top_ref.hint->point);
  ASSERT_TRUE(tool->placed);

  // The arrow lies at that point along the face normal and moves it, to 2 decimals.
  const auto handles = tool->handles(s, app());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].direction, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(tool->handle_info(0).label, "Přesunout díru");
  tool->drag_point(0, {7.123f, -3.456f, 10.0f});
  const auto dragged = m::default_hole_point(*tool, app(), s);
  ASSERT_TRUE(dragged);
  EXPECT_DOUBLE_EQ((*dragged)[0], 7.12);
  EXPECT_DOUBLE_EQ((*dragged)[1], -3.46);

  // Another face picked: its click point replaces the placed one.
  const SelectionItem bottom = doc_face_by_normal(app(), block, 0, {0, 0, -1}, true, 0);
  app().last_click = PickHit{bottom, {1.005f, 2.0f, 0.0f}};
  const auto clicked = m::default_hole_point(*tool, app(), slots_on({bottom}));
  ASSERT_TRUE(clicked);
  EXPECT_NEAR((*clicked)[0], 1.0, 0.0100001);
  EXPECT_DOUBLE_EQ((*clicked)[1], 2.0);

  // Picked points switch it off, and so do kept explicit points of an edited step.
  auto picked = slots_on({top});
  picked[m::kHolePointSlot].picks = {SelectionItem{kSelectionOrigin, m::kOriginPoint, 0, 0, 0}};
  EXPECT_FALSE(m::default_hole_point(*tool, app(), picked));
  EXPECT_TRUE(tool->handles(picked, app()).empty());
  doc::Hole stored;
  stored.points = {xyz("1", "2", "10")};
  tool->editing = std::pair{std::uint64_t{99}, stored};
  EXPECT_FALSE(m::default_hole_point(*tool, app(), s));
}

TEST_F(HoleBuild, OnlyTheSketchPointsStandingApartBecomeHoles) {
  const doc::StepId sketch = t.add("Náčrt2", square_and_lone_point());
  const doc::COutPtr out = doc::doc_step_result(t.document(), sketch);
  ASSERT_TRUE(out);
  const eval::CSketch* evaluated = eval::step_output_sketch(*out);
  ASSERT_TRUE(evaluated);
  // The corners are points too, and so is the sketch's origin, which stands apart from the
  // square but was never drawn.
  ASSERT_EQ(evaluated->points.size(), 6u);
  const auto points = m::sketch_free_points(*evaluated, sketch);
  ASSERT_EQ(points.size(), 1u);
  const auto* lone = std::get_if<doc::PointSketchPoint>(&points[0]);
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->sketch.id, sketch);
  const auto at = std::ranges::find(evaluated->points, lone->entity, &eval::SketchPoint::id);
  ASSERT_NE(at, evaluated->points.end());
  EXPECT_NEAR(at->at[0], 30.0, 1e-9);
  EXPECT_NEAR(at->at[1], 10.0, 1e-9);

  // Picked in "Body", the sketch drills one Ø4 hole through the block at that point.
  auto tool = m::new_hole_tool_state();
  tool->diameter.text = "4";
  tool->extent = Ext::all;
  auto s = slots_on({top});
  s[m::kHolePointSlot].picks = {SelectionItem{kSelectionSketch, 0, 0, sketch, 0}};
  const ToolOutcome built = tool->build(s, app());
  const auto* step = std::get_if<ToolNewStep>(&built);
  ASSERT_TRUE(step) << error_of(built);
  EXPECT_EQ(std::get<doc::Hole>(step->kind).points, points);
  t.add("Díra1", step->kind);
  EXPECT_NEAR(test::total_volume(t.document()), 8000.0 - kPi * 4.0 * 10.0, 1e-4);
}

// The scripted runs swap in a Ø4 × 8 hole tool and keep the slots and the active slot.
TEST_F(HoleBuild, ThePrefilledToolKeepsTheSlots) {
  m::prefilled_hole_tool(app()); // no session: nothing happens
  EXPECT_FALSE(app().tool_session);
  app().selection = {top};
  t.command("hole");
  ASSERT_TRUE(app().tool_session);
  app().tool_session->active = 2;
  const auto before = app().tool_session->inputs;
  m::prefilled_hole_tool(app());
  const auto* swapped = dynamic_cast<const m::HoleTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->diameter.text, "4 mm");
  EXPECT_EQ(swapped->depth.text, "8 mm");
  EXPECT_EQ(swapped->tip_angle.text, "118 deg");
  EXPECT_EQ(app().tool_session->inputs, before);
  EXPECT_EQ(app().tool_session->active, 2u);
}

TEST(HoleTexts, PlainNumbers) {
  struct Case {
    std::vector<std::string> texts;
    bool plain;
  };
  const Case cases[] = {
      {{"10.25 mm", "-3", " 0.5mm "}, true},
      {{"1e3", "+2", "0"}, true},
      {{"2*a", "1", "1"}, false},
      {{"10,25 mm", "1", "1"}, false},
      {{"mm", "1", "1"}, false},
      {{"10 cm", "1", "1"}, false},
      {{"", "1", "1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    EXPECT_EQ(m::plain_number_texts(c.texts), c.plain);
  }
}

TEST(HoleDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::drill_hole_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Díra: jen ve skutečném dokumentu");
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

// A 40 × 20 × `height` block made of a sketch and its extrusion; its top face.
SelectionItem block_of(test::ToolDriver& t, const char* height) {
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, height));
  return doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, std::atof(height));
}

TEST(HoleEndToEnd, AClickedHoleThroughAllPreviewedCommittedEditedAndUndone) {
  test::ToolDriver t;
  const SelectionItem top = block_of(t, "10");
  ASSERT_EQ(top.kind, kSelectionFace);
  doc::Document& d = t.document();

  // Escape first: nothing changes.
  const doc::Recipe before = d.recipe;
  t.command("hole");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_at({12.0f, 8.0f, 10.0f}));
  ASSERT_TRUE(t.type_into("Průměr", "7")) << test::all_drawn_text();
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe, before);
  EXPECT_FALSE(d.preview_step);

  t.command("hole");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Díra");
  ASSERT_TRUE(t.click_at({12.0f, 8.0f, 10.0f}));
  EXPECT_EQ(t.app().tool_session->inputs[m::kHoleFaceSlot].picks, (std::vector{top}));
  ASSERT_TRUE(t.type_into("Průměr", "5"));
  ASSERT_TRUE(t.choose("Rozsah", "Vše"));
  t.settle();
  ASSERT_TRUE(d.preview_step); // the drilled block shows before Enter
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Díra1");
  EXPECT_EQ(d.undo.size(), undo_before + 1);
  const doc::Hole& h = hole_of_step(d, 2);
  ASSERT_EQ(h.points.size(), 1u);
  const auto& at = std::get<doc::ExprVec3>(h.points[0]);
  // The clicked spot, to 2 decimals.
  EXPECT_NEAR(std::stod(at[0].text), 12.0, 0.2);
  EXPECT_NEAR(std::stod(at[1].text), 8.0, 0.2);
  EXPECT_EQ(at[2].text, "10 mm");
  EXPECT_NEAR(test::total_volume(d), 8000.0 - kPi * 2.5 * 2.5 * 10.0, 1e-4);

  // Reopened: the arrow moves the single point, Enter replaces it.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit díru");
  EXPECT_TRUE(test::find_text("Upravit díru")) << test::all_drawn_text();
  t.settle();
  ASSERT_TRUE(t.drag_handle_to(0, {30.0f, 12.0f, 10.0f}));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const doc::Hole& moved = hole_of_step(d, 2);
  ASSERT_EQ(moved.points.size(), 1u);
  const auto& to = std::get<doc::ExprVec3>(moved.points[0]);
  EXPECT_NEAR(std::stod(to[0].text), 30.0, 0.3);
  EXPECT_NEAR(std::stod(to[1].text), 12.0, 0.3);
  EXPECT_NEAR(test::total_volume(d), 8000.0 - kPi * 2.5 * 2.5 * 10.0, 1e-4);

  // Reopened and confirmed unchanged: nothing happens.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  t.settle();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);

  // Two undos: the move, then the hole.
  t.undo();
  t.settle();
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_NEAR(test::total_volume(d), 8000.0, 1e-6);
}

// Holes that do not go through: the removed volume of each kind against its closed form. On a
// 40 × 20 × 20 block, Ø6 holes 10 deep with a 118° drill point.
TEST(HoleEndToEnd, BlindCounterboredAndCountersunkHolesRemoveTheirClosedFormVolumes) {
  const double r = 3.0, depth = 10.0, tip = tip_cone(r, 118.0);
  struct Case {
    const char* name;
    const char* kind;
    std::vector<std::pair<const char*, const char*>> typed; // (row label, text), after the kind
    double removed;
  };
  // A countersink of Ø12 at 90°: a cone frustum from radius 6 at the face down to radius 3,
  // 3 deep, in place of the top 3 mm of the bore.
  const double sink_h = 3.0;
  const double sink = kPi * sink_h / 3.0 * (6.0 * 6.0 + 6.0 * 3.0 + 3.0 * 3.0) - kPi * r * r * sink_h;
  const Case cases[] = {
      {"simple", "Jednoduchá", {}, kPi * r * r * depth + tip},
      {"counterbore Ø9,5 × 3",
       "Válcové zahloubení",
       {{"Průměr zahloubení", "9,5"}, {"Hloubka zahloubení", "3"}},
       kPi * r * r * depth + tip + kPi * (4.75 * 4.75 - r * r) * 3.0},
      {"countersink Ø12 × 90°",
       "Kuželové zahloubení",
       {{"Průměr zahloubení", "12"}},
       kPi * r * r * depth + tip + sink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ToolDriver t;
    const SelectionItem top = block_of(t, "20");
    ASSERT_EQ(top.kind, kSelectionFace);
    t.command("hole");
    ASSERT_TRUE(t.app().tool_session);
    ASSERT_TRUE(t.click_at({20.0f, 10.0f, 20.0f}));
    ASSERT_TRUE(t.choose("Typ", c.kind));
    for (const auto& [label, text] : c.typed)
      ASSERT_TRUE(t.type_into(label, text)) << label << "\n" << test::all_drawn_text();
    ASSERT_TRUE(t.type_into("Průměr", "6"));
    ASSERT_TRUE(t.type_into("Hloubka", "10"));
    t.enter();
    t.settle();
    ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
    EXPECT_NEAR(test::total_volume(t.document()), 16000.0 - c.removed, 1e-3);
  }
}

TEST(HoleEndToEnd, PickedVerticesReopenPickedAndASavedHoleReopensTheSame) {
  test::ToolDriver t;
  const SelectionItem top = block_of(t, "10");
  doc::Document& d = t.document();
  // A vertex of the top face: a quarter of a Ø4 hole at the corner goes through.
  SelectionItem corner{};
  for (const SnapBody& b : t.app().caches.view_cache->bodies)
    for (std::uint32_t i = 0; i < b.vertices.size(); ++i)
      if (b.id == top.id && std::abs(b.vertices[i][0] - 40.0f) < 1e-4f &&
          std::abs(b.vertices[i][1] - 20.0f) < 1e-4f && std::abs(b.vertices[i][2] - 10.0f) < 1e-4f)
        corner = SelectionItem{kSelectionVertex, 0, i, b.id, 0};
  ASSERT_EQ(corner.kind, kSelectionVertex);

  t.app().selection = {top};
  t.command("hole");
  ASSERT_TRUE(t.app().tool_session);
  t.app().tool_session->inputs[m::kHolePointSlot].picks = {corner};
  ASSERT_TRUE(t.type_into("Průměr", "4"));
  ASSERT_TRUE(t.choose("Rozsah", "Vše"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<doc::TopoRef>(hole_of_step(d, 2).points.at(0)));
  EXPECT_NEAR(test::total_volume(d), 8000.0 - kPi * 4.0 * 10.0 / 4.0, 1e-3);

  const auto path = temp_kovra_file("kovra_hole_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 3u);
  EXPECT_NEAR(test::total_volume(r), 8000.0 - kPi * 4.0 * 10.0 / 4.0, 1e-3);
  ASSERT_TRUE(reopened->double_click_timeline(2));
  ASSERT_TRUE(reopened->app().tool_session);
  const auto& inputs = reopened->app().tool_session->inputs;
  ASSERT_EQ(inputs[m::kHolePointSlot].picks.size() + inputs[m::kHolePointSlot].carried.size(), 1u);
  const auto* tool = dynamic_cast<const m::HoleTool*>(reopened->app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->extent, Ext::all);
  EXPECT_EQ(tool->diameter.text, "4");
  reopened->settle();
  const std::uint64_t generation = r.generation;
  const std::size_t undo_depth = r.undo.size();
  reopened->enter();
  EXPECT_FALSE(reopened->app().tool_session);
  EXPECT_EQ(r.undo.size(), undo_depth);
  EXPECT_EQ(r.generation, generation);
}

// A stored vertex point that names no current vertex is kept, not dropped, when the hole is
// reopened and confirmed.
TEST_F(HoleBuild, AStoredVertexThatNoLongerResolvesIsKept) {
  doc::Hole h;
  h.face = doc::PlaneRef{*doc_face_ref(app(), top.id, top.index)};
  doc::TopoRef gone = std::get<doc::TopoRef>(h.face);
  gone.name = doc::VertexName{};
  gone.hint.reset();
  h.points = {doc::PointRef{gone}, xyz("20 mm", "10 mm", "10 mm")};
  h.kind = doc::HoleSimple{};
  h.diameter = doc::ExprText{"3"};
  h.extent = doc::ExtentAll{};
  h.tip_angle = doc::ExprText{"118 deg"};
  h.targets = {{block, 0}};
  const doc::StepId step = t.add("Díra1", h);
  ASSERT_TRUE(m::edit_hole_step(app(), step));
  ASSERT_TRUE(app().tool_session);
  const auto& slot = app().tool_session->inputs[m::kHolePointSlot];
  EXPECT_TRUE(slot.picks.empty());
  ASSERT_EQ(slot.carried.size(), 1u);
  const ToolOutcome out = app().tool_session->tool->build(app().tool_session->inputs, app());
  EXPECT_TRUE(std::holds_alternative<ToolNothing>(out)) << error_of(out);
}

} // namespace
} // namespace kovra::app
