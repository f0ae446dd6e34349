// The shell tool: its rows, its build (the picks first, then the shown thicknesses; the hidden
// one is stored as "0 mm" unchecked), its command and the editor of stored shell steps.

#include "kovra-app/src/tools/edit/shell.hpp"

#include <array>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns one mixed slot of faces and bodies plus up to two thicknesses into a doc::Shell step. The
// direction drives the panel rows, the checks in build, the stored texts and value_fields, all
// through shows_inside and shows_outside, so the four cannot disagree on which thickness counts.
// For a stored step, shell_edit_handler fills the slot and the fields, sets editing and starts the
// tool; build then compares the new faces with the stored ones.
constexpr std::string_view kShellLabel = "Skořepina";
constexpr std::string_view kHidden = "0 mm";

constexpr std::array<ui::OptionRow<doc::ShellDirection>, 3> kDirectionRows{{
    {doc::ShellDirection::inside, "Dovnitř"},
    {doc::ShellDirection::outside, "Ven"},
    {doc::ShellDirection::both, "Oboustranně"},
}};

// True for inside and both; its counterpart below is true for outside and both, so at least one
// thickness is in use whatever the direction.
bool shows_inside(doc::ShellDirection d) {
  return d != doc::ShellDirection::outside;
}
bool shows_outside(doc::ShellDirection d) {
  return d != doc::ShellDirection::inside;
}

} // namespace

std::string ShellTool::title() const {
  return editing ? "Upravit skořepinu" : std::string(kShellLabel);
}

ToolId ShellTool::id() const {
  return ToolId{"shell", 64};
}

void ShellTool::options_ui(ToolPanel& panel, App& app) {
  ui::option_combo(panel.fonts, "sh_dir", "Směr", direction, std::span(kDirectionRows));
  if (shows_inside(direction))
    ui::value_row(inside, panel.fonts, app);
  if (shows_outside(direction))
    ui::value_row(outside, panel.fonts, app);
  ui::option_combo(panel.fonts, ui::kShellType, rounded);
}

ToolOutcome ShellTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::Shell shell;
  if (!inputs.empty()) {
    shell.faces = model::face_slot_to_refs(app, inputs[0]);
    // Bodies are collected from the raw picks by their kind, apart from the face references, so
    // one slot can feed both lists.
    for (const SelectionItem& item : inputs[0].picks)
      if (item.kind == kSelectionBody)
        shell.bodies.push_back(unpack_body_id(item.id));
  }
  // Either list alone is enough; only a slot that yields neither faces nor bodies is refused.
  if (shell.faces.empty() && shell.bodies.empty())
    return ToolError{"Vyberte plochy k odebrání nebo těleso"};
  if (shows_inside(direction))
    if (auto error = model::value_field_error_text(app, inside))
      return ToolError{std::move(*error)};
  if (shows_outside(direction))
    if (auto error = model::value_field_error_text(app, outside))
      return ToolError{std::move(*error)};
  // There is a stored shell to compare with only during an edit. For a new step the pointer is
  // null and the fresh references go in unchanged.
  if (const auto* stored = editing ? std::get_if<doc::Shell>(&editing->second) : nullptr)
    model::keep_stored_refs(shell.faces, stored->faces);
  shell.direction = direction;
  // With direction inside and both fields at 2 mm, the step gets "2 mm" for inside and "0 mm" for
  // outside.
  shell.inside.text = shows_inside(direction) ? ui::value_field_display_text(inside) : std::string(kHidden);
  shell.outside.text =
      shows_outside(direction) ? ui::value_field_display_text(outside) : std::string(kHidden);
  shell.rounded = rounded;
  return step_outcome(editing, doc::StepKind{std::move(shell)}, kShellLabel);
}

std::vector<ui::ValueField*> ShellTool::value_fields() {
  std::vector<ui::ValueField*> out;
  if (shows_inside(direction))
    out.push_back(&inside);
  if (shows_outside(direction))
    out.push_back(&outside);
  return out;
}

ToolInput shell_slot() {
  return tool_input("Plochy k odebrání nebo těleso", {PickClass::Face, PickClass::Body}, true);
}

void shell_command(App& app) {
  if (refused_on_demo(app, kShellLabel))
    return;
  std::vector<ToolInput> slots;
  slots.push_back(shell_slot());
  start_tool(app, std::make_unique<ShellTool>(), std::move(slots));
}

bool shell_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Shell>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Shell shell = *stored;
  std::vector<ToolInput> slots;
  slots.push_back(shell_slot());
  face_slot_load_named_refs(app, slots[0], shell.faces);
  for (const doc::BodyId& body : shell.bodies)
    slots[0].picks.push_back(body_item(body));
  auto tool = std::make_unique<ShellTool>();
  // Building a new field replaces its label as well, so the labels repeat the defaults of the
  // class. A thickness that was hidden when the step was stored comes back as 0 mm, and that is
  // what appears if the direction is switched to show it.
  tool->inside = ui::ValueField("Tloušťka dovnitř", shell.inside.text, doc::Unit::mm);
  tool->outside = ui::ValueField("Tloušťka ven", shell.outside.text, doc::Unit::mm);
  tool->rounded = shell.rounded;
  tool->direction = shell.direction;
  // This has to be set before start_tool takes the tool, since the title and build both tell an
  // edit from a new step by it.
  tool->editing = std::pair{step_id, doc::StepKind{shell}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
