// The thicken tool: its rows, its build (faces, then the thickness, then the targets the
// operation needs), its command and the editor of stored thicken steps.

#include "kovra-app/src/tools/edit/thicken.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns picked faces, a thickness, a side choice and an operation into a thicken payload, and
// loads a stored payload back into the same controls. Slot order ties the parts together: slot 0
// holds the faces and slot 1 the target bodies, for the command, the build and the reopening
// alike. Whether a build adds a step, replaces one or does nothing depends on the tool's editing
// member, which only the edit handler fills.
constexpr std::string_view kThickenLabel = "Zesilit";

} // namespace

std::string ThickenTool::title() const {
  return editing ? "Upravit zesílení" : std::string(kThickenLabel);
}

ToolId ThickenTool::id() const {
  return ToolId{"thicken", 64};
}

void ThickenTool::options_ui(ToolPanel& panel, App& app) {
  ui::value_row(thickness, panel.fonts, app);
  ui::option_combo(panel.fonts, ui::kThickenDir, symmetric);
  ui::operation_combo(panel.fonts, "tk_op", operation);
}

// The checks run from faces to thickness to targets, and the first failure is the message the user
// sees.
ToolOutcome ThickenTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::Thicken thicken;
  if (!inputs.empty())
    thicken.faces = model::face_slot_to_refs(app, inputs[0]);
  if (thicken.faces.empty())
    return ToolError{"Vyberte plochy"};
  if (auto error = model::value_field_error_text(app, thickness))
    return ToolError{std::move(*error)};
  // The flag is false only for a new body, the one operation that does not need targets. A missing
  // second slot counts as an empty pick list.
  auto targets = model::target_bodies_from_slot(
      inputs.size() > 1 ? std::span<const SelectionItem>(inputs[1].picks) : std::span<const SelectionItem>(),
      operation != doc::Operation::new_body);
  if (!targets)
    return ToolError{std::move(targets.error())};
  // Only a reopened step has stored faces to pass on. This has to happen before step_outcome,
  // which compares the finished payload with the stored one.
  if (const auto* stored = editing ? std::get_if<doc::Thicken>(&editing->second) : nullptr)
    model::keep_stored_refs(thicken.faces, stored->faces);
  thicken.thickness.text = ui::value_field_display_text(thickness);
  thicken.symmetric = symmetric;
  thicken.operation = operation;
  thicken.targets = std::move(*targets);
  return step_outcome(editing, doc::StepKind{std::move(thicken)}, kThickenLabel);
}

std::vector<ui::ValueField*> ThickenTool::value_fields() {
  return {&thickness};
}

std::vector<ToolInput> thicken_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Plochy", {PickClass::Face}, true));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

void thicken_command(App& app) {
  if (refused_on_demo(app, kThickenLabel))
    return;
  start_tool(app, std::make_unique<ThickenTool>(), thicken_slots());
}

bool thicken_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Thicken>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Thicken thicken = *stored;
  std::vector<ToolInput> slots = thicken_slots();
  // References that no longer lead to their own face go to the slot's carried list instead of
  // being shown as picks.
  face_slot_load_named_refs(app, slots[0], thicken.faces);
  for (const doc::BodyId& body : thicken.targets)
    slots[1].picks.push_back(body_item(body));
  auto tool = std::make_unique<ThickenTool>();
  tool->thickness = ui::ValueField("Tloušťka", thicken.thickness.text, doc::Unit::mm);
  tool->symmetric = thicken.symmetric;
  tool->operation = thicken.operation;
  // The loaded payload is kept whole as the baseline, so confirming without a change yields no
  // edit.
  tool->editing = std::pair{step_id, doc::StepKind{thicken}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
