// The rib tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), the default sketch of its two commands and the editor of stored ribs and webs.

#include "kovra-app/src/tools/model/rib.hpp"

#include <algorithm>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Runs ribs and webs through one tool class: the `web` flag changes the labels, the starting
// extent, one panel row and the kind of step that build wraps around a common doc::Rib payload.
// start_rib_tool opens it for a new step and edit_rib_step for a stored one, both with the slots
// from rib_slots. build reads the slots and fields without changing them and returns an error, a
// new step, a replacement or nothing to do.
constexpr std::string_view kRibLabel = "Žebro";
constexpr std::string_view kWebLabel = "Síť žeber";
constexpr std::string_view kPickSketch = "Vyberte náčrt s křivkami žebra";
constexpr std::string_view kPickBody = "Vyberte těleso";

// A region counts as well, because its `id` is the sketch's step id and the rib needs no more than
// that.
bool is_sketch_pick(const SelectionItem& item) {
  return item.kind == kSelectionSketch || item.kind == kSelectionRegion;
}

// The stored payload of a rib or web step, whichever kind it has.
const doc::Rib* rib_payload(const doc::StepKind& kind) {
  if (const auto* rib = std::get_if<doc::Rib>(&kind))
    return rib;
  // doc::Web derives from doc::Rib, so its pointer converts and callers can read both kinds alike.
  // They must test the step's kind themselves to tell them apart.
  if (const auto* web = std::get_if<doc::Web>(&kind))
    return web;
  return nullptr;
}

// The sketch a new rib starts from: the first selected sketch or region, else the last sketch
// before the timeline marker.
std::optional<std::uint64_t> default_rib_sketch(const App& app) {
  if (const auto it = std::ranges::find_if(app.selection, is_sketch_pick); it != app.selection.end())
    return it->id;
  const doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  // The marker can lie past the last step: marker 5 with 3 steps starts the search at index 2.
  // With no steps the loop doesn't run.
  const std::size_t end = std::min<std::size_t>(d->recipe.marker, d->recipe.steps.size());
  for (std::size_t i = end; i-- > 0;)
    if (std::holds_alternative<doc::Sketch>(d->recipe.steps[i].kind))
      return d->recipe.steps[i].id;
  return std::nullopt;
}

SelectionItem sketch_pick(std::uint64_t sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}

} // namespace

// A rib starts out reaching to the next face of the body, a web with a typed depth.
RibTool::RibTool(bool web_mode) : web(web_mode), to_next(!web_mode) {}

std::string RibTool::title() const {
  if (editing)
    return web ? "Upravit síť žeber" : "Upravit žebro";
  return std::string(web ? kWebLabel : kRibLabel);
}

ToolId RibTool::id() const {
  return ToolId{"rib", 34};
}

void RibTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::value_row(thickness, fonts, app);
  ui::option_combo(fonts, "rb_side", "Směr tloušťky", side, std::span(ui::kRibSideRows));
  ui::option_combo(fonts, ui::kRibExtent, to_next);
  // The depth row is hidden while it has no effect, but its text is kept.
  if (!to_next)
    ui::value_row(depth, fonts, app);
  checkbox_row(fonts, "Obrátit směr", flip);
  if (web)
    checkbox_row(fonts, "Prodloužit křivky", extend);
}

// The order is sketch, body, thickness, depth; a later problem shows only once the earlier ones
// are solved.
ToolOutcome RibTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const std::span<const SelectionItem> curves = tool_input_picks(inputs, kRibSketchSlot);
  const auto sketch = std::ranges::find_if(curves, is_sketch_pick);
  if (sketch == curves.end())
    return ToolError{std::string(kPickSketch)};

  const std::vector<doc::BodyId> bodies = selection_body_ids(tool_input_picks(inputs, kRibBodySlot));
  if (bodies.empty())
    return ToolError{std::string(kPickBody)};

  if (const auto value = ui::resolve_value_field(thickness, app); !value)
    return ToolError{"Tloušťka: " + value.error()};
  doc::RibExtent extent = doc::RibToNext{};
  // The depth is checked only when it is used, so a bad text in the hidden row can't block the
  // build. As with the thickness, the text is stored and not the resolved number.
  if (!to_next) {
    if (const auto value = ui::resolve_value_field(depth, app); !value)
      return ToolError{"Hloubka: " + value.error()};
    extent = doc::ExprText{ui::value_field_display_text(depth)};
  }

  doc::Rib payload;
  payload.sketch = doc::StepRef{sketch->id};
  // The stored entity list belongs to the stored sketch; another sketch takes all its curves.
  if (editing) {
    const doc::Rib* stored = rib_payload(editing->second);
    if (stored && stored->sketch.id == sketch->id)
      payload.entities = stored->entities;
  }
  payload.thickness = ui::value_field_display_text(thickness);
  payload.side = side;
  payload.extent = std::move(extent);
  payload.flip = flip;
  // Stored for ribs too, although only webs show the row, so an edited rib keeps the value it had.
  payload.extend = extend;
  // A rib has a single target; further bodies in the slot are ignored.
  payload.target = bodies.front();

  // Only the chosen branch runs, so the payload is moved once.
  doc::StepKind kind = web ? doc::StepKind{doc::Web{std::move(payload)}} : doc::StepKind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(web ? kWebLabel : kRibLabel)};
  // An edit that changes nothing must not replace the step.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

// The order must match the slot constants that build and the two starters index with.
std::vector<ToolInput> rib_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Křivky (náčrt)", {PickClass::Sketch, PickClass::SketchRegion}, false));
  slots.push_back(tool_input("Těleso", {PickClass::Body}, false));
  return slots;
}

void start_rib_tool(App& app, bool web) {
  // One word for both commands.
  if (refused_on_demo(app, kRibLabel))
    return;
  std::vector<ToolInput> slots = rib_slots();
  if (const auto sketch = default_rib_sketch(app)) {
    slots[kRibSketchSlot].picks.push_back(sketch_pick(*sketch));
    // The sketch now sits in its slot, so sketch and region items leave the selection, while other
    // items such as bodies stay. Without a default sketch the selection is untouched.
    std::erase_if(app.selection, is_sketch_pick);
  }
  start_tool(app, std::make_unique<RibTool>(web), std::move(slots));
}

void rib_command(App& app) {
  start_rib_tool(app, false);
}

void web_command(App& app) {
  start_rib_tool(app, true);
}

// Returns false, with nothing started, for a missing step or one that is neither a rib nor a web.
bool edit_rib_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const doc::Rib* stored = step ? rib_payload(step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Rib r = *stored;
  const doc::StepKind kind = step->kind;
  const bool web = std::holds_alternative<doc::Web>(kind);

  std::vector<ToolInput> slots = rib_slots();
  // The slot shows the whole sketch even if the step uses only some of its curves; build takes
  // that list from `editing` as long as the sketch stays the same.
  slots[kRibSketchSlot].picks.push_back(sketch_pick(r.sketch.id));
  slots[kRibBodySlot].picks.push_back(SelectionItem{
      kSelectionBody, 0, 0, pack_body_id(r.target.step, static_cast<std::uint16_t>(r.target.index)), 0});

  auto tool = std::make_unique<RibTool>(web);
  tool->thickness = ui::ValueField("Tloušťka", r.thickness.text, doc::Unit::mm);
  if (const auto* depth = std::get_if<doc::ExprText>(&r.extent)) {
    tool->to_next = false;
    tool->depth = ui::ValueField("Hloubka", depth->text, doc::Unit::mm);
  } else {
    // Set in both branches because the constructor's value depends on the mode: a web starts with
    // false, and one stored without a depth would otherwise reopen with the depth row.
    tool->to_next = true;
  }
  tool->side = r.side;
  tool->flip = r.flip;
  tool->extend = r.extend;
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
