// The group tool, the combine tool for meshes and the scripted box-over-a-mesh step: their
// panels, their builds (checks in the order the user reads them), the command and the editor.

#include "kovra-app/src/tools/stl/combine.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/stl/cut.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::stl {

namespace {

// Turns picked bodies into steps that merge or subtract them, through two tool panels and one
// scripted path. Each build only reads the slots and the tool's own options, and returns an error
// text or a step. The slot functions fix the order that the builds and the reopening code index by
// constants, so these must change together. Reopening a group fills the slots from the stored step
// and sets `editing`, which the title, preview and build then read. The scripted path skips the
// panels and adds its steps directly.
constexpr std::array<std::string_view, 3> kCombineOperationTexts{"Spojit", "Odebrat", "Průnik"};
// Same order as the texts above: a clicked button's index picks the value here, and a value's
// position here tells which button to mark.
constexpr std::array<doc::CombineOperation, 3> kCombineOperationValues{
    doc::CombineOperation::join, doc::CombineOperation::cut, doc::CombineOperation::intersect};

} // namespace

// Group -----------------------------------------------------------------------------------------

std::string GroupTool::title() const {
  return editing ? "Upravit: Seskupit" : "Seskupit";
}

ToolId GroupTool::id() const {
  return ToolId{"group", 41};
}

void GroupTool::options_ui(ToolPanel& panel, App&) {
  ui::grid_row_begin(panel.fonts, "");
  ImGui::TextUnformatted("Plná tělesa se sloučí, díry se od nich odečtou.");
}

ToolOutcome GroupTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const doc::Document* d = app.real_document();
  std::vector<doc::BodyId> solids;
  std::vector<doc::BodyId> holes;
  // The hole mark outranks the slot: a marked body picked among the solids still goes to `holes`.
  // Without a document no mark can be read, so the whole slot counts as solid. The second slot
  // needs no mark, as its bodies are holes by being picked there.
  for (const doc::BodyId& b : selection_body_ids(tool_input_picks(inputs, kGroupSolidsSlot)))
    (d && doc::doc_body_is_hole(*d, b) ? holes : solids).push_back(b);
  // A body picked in both slots stays where the first slot put it.
  for (const doc::BodyId& b : selection_body_ids(tool_input_picks(inputs, kGroupHolesSlot)))
    if (std::ranges::find(solids, b) == solids.end() && std::ranges::find(holes, b) == holes.end())
      holes.push_back(b);
  // Tested after the sorting, so a first slot holding nothing but hole-marked bodies is refused
  // too.
  if (solids.empty())
    return ToolError{"Vyberte aspoň jedno plné těleso"};
  // One solid and one hole make 2 and pass; a single solid with no hole makes 1 and is refused.
  if (solids.size() + holes.size() < 2)
    return ToolError{"Seskupit potřebuje aspoň dvě tělesa"};
  return edit::step_outcome(editing, doc::Group{std::move(solids), std::move(holes)}, "Skupina");
}

std::optional<std::pair<std::uint64_t, doc::StepKind>> GroupTool::preview_step() const {
  return editing;
}

std::vector<ToolInput> group_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Plná tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Díry", {PickClass::Body}, true));
  return slots;
}

bool edit_group_step(App& app, std::uint64_t step_id) {
  const doc::Step* step = edit::real_step_by_id(app, step_id);
  // A missing step and a step of another kind both end as null, so one test covers them.
  const auto* stored = step ? std::get_if<doc::Group>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Group group = *stored;
  std::vector<ToolInput> slots = group_slots();
  slots[kGroupSolidsSlot].picks = edit::body_picks(group.solids);
  slots[kGroupHolesSlot].picks = edit::body_picks(group.holes);
  app.selection.clear();
  auto tool = std::make_unique<GroupTool>();
  // Set before `start_tool` takes the tool over, as the pointer is empty after the move.
  tool->editing = std::pair{step_id, doc::StepKind{group}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// Combine with a mesh ---------------------------------------------------------------------------

std::string StlCombineTool::title() const {
  return "Kombinovat STL se solidem";
}

ToolId StlCombineTool::id() const {
  return ToolId{"combine", 41};
}

void StlCombineTool::options_ui(ToolPanel& panel, App&) {
  // Relies on `operation` being one of the three values; a fourth would give index 3, past the
  // last button.
  const auto selected = static_cast<std::size_t>(std::ranges::find(kCombineOperationValues, operation) -
                                                 kCombineOperationValues.begin());
  if (const auto clicked = radio_row(panel.fonts, "Operace", kCombineOperationTexts, selected))
    operation = kCombineOperationValues[*clicked];
  model::checkbox_row(panel.fonts, "Ponechat nástroje", keep_tools);
}

ToolOutcome StlCombineTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const auto target = slot_body(inputs, kStlCombineTargetSlot);
  if (!target)
    return ToolError{"Vyberte cílové těleso"};
  std::vector<doc::BodyId> tools = selection_body_ids(tool_input_picks(inputs, kStlCombineToolsSlot));
  // A body cannot be its own tool. Target A with tools A and B leaves B; with A alone the list
  // becomes empty and the next check refuses it.
  std::erase(tools, *target);
  if (tools.empty())
    return ToolError{"Vyberte nástroje"};
  // One mesh is enough, on either side; the tools are looked at only when the target is not a
  // mesh.
  const bool any_mesh = is_mesh_body(app, *target) || std::ranges::any_of(tools, [&](const doc::BodyId& b) {
                          return is_mesh_body(app, b);
                        });
  if (!any_mesh)
    return ToolError{"Žádné těleso není STL (pro přesná tělesa: Kombinovat)"};
  doc::CombineStlSolid payload;
  payload.target = *target;
  payload.tools = std::move(tools);
  payload.operation = operation;
  payload.keep_tools = keep_tools;
  return ToolNewStep{std::move(payload), "Kombinace STL"};
}

std::vector<ToolInput> stl_combine_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Cíl", {PickClass::Body}, false));
  slots.push_back(tool_input("Nástroje", {PickClass::Body}, true));
  return slots;
}

void combine_stl_solid_command(App& app) {
  // Asked first, so a refusal leaves the selection as it was.
  if (refused_on_demo(app, "Kombinovat"))
    return;
  selection_as_bodies(app);
  start_tool(app, std::make_unique<StlCombineTool>(), stl_combine_slots());
}

// The scripted box ------------------------------------------------------------------------------

std::optional<std::uint64_t> scenario_box_group_or_stlcut(App& app, int variant, doc::BodyId body,
                                                          const mesh::Vec3& lo, const mesh::Vec3& hi) {
  // For a body from (0, 0, 0) to (30, 20, 20), `o` is 11. The box is then 8 by 30 by 14 with its
  // lowest corner at (11, -5, 11), so it spans 11 to 19 in X, -5 to 25 in Y and 11 to 25 in Z.
  const double o = lo[2] + 0.55 * (hi[2] - lo[2]);
  doc::Primitive box;
  box.shape = doc::PrimBox{mm_text(8), mm_text(hi[1] - lo[1] + 10), mm_text(hi[2] - o + 5)};
  box.plane = doc::PlaneRef{doc::OriginPlane::xy};
  box.offset = {mm_text((lo[0] + hi[0]) / 2 - 4), mm_text(lo[1] - 5), mm_text(o)};
  box.operation = doc::Operation::new_body;
  // Nothing is marked, cut or selected before this succeeds, so a failure returns with no further
  // change.
  const auto added = doc_add_step(app, "Kvádr", box);
  if (!added)
    return added;
  const doc::BodyId shape{*added, 0};
  if (variant == 2) {
    // The cut is opened only when its step was added; the box's id is returned in both cases.
    if (const auto cut =
            doc_add_step(app, "Řez tvarem", doc::StlCut{body, shape, doc::StlCutMode::remove_inside, false}))
      (void)edit_stl_cut_step(app, *cut);
  } else {
    if (doc::Document* d = app.real_document())
      doc::doc_set_body_hole(*d, shape, true);
    if (variant == 1)
      (void)doc_add_step(app, "Skupina", doc::Group{{body}, {shape}});
    else
      app.selection = {edit::body_item(shape)};
  }
  // The new hole mark shows once the view's bodies are drawn again.
  app.caches.scene_dirty = true;
  return added;
}

} // namespace kovra::app::tools::stl
