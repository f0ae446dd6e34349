// The mesh cut tool: its panel (the automatic mode for hole-marked shapes, the mode buttons, the
// keep check box), its build with the checks in the order the user reads them, the command and
// the editor of stored cut steps.

#include "kovra-app/src/tools/stl/cut.hpp"

#include <array>
#include <memory>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::stl {

namespace {

constexpr std::string_view kCutLabel = "Řez tvarem";
// Button order on the panel; the values are those of the buttons.
constexpr std::array<std::string_view, 2> kCutModeTexts{"Rozdělit", "Odebrat vnitřek"};
constexpr std::array<doc::StlCutMode, 2> kModeValues{doc::StlCutMode::split, doc::StlCutMode::remove_inside};

} // namespace

std::string StlCutTool::title() const {
  return editing ? "Upravit: Řez tvarem" : std::string(kCutLabel);
}

ToolId StlCutTool::id() const {
  return ToolId{"stl_cut", 69};
}

void StlCutTool::options_ui(ToolPanel& panel, App& app) {
  if (auto_mode) {
    const auto shape = slot_body(panel.inputs, kCutShapeSlot);
    const doc::Document* d = app.real_document();
    if (shape && d && doc::doc_body_is_hole(*d, *shape))
      mode = doc::StlCutMode::remove_inside;
  }
  const std::size_t selected = mode == doc::StlCutMode::split ? 0 : 1;
  if (const auto clicked = radio_row(panel.fonts, "Režim", kCutModeTexts, selected)) {
    mode = kModeValues[*clicked];
    auto_mode = false;
  }
  model::checkbox_row(panel.fonts, "Ponechat tvar", keep_tool);
}

ToolOutcome StlCutTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const auto body = slot_body(inputs, kCutBodySlot);
  const auto shape = slot_body(inputs, kCutShapeSlot);
  if (!body || !shape)
    return ToolError{"Vyberte těleso a tvar"};
  if (*body == *shape)
    return ToolError{"Těleso a tvar musí být různá"};
  if (!is_mesh_body(app, *body))
    return ToolError{"Řez tvarem je pro STL těleso (přesné těleso: Rozdělit těleso)"};
  return edit::step_outcome(editing, doc::StlCut{*body, *shape, mode, keep_tool}, kCutLabel);
}

std::optional<std::pair<std::uint64_t, doc::StepKind>> StlCutTool::preview_step() const {
  return editing;
}

std::vector<ToolInput> stl_cut_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Těleso (STL)", {PickClass::Body}, false));
  slots.push_back(tool_input("Tvar", {PickClass::Body}, false));
  return slots;
}

void stl_cut_command(App& app) {
  if (refused_on_demo(app, kCutLabel))
    return;
  selection_as_bodies(app);
  start_tool(app, std::make_unique<StlCutTool>(), stl_cut_slots());
}

bool edit_stl_cut_step(App& app, std::uint64_t step_id) {
  const doc::Step* step = edit::real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::StlCut>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy: starting the tool may change the document.
  const doc::StlCut cut = *stored;
  std::vector<ToolInput> slots = stl_cut_slots();
  slots[kCutBodySlot].picks = {edit::body_item(cut.body)};
  slots[kCutShapeSlot].picks = {edit::body_item(cut.tool)};
  app.selection.clear();
  auto tool = std::make_unique<StlCutTool>();
  tool->mode = cut.mode;
  tool->keep_tool = cut.keep_tool;
  tool->auto_mode = false;
  tool->editing = std::pair{step_id, doc::StepKind{cut}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::stl
