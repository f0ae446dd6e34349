// The revolve tool on a real document: its build's checks in their order (the first failure is
// the one reported), the payloads it writes for each kind of axis, its command's default pick,
// the sketch lines it offers and its editor of stored steps; then end to end through the tool
// driver as a user runs it: a ring revolved about the Y axis by a full turn and by a typed angle,
// symmetric, about a line of its own sketch, Escape, Ctrl+Z, a save and a reopen. Volumes are
// checked against the closed form of a revolved rectangle (Pappus).

#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/revolve.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using AxisKind = ui::RevolveAxisChoice::Kind;

using kovra::core::kPi;
// The rectangle x 5…10, y 0…10 turned about the Y axis: π·(10² − 5²)·10 per full turn.
constexpr double kRingVolume = kPi * (100.0 - 25.0) * 10.0;

using test::region;

using test::origin;

// The ring's profile: the rectangle x 5…10, y 0…10 on XY and, apart from it, a line on x = 0
// from (0, 0) to (0, 10). The ids of the rectangle's lines and of that line.
struct RingSketch {
  doc::Sketch sketch;
  std::vector<std::uint64_t> rect_lines;
  std::uint64_t axis_line = 0;
};

RingSketch ring_sketch() {
  sketch::SketchData data;
  const auto rect = sketch::sketch_add_rect_lines(data, {5, 0}, {10, 10});
  EXPECT_TRUE(rect);
  const auto line = sketch::sketch_add_line_points(data, {0, 0}, {0, 10});
  EXPECT_TRUE(line);
  RingSketch out;
  out.sketch.plane = doc::PlaneRef{doc::OriginPlane::xy};
  out.sketch.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  for (const auto id : rect->lines)
    out.rect_lines.push_back(id);
  out.axis_line = line->line;
  return out;
}

const doc::Revolve& revolve_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Revolve>(d.recipe.steps.at(index).kind);
}

// The ring's sketch, a 40 × 20 × 10 block (for edges, faces and targets), a construction axis
// on the Y axis and a construction point at the origin.
class RevolveBuild : public ::testing::Test {
protected:
  void SetUp() override {
    ring = ring_sketch();
    profile = t.add("Náčrt1", ring.sketch);
    block_sketch = t.add("Náčrt2", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
    axis_step = t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    point_step = t.add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{
                                   doc::PlaneRef{doc::OriginPlane::xy}, doc::PlaneRef{doc::OriginPlane::xz},
                                   doc::PlaneRef{doc::OriginPlane::yz}}});
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  std::vector<ToolInput> slots(std::vector<SelectionItem> profile_picks, std::vector<SelectionItem> axis = {},
                               std::vector<SelectionItem> targets = {}) {
    auto s = m::revolve_slots();
    s[m::kRevolveProfileSlot].picks = std::move(profile_picks);
    s[m::kRevolveAxisSlot].picks = std::move(axis);
    s[m::kRevolveTargetSlot].picks = std::move(targets);
    return s;
  }
  SelectionItem edge(std::uint32_t index) const {
    return SelectionItem{kSelectionEdge, 0, index, pack_body_id(block, 0), 0};
  }

  test::ToolDriver t;
  RingSketch ring;
  doc::StepId profile = 0, block_sketch = 0, block = 0, axis_step = 0, point_step = 0;
  SelectionItem top;
};

TEST_F(RevolveBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::RevolveTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  const auto none = [](m::RevolveTool&) {};
  const auto by_angle = [](std::string text) {
    return [text](m::RevolveTool& tool) {
      tool.axis = {AxisKind::y, 0};
      tool.full_turn = false;
      tool.angle.text = text;
    };
  };
  const SelectionItem unnamed_edge{kSelectionEdge, 0, 999, pack_body_id(block, 0), 0};
  const SelectionItem construction_point{kSelectionConstruction, 0, 0, point_step, 0};
  const Case cases[] = {
      {"nothing picked", slots({}), none, "Vyberte profil (oblast náčrtu nebo náčrt)"},
      {"regions of two sketches", slots({region(profile, 0), region(block_sketch, 0)}), none,
       "Profily musí být z jednoho náčrtu (vybrané oblasti jsou z více náčrtů)"},
      {"a region that is gone, before a bad angle", slots({region(profile, 5)}), by_angle("abc"),
       "Vybraná oblast náčrtu už neexistuje, vyberte ji znovu"},
      {"no axis", slots({region(profile, 0)}), none,
       "Vyberte osu (přímkovou hranu, konstrukční osu) nebo ji zvolte v seznamu"},
      {"an edge without a name", slots({region(profile, 0)}, {unnamed_edge}), none, "Vybraný prvek není osa"},
      {"a construction point", slots({region(profile, 0)}, {construction_point}), none,
       "Vybraný prvek není osa"},
      {"an origin plane", slots({region(profile, 0)}, {origin(m::kOriginPlaneXY)}), none,
       "Vybraný prvek není osa"},
      {"an angle that does not resolve", slots({region(profile, 0)}), by_angle("abc"), "Úhel: "},
      {"join without targets", slots({region(profile, 0)}),
       [](m::RevolveTool& tool) {
         tool.axis = {AxisKind::y, 0};
         tool.operation = doc::Operation::join;
       },
       "Vyberte cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::RevolveTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(RevolveBuild, PayloadsOfEveryKindOfAxisExtentAndTarget) {
  const doc::TopoRef edge_ref = *doc_edge_ref(app(), pack_body_id(block, 0), 0);
  const SelectionItem axis_pick{kSelectionConstruction, 0, 0, axis_step, 0};
  const SelectionItem line_pick{kSelectionSketchLine, 0, 0, profile, ring.axis_line};
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::RevolveTool&)> set;
    doc::AxisRef axis;
    doc::RevolveExtent extent;
    bool symmetric;
    std::vector<doc::BodyId> targets;
  };
  const auto none = [](m::RevolveTool&) {};
  const Case cases[] = {
      {"a full turn ticked symmetric first stores no side",
       slots({region(profile, 0)}),
       [](m::RevolveTool& tool) {
         tool.axis = {AxisKind::y, 0};
         tool.full_turn = false;
         tool.symmetric = true;
         tool.angle.text = "abc"; // not shown, not checked
         tool.full_turn = true;
       },
       doc::OriginAxis::y,
       doc::RevolveFull{},
       false,
       {}},
      {"a symmetric angle",
       slots({region(profile, 0)}),
       [](m::RevolveTool& tool) {
         tool.axis = {AxisKind::x, 0};
         tool.full_turn = false;
         tool.symmetric = true;
         tool.angle.text = "90";
       },
       doc::OriginAxis::x,
       doc::ExprText{"90"},
       true,
       {}},
      {"the Z axis chosen ignores the picked edge",
       slots({region(profile, 0)}, {edge(0)}),
       [](m::RevolveTool& tool) {
         tool.axis = {AxisKind::z, 0};
       },
       doc::OriginAxis::z,
       doc::RevolveFull{},
       false,
       {}},
      {"a line of the profile's sketch",
       slots({region(profile, 0)}),
       [&](m::RevolveTool& tool) {
         tool.axis = {AxisKind::sketch_line, ring.axis_line};
       },
       doc::AxisSketchLine{doc::StepRef{profile}, ring.axis_line},
       doc::RevolveFull{},
       false,
       {}},
      {"a picked edge",
       slots({region(profile, 0)}, {edge(0)}),
       none,
       edge_ref,
       doc::RevolveFull{},
       false,
       {}},
      {"a picked construction axis",
       slots({region(profile, 0)}, {axis_pick}),
       none,
       doc::StepRef{axis_step},
       doc::RevolveFull{},
       false,
       {}},
      {"a picked origin axis",
       slots({region(profile, 0)}, {origin(2)}),
       none,
       doc::OriginAxis::y,
       doc::RevolveFull{},
       false,
       {}},
      {"a picked sketch line",
       slots({region(profile, 0)}, {line_pick}),
       none,
       doc::AxisSketchLine{doc::StepRef{profile}, ring.axis_line},
       doc::RevolveFull{},
       false,
       {}},
      {"cut from the selected body",
       slots({region(profile, 0)}, {origin(2)}, {test::body_item({block, 0})}),
       [](m::RevolveTool& tool) { tool.operation = doc::Operation::cut; },
       doc::OriginAxis::y,
       doc::RevolveFull{},
       false,
       {{block, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::RevolveTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Rotace");
    const auto& r = std::get<doc::Revolve>(step->kind);
    EXPECT_EQ(r.axis, c.axis);
    EXPECT_EQ(r.extent, c.extent);
    EXPECT_EQ(r.symmetric, c.symmetric);
    EXPECT_EQ(r.targets, c.targets);
    ASSERT_TRUE(std::holds_alternative<doc::ProfileSketch>(r.profile));
    EXPECT_EQ(std::get<doc::ProfileSketch>(r.profile).sketch.id, profile);
    EXPECT_EQ(std::get<doc::ProfileSketch>(r.profile).regions.size(), 1u);
  }
}

TEST_F(RevolveBuild, TheSketchLineRowsAreTheLinesOfTheProfilesSketchInOrder) {
  std::vector<std::uint64_t> want = ring.rect_lines;
  want.push_back(ring.axis_line);
  EXPECT_EQ(m::revolve_profile_sketch_lines(app(), std::vector{region(profile, 0)}), want);
  EXPECT_EQ(
      m::revolve_profile_sketch_lines(app(), std::vector{SelectionItem{kSelectionSketch, 0, 0, profile, 0}}),
      want);
  EXPECT_TRUE(m::revolve_profile_sketch_lines(app(), std::vector{top}).empty());
  EXPECT_TRUE(m::revolve_profile_sketch_lines(app(), {}).empty());

  // The panel lists them after the four fixed rows.
  app().selection = {region(profile, 0)};
  t.command("revolve");
  ASSERT_TRUE(t.choose("Osa", "Osa X"));
  const std::string row = fmt::format("Čára náčrtu {}", ring.axis_line);
  ASSERT_TRUE(t.choose("Osa", row)) << test::all_drawn_text();
  const auto* tool = dynamic_cast<const m::RevolveTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->axis, (ui::RevolveAxisChoice{AxisKind::sketch_line, ring.axis_line}));
}

TEST_F(RevolveBuild, APlanarFaceSelectedAtTheStartGoesNowhereAndTheOnlyRegionIsPrePicked) {
  // The block's sketch is the last before the marker and has one region.
  app().selection = {top};
  t.command("revolve");
  ASSERT_TRUE(app().tool_session);
  const auto& inputs = app().tool_session->inputs;
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].label, "Profil");
  EXPECT_EQ(inputs[1].label, "Osa (hrana, osa, čára)");
  EXPECT_EQ(inputs[2].label, "Cílová tělesa");
  EXPECT_EQ(inputs[0].picks, (std::vector{region(block_sketch, 0)}));
  EXPECT_TRUE(inputs[0].filled_by_command);
  EXPECT_TRUE(inputs[1].picks.empty());
  EXPECT_TRUE(inputs[2].picks.empty());
  EXPECT_EQ(app().tool_session->tool->title(), "Rotace");
}

TEST_F(RevolveBuild, ReopeningShowsEachStoredAxisOrDeclines) {
  const doc::TopoRef edge_ref = *doc_edge_ref(app(), pack_body_id(block, 0), 0);
  const SelectionItem edge_pick = *m::topo_ref_to_selection(app(), edge_ref);
  struct Case {
    const char* name;
    doc::AxisRef axis;
    doc::Operation operation;
    bool opens;
    ui::RevolveAxisChoice choice;
    std::vector<SelectionItem> axis_picks;
    std::vector<doc::TopoRef> axis_carried;
  };
  const auto join = doc::Operation::join;
  // In this order: the first join takes the block into its result.
  const Case cases[] = {
      {"an edge of a body still there", edge_ref, doc::Operation::new_body, true, {}, {edge_pick}, {}},
      {"origin axis", doc::OriginAxis::z, join, true, {AxisKind::z, 0}, {}, {}},
      {"construction axis",
       doc::StepRef{axis_step},
       join,
       true,
       {},
       {{kSelectionConstruction, 0, 0, axis_step, 0}},
       {}},
      {"sketch line",
       doc::AxisSketchLine{doc::StepRef{profile}, ring.axis_line},
       join,
       true,
       {},
       {{kSelectionSketchLine, 0, 0, profile, ring.axis_line}},
       {}},
      // Joined, the block is the step's own result now: the edge is kept as it was stored.
      {"an edge of the body it joins", edge_ref, join, true, {}, {}, {edge_ref}},
      {"explicit axis", doc::AxisExplicit{{"0", "0", "0"}, {"0", "1", "0"}}, join, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end_tool_session(app(), false);
    doc::Revolve r;
    r.profile = doc::ProfileSketch{doc::StepRef{profile}, {}};
    r.axis = c.axis;
    r.extent = doc::ExprText{"45 deg"};
    r.symmetric = true;
    r.operation = c.operation;
    if (c.operation == join)
      r.targets = {{block, 0}};
    const doc::StepId step = t.add("Rotace9", r);
    ASSERT_EQ(m::revolve_edit_handler(app(), step), c.opens);
    if (!c.opens) {
      // The timeline's editor falls back to the step-parameter editor.
      edit_step(app(), t.document().recipe.steps.size() - 1);
      ASSERT_TRUE(app().tool_session);
      EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
      EXPECT_EQ(app().tool_session->tool->title(), "Upravit: Rotace9");
      continue;
    }
    ASSERT_TRUE(app().tool_session);
    const auto* tool = dynamic_cast<const m::RevolveTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit rotaci");
    EXPECT_EQ(tool->axis, c.choice);
    EXPECT_FALSE(tool->full_turn);
    EXPECT_EQ(tool->angle.text, "45 deg");
    EXPECT_TRUE(tool->symmetric);
    EXPECT_EQ(tool->operation, c.operation);
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[m::kRevolveProfileSlot].picks,
              (std::vector{SelectionItem{kSelectionSketch, 0, 0, profile, 0}}));
    EXPECT_EQ(inputs[m::kRevolveAxisSlot].picks, c.axis_picks);
    EXPECT_EQ(inputs[m::kRevolveAxisSlot].carried, c.axis_carried);
    EXPECT_EQ(inputs[m::kRevolveTargetSlot].picks.size(), c.operation == join ? 1u : 0u);
    // Shown as stored, it builds the stored step again: nothing to do.
    EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
  }
}

TEST(RevolveDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::revolve_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Rotace: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::revolve_edit_handler(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

// The recipe as the save writes it.
using test::recipe_text;

// The tight box of the document's only body: min x, y, z, max x, y, z.
std::vector<double> only_body_box(const doc::Document& d) {
  EXPECT_EQ(d.bodies.size(), 1u);
  if (d.bodies.empty())
    return {};
  const eval::BodyGeom* g = eval::body_geom_ref(d.bodies.begin()->second.body);
  const auto* solid = g ? std::get_if<eval::ExactSolid>(g) : nullptr;
  return solid ? occt::shape_bounding_box_tight(solid->shape_unchecked()) : std::vector<double>{};
}

// Reopens the step at the timeline index and presses Enter without changing anything: no undo
// entry, no recompute.
void unchanged_enter_changes_nothing(test::ToolDriver& t, std::size_t index) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit rotaci");
  t.settle();
  doc::Document& d = t.document();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

TEST(RevolveEndToEnd, ARingRevolvedByAFullTurnThenByATypedAngleSymmetricAndAboutItsOwnLine) {
  test::ToolDriver t;
  const RingSketch ring = ring_sketch();
  const doc::StepId sketch = t.add("Náčrt1", ring.sketch);
  doc::Document& d = t.document();

  // Escape first: the recipe is as it was, byte for byte.
  const std::string before = recipe_text(d.recipe);
  t.command("revolve");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.choose("Osa", "Osa Y")) << test::all_drawn_text();
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(recipe_text(d.recipe), before);

  // The command pre-picks the only region; the Y axis, a full turn: the preview comes first.
  t.command("revolve");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{region(sketch, 0)}));
  EXPECT_TRUE(test::find_text("Rotace")) << test::all_drawn_text();
  ASSERT_TRUE(t.choose("Osa", "Osa Y"));
  ASSERT_TRUE(t.choose("Rozsah", "Plná rotace"));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  const std::uint64_t preview_body = pack_body_id(*d.preview_step, 0);
  EXPECT_TRUE(
      std::ranges::any_of(*t.app().caches.bodies, [&](const BodyView& b) { return b.id == preview_body; }));
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Rotace1");
  EXPECT_EQ(revolve_of_step(d, 1).axis, doc::AxisRef{doc::OriginAxis::y});
  EXPECT_EQ(revolve_of_step(d, 1).extent, doc::RevolveExtent{doc::RevolveFull{}});
  EXPECT_NEAR(test::total_volume(d), kRingVolume, kRingVolume * 1e-6);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // One Ctrl+Z takes the step out; made again the same way.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_TRUE(d.bodies.empty());
  t.command("revolve");
  ASSERT_TRUE(t.choose("Osa", "Osa Y"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_NEAR(test::total_volume(d), kRingVolume, kRingVolume * 1e-6);
  unchanged_enter_changes_nothing(t, 1);

  // Reopened: a quarter turn typed with a decimal comma.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.choose("Rozsah", "Úhel"));
  ASSERT_TRUE(t.type_into("Úhel", "90,0")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(revolve_of_step(d, 1).extent, doc::RevolveExtent{doc::ExprText{"90.0"}});
  EXPECT_NEAR(test::total_volume(d), kRingVolume / 4, kRingVolume * 1e-6);
  const std::vector<double> one_side = only_body_box(d);
  ASSERT_EQ(one_side.size(), 6u);

  // Symmetric: the same volume, half of it to each side of the sketch plane.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.tick("Symetricky")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_TRUE(revolve_of_step(d, 1).symmetric);
  EXPECT_NEAR(test::total_volume(d), kRingVolume / 4, kRingVolume * 1e-6);
  const std::vector<double> both_sides = only_body_box(d);
  ASSERT_EQ(both_sides.size(), 6u);
  // One side sweeps z from 0 to ±10; symmetric ±45° reaches 10·sin 45° on both sides.
  EXPECT_NEAR(std::max(std::abs(one_side[2]), std::abs(one_side[5])), 10.0, 1e-6);
  EXPECT_NEAR(std::min(std::abs(one_side[2]), std::abs(one_side[5])), 0.0, 1e-6);
  EXPECT_NEAR(both_sides[2], -10.0 * std::numbers::sqrt2 / 2, 1e-6);
  EXPECT_NEAR(both_sides[5], 10.0 * std::numbers::sqrt2 / 2, 1e-6);

  // About the sketch's own line on x = 0, a full turn again.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.choose("Osa", fmt::format("Čára náčrtu {}", ring.axis_line)));
  ASSERT_TRUE(t.choose("Rozsah", "Plná rotace"));
  t.enter();
  t.settle();
  EXPECT_EQ(revolve_of_step(d, 1).axis,
            (doc::AxisRef{doc::AxisSketchLine{doc::StepRef{sketch}, ring.axis_line}}));
  EXPECT_FALSE(revolve_of_step(d, 1).symmetric);
  EXPECT_NEAR(test::total_volume(d), kRingVolume, kRingVolume * 1e-6);

  // Saved and opened again: the same ring, and it reopens unchanged.
  const auto path = temp_kovra_file("kovra_revolve_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 2u);
  EXPECT_EQ(r.recipe.steps[1].kind, d.recipe.steps[1].kind);
  EXPECT_NEAR(test::total_volume(r), kRingVolume, kRingVolume * 1e-6);
  unchanged_enter_changes_nothing(*reopened, 1);
}

TEST(RevolveEndToEnd, ABadAngleKeepsTheToolOpen) {
  test::ToolDriver t;
  t.add("Náčrt1", ring_sketch().sketch);
  t.command("revolve");
  ASSERT_TRUE(t.choose("Osa", "Osa Y"));
  ASSERT_TRUE(t.choose("Rozsah", "Úhel"));
  ASSERT_TRUE(t.type_into("Úhel", "abc"));
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_TRUE(t.app().status->text.starts_with("Rotace: Úhel: ")) << t.app().status->text;
  EXPECT_EQ(t.document().recipe.steps.size(), 1u);
}

} // namespace
} // namespace kovra::app
