// The pipe tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), its command and the editor of stored pipes.

#include "kovra-app/src/tools/model/pipe.hpp"

#include <memory>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Doubles as the tool's title, the text handed to the demo check and the name of a newly built
// step.
constexpr std::string_view kPipeLabel = "Trubka";
constexpr std::string_view kPipeEditTitle = "Upravit trubku";

} // namespace

std::string PipeTool::title() const {
  return std::string(editing ? kPipeEditTitle : kPipeLabel);
}

ToolId PipeTool::id() const {
  return ToolId{"pipe", 34};
}

void PipeTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::value_row(distance, fonts, app);
  ui::option_combo(fonts, "pi_se", "Průřez", section, std::span(ui::kPipeSectionRows));
  ui::value_row(size, fonts, app);
  checkbox_row(fonts, "Dutá", hollow);
  // Unticking the box only hides the row: the text stays in `thickness`, goes into the step with
  // the rest and is back when the box is ticked again.
  if (hollow)
    ui::value_row(thickness, fonts, app);
  ui::operation_combo(fonts, "pi_op", operation);
}

// Changes nothing itself: the result is an error text, a new step, a replacement of the edited
// step, or nothing. `editing` decides between the last three.
ToolOutcome PipeTool::build(std::span<const ToolInput> inputs, const App& app) const {
  // Stands in for a slot that `inputs` is too short to hold. It is a named local because the slot
  // references below may bind to it and must stay valid to the end of the build.
  const ToolInput empty;
  const ToolInput& path_slot = kPipePathSlot < inputs.size() ? inputs[kPipePathSlot] : empty;
  const doc::PathRef* stored_path = editing ? &editing->second.path : nullptr;
  // Non-null only when the edited pipe runs along a sketch path; a new pipe or one with another
  // kind of path passes null.
  const auto* carried = stored_path ? std::get_if<doc::PathSketch>(stored_path) : nullptr;
  auto path = path_ref_from_slot(app, path_slot, carried);
  if (!path)
    return ToolError{std::move(path.error())};
  // Has to run before the path is moved into the payload, because the comparison with the stored
  // pipe at the end looks at that path too.
  keep_stored_path(*path, stored_path);

  // The wall thickness is checked for a solid pipe too: its text is stored either way.
  for (const ui::ValueField* field : {&distance, &size, &thickness})
    if (auto error = value_field_error_text(app, *field))
      return ToolError{std::move(*error)};

  const ToolInput& target_slot = kPipeTargetSlot < inputs.size() ? inputs[kPipeTargetSlot] : empty;
  // The flag is false only for `new_body`; the other operations pass true.
  auto targets = target_bodies_from_slot(target_slot.picks, operation != doc::Operation::new_body);
  if (!targets)
    return ToolError{std::move(targets.error())};

  doc::Pipe payload;
  payload.path = std::move(*path);
  // The quantities go into the step as text, not as evaluated numbers, and `edit_pipe_step` puts
  // that text back into the fields.
  payload.distance = ui::value_field_display_text(distance);
  payload.section = section;
  payload.size = ui::value_field_display_text(size);
  payload.hollow = hollow;
  payload.thickness = ui::value_field_display_text(thickness);
  payload.operation = operation;
  payload.targets = std::move(*targets);

  if (!editing)
    return ToolNewStep{doc::StepKind{std::move(payload)}, std::string(kPipeLabel)};
  // `editing` holds the pipe as it was when opened, so a payload equal to it leaves the step
  // alone. The payload is moved only after this comparison.
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, doc::StepKind{std::move(payload)}};
}

PipeTool new_pipe_tool_state() {
  return PipeTool{};
}

// The order must match `kPipePathSlot` (0) and `kPipeTargetSlot` (1), by which `build` and
// `edit_pipe_step` index the slots.
std::vector<ToolInput> pipe_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Cesta", {PickClass::Edge, PickClass::Sketch}, true));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

void pipe_command(App& app) {
  if (refused_on_demo(app, kPipeLabel))
    return;
  start_tool(app, std::make_unique<PipeTool>(new_pipe_tool_state()), pipe_slots());
}

// Returns false, with no tool started, when there is no document, no step with this id, or the
// step is not a pipe.
bool edit_pipe_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Pipe>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Pipe p = *stored;

  std::vector<ToolInput> slots = pipe_slots();
  path_slot_load_ref(app, p.path, slots[kPipePathSlot]);
  for (const doc::BodyId& body : p.targets)
    slots[kPipeTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});

  auto tool = std::make_unique<PipeTool>(new_pipe_tool_state());
  tool->distance.text = p.distance.text;
  tool->size.text = p.size.text;
  tool->thickness.text = p.thickness.text;
  tool->section = p.section;
  tool->hollow = p.hollow;
  tool->operation = p.operation;
  // Setting this turns the tool into an editor: the title changes and `build` replaces step
  // `step_id` instead of adding one.
  tool->editing = std::pair{step_id, p};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
