// The scale tool: its rows, its build (bodies, point, then the shown factors), its command and
// the editor of stored scale steps.

#include "kovra-app/src/tools/edit/scale.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Gathers body picks, an optional point and the factor fields into one doc::Scale step, which
// build hands to step_outcome. The uniform flag decides which factors are drawn, checked and
// offered through value_fields, so those three methods must branch on it alike. Slot 0 holds the
// bodies and slot 1 the point; scale_slots fixes that order, and build and scale_edit_handler
// index by it. A reopened step travels the other way, from the stored step into slots and fields,
// before start_tool takes over.
constexpr std::string_view kScaleTitle = "Změnit měřítko";
constexpr std::string_view kScaleLabel = "Měřítko";

} // namespace

std::string ScaleTool::title() const {
  return editing ? "Upravit měřítko" : std::string(kScaleTitle);
}

ToolId ScaleTool::id() const {
  return ToolId{"scale", 43};
}

void ScaleTool::options_ui(ToolPanel& panel, App& app) {
  ui::option_combo(panel.fonts, ui::kScaleType, uniform);
  if (uniform) {
    ui::value_row(factor, panel.fonts, app);
    return;
  }
  for (ui::ValueField& f : factors)
    ui::value_row(f, panel.fonts, app);
}

ToolOutcome ScaleTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::Scale scale;
  if (!inputs.empty())
    scale.bodies = selection_body_ids(inputs[0].picks);
  if (scale.bodies.empty())
    return ToolError{"Vyberte tělesa"};
  // An empty point slot is valid input and leaves the origin in place, so only a pick that gives
  // no point is an error.
  scale.point = doc::PointRef{doc::PointOrigin{}};
  if (inputs.size() > 1 && !inputs[1].picks.empty()) {
    auto point = model::point_ref_from_selection_or_xyz(app, inputs[1].picks.front());
    if (!point)
      return ToolError{"Bod musí být vrchol nebo konstrukční bod"};
    scale.point = std::move(*point);
  }
  // Only the factors on screen can stop the build; with uniform set, the text in the axis fields
  // is not looked at here.
  if (uniform) {
    if (auto error = model::value_field_error_text(app, factor))
      return ToolError{std::move(*error)};
  } else {
    for (const ui::ValueField& f : factors)
      if (auto error = model::value_field_error_text(app, f))
        return ToolError{std::move(*error)};
  }
  scale.uniform = uniform;
  scale.factor.text = ui::value_field_display_text(factor);
  for (std::size_t i = 0; i < 3; ++i)
    scale.factors[i].text = ui::value_field_display_text(factors[i]);
  return step_outcome(editing, doc::StepKind{std::move(scale)}, kScaleLabel);
}

// The pointers lead into this tool's own members, so they hold only while the tool lives and
// should be fetched again after uniform changes.
std::vector<ui::ValueField*> ScaleTool::value_fields() {
  if (uniform)
    return {&factor};
  return {&factors[0], &factors[1], &factors[2]};
}

std::vector<ToolInput> scale_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Bod (prázdné = počátek)", {PickClass::Vertex, PickClass::Construction}, false));
  return slots;
}

void scale_command(App& app) {
  if (refused_on_demo(app, kScaleTitle))
    return;
  std::vector<ToolInput> slots = scale_slots();
  for (const doc::BodyId& body : selection_body_ids(app.selection))
    slots[0].picks.push_back(body_item(body));
  start_tool(app, std::make_unique<ScaleTool>(), std::move(slots));
}

bool scale_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Scale>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Scale scale = *stored;
  std::vector<ToolInput> slots = scale_slots();
  for (const doc::BodyId& body : scale.bodies)
    slots[0].picks.push_back(body_item(body));
  // A point that is neither a construction step nor the origin returns false here, before a tool
  // exists, so the caller still finds the session as it was.
  if (const auto* construction = std::get_if<doc::StepRef>(&scale.point))
    slots[1].picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
  else if (!std::holds_alternative<doc::PointOrigin>(scale.point))
    return false;
  auto tool = std::make_unique<ScaleTool>();
  tool->uniform = scale.uniform;
  tool->factor = ui::ValueField("Faktor", scale.factor.text, doc::Unit::none);
  // The label is taken from the default field because assigning a new ValueField replaces label
  // and text together.
  for (std::size_t i = 0; i < 3; ++i)
    tool->factors[i] = ui::ValueField(tool->factors[i].label, scale.factors[i].text, doc::Unit::none);
  tool->editing = std::pair{step_id, doc::StepKind{scale}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
