// The revolve tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), its command and the editor of stored revolutions.

#include "kovra-app/src/tools/model/revolve.hpp"

#include <algorithm>
#include <expected>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::model {

namespace {

// Gathers a profile, an axis and target bodies from three slots and turns them into a doc::Revolve
// step. revolve_command starts an empty tool, while revolve_edit_handler fills one from a stored
// step; both take their slots from revolve_slots and end in start_tool. build changes nothing
// itself: it returns an error, a new step, a replacement or nothing to do, and `editing` decides
// between the last three.
constexpr std::string_view kRevolveLabel = "Rotace";
constexpr std::string_view kRevolveEditTitle = "Upravit rotaci";
constexpr std::string_view kRevolvePickProfile = "Vyberte profil (oblast náčrtu nebo náčrt)";
constexpr std::string_view kRevolvePickAxis =
    "Vyberte osu (přímkovou hranu, konstrukční osu) nebo ji zvolte v seznamu";
constexpr std::string_view kNotAnAxis = "Vybraný prvek není osa";

using AxisKind = ui::RevolveAxisChoice::Kind;

// A choice from the list wins over the axis slot, which is read only for `selected`. A sketch line
// from the list is stored with the profile's sketch, so the profile has to be resolved first.
std::expected<doc::AxisRef, std::string> resolve_revolve_axis(const App& app,
                                                              const ui::RevolveAxisChoice& choice,
                                                              std::uint64_t sketch,
                                                              std::span<const ToolInput> inputs) {
  switch (choice.kind) {
  case AxisKind::x:
    return doc::AxisRef{doc::OriginAxis::x};
  case AxisKind::y:
    return doc::AxisRef{doc::OriginAxis::y};
  case AxisKind::z:
    return doc::AxisRef{doc::OriginAxis::z};
  case AxisKind::sketch_line:
    return doc::AxisRef{doc::AxisSketchLine{doc::StepRef{sketch}, choice.line}};
  case AxisKind::selected:
    break;
  }
  // Guards against an input list too short to have an axis slot; that case counts as no pick.
  const ToolInput* slot = kRevolveAxisSlot < inputs.size() ? &inputs[kRevolveAxisSlot] : nullptr;
  if (!slot || slot->picks.empty()) {
    // The stored edge of a reopened step that names no current edge stays the axis until the
    // user picks another.
    if (slot && !slot->carried.empty())
      return doc::AxisRef{slot->carried.front()};
    return std::unexpected(std::string(kRevolvePickAxis));
  }
  // Only the first pick counts. A pick that can't serve as an axis is an error, and the carried
  // edge is not used in its place.
  if (auto axis = axis_ref_from_selection(app, slot->picks.front()))
    return std::move(*axis);
  return std::unexpected(std::string(kNotAnAxis));
}

} // namespace

std::string RevolveTool::title() const {
  return std::string(editing ? kRevolveEditTitle : kRevolveLabel);
}

ToolId RevolveTool::id() const {
  return ToolId{"revolve", 35};
}

void RevolveTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  const std::span<const ToolInput> inputs(panel.inputs);
  // The line rows depend on the first profile pick, so they are refreshed before the combo below
  // reads them.
  ui::revolve_axis_rows(axis_rows_,
                        revolve_profile_sketch_lines(app, tool_input_picks(inputs, kRevolveProfileSlot)));
  ui::option_combo<ui::RevolveAxisChoice>(fonts, "rv_axis", "Osa", axis, axis_rows_.rows);
  ui::option_combo(fonts, ui::kRevolveExtent, full_turn);
  // Hiding these rows does not reset them; the angle and the symmetric flag come back as they were
  // when the full turn is switched off.
  if (!full_turn) {
    ui::value_row(angle, fonts, app);
    checkbox_row(fonts, "Symetricky", symmetric);
  }
  ui::operation_combo(fonts, "rv_op", operation);
}

// The order is profile, axis, angle, targets. With nothing picked the user is asked for the
// profile first, even if the axis is missing too.
ToolOutcome RevolveTool::build(std::span<const ToolInput> inputs, const App& app) const {
  ProfileInput profile = resolve_profile_input(app, tool_input_picks(inputs, kRevolveProfileSlot));
  if (auto* error = std::get_if<ProfileError>(&profile))
    return ToolError{std::move(error->text)};
  auto* sketch = std::get_if<SketchProfile>(&profile);
  if (!sketch)
    return ToolError{std::string(kRevolvePickProfile)};

  auto axis_ref = resolve_revolve_axis(app, axis, sketch->sketch, inputs);
  if (!axis_ref)
    return ToolError{std::move(axis_ref.error())};

  doc::RevolveExtent extent = doc::RevolveFull{};
  // The angle is checked only when it is used, so a bad text behind a full turn does not block the
  // build. The step gets the field's text, not the resolved number, so an expression stays an
  // expression.
  if (!full_turn) {
    if (const auto value = ui::resolve_value_field(angle, app); !value)
      return ToolError{"Úhel: " + value.error()};
    extent = doc::ExprText{ui::value_field_display_text(angle)};
  }

  // A new body needs no targets, but the other operations do. Targets picked for a new body are
  // still stored with the step.
  std::vector<doc::BodyId> targets = selection_body_ids(tool_input_picks(inputs, kRevolveTargetSlot));
  if (targets.empty() && operation != doc::Operation::new_body)
    return ToolError{std::string(kPickTargets)};

  doc::Revolve payload;
  // An empty region list here means the whole sketch.
  payload.profile = doc::ProfileSketch{doc::StepRef{sketch->sketch}, std::move(sketch->regions)};
  payload.axis = std::move(*axis_ref);
  payload.extent = std::move(extent);
  // A full turn has no side to be symmetric about.
  payload.symmetric = !full_turn && symmetric;
  payload.operation = operation;
  payload.targets = std::move(targets);

  doc::StepKind kind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kRevolveLabel)};
  // The rebuilt step is compared with the stored copy as a whole, so confirming an edit without a
  // change leaves the document alone.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

// The order of the push_back calls must match the kRevolve…Slot constants, since the rest of the
// tool finds the slots by those indexes.
std::vector<ToolInput> revolve_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Profil", {PickClass::Sketch, PickClass::SketchRegion}, true));
  slots.push_back(tool_input("Osa (hrana, osa, čára)",
                             {PickClass::Edge, PickClass::Construction, PickClass::SketchLine}, false));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

// Sketch and region picks both carry the sketch's step id in `id`, so one lookup serves both. If
// the first pick is of another kind the list is empty, even when a sketch follows.
std::vector<std::uint64_t> revolve_profile_sketch_lines(const App& app,
                                                        std::span<const SelectionItem> profile) {
  const doc::Document* d = app.real_document();
  if (!d || profile.empty())
    return {};
  const SelectionItem& first = profile.front();
  if (first.kind != kSelectionSketch && first.kind != kSelectionRegion)
    return {};
  const doc::COutPtr out = doc::doc_step_result(*d, first.id);
  const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr;
  if (!sketch)
    return {};
  std::vector<std::uint64_t> ids;
  ids.reserve(sketch->lines.size());
  for (const eval::SketchLine& line : sketch->lines)
    ids.push_back(line.id);
  return ids;
}

void revolve_command(App& app) {
  if (refused_on_demo(app, kRevolveLabel))
    return;
  std::vector<ToolInput> slots = revolve_slots();
  // The default profile is used only when no sketch or region is selected, so it never competes
  // with the user's own choice.
  const bool profile_selected = std::ranges::any_of(app.selection, [](const SelectionItem& item) {
    return item.kind == kSelectionSketch || item.kind == kSelectionRegion;
  });
  if (!profile_selected) {
    if (auto pick = default_profile_pick(app)) {
      slots[kRevolveProfileSlot].picks.push_back(*pick);
      // Marks the pick as the command's suggestion rather than the user's.
      slots[kRevolveProfileSlot].filled_by_command = true;
    }
  }
  start_tool(app, std::make_unique<RevolveTool>(), std::move(slots));
}

// Returns false, with nothing started, when the step is missing, is no revolution, or has a
// profile or axis that the slots can't show.
bool revolve_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Revolve>(&step->kind) : nullptr;
  if (!stored)
    return false;
  const auto* profile = std::get_if<doc::ProfileSketch>(&stored->profile);
  // An explicit axis has no pick or row to show it; the generic editor takes the step.
  if (!profile || std::holds_alternative<doc::AxisExplicit>(stored->axis))
    return false;
  // Copies: starting the tool may change the document.
  const doc::Revolve r = *stored;
  const doc::StepKind kind = step->kind;

  std::vector<ToolInput> slots = revolve_slots();
  // `profile` still points into the document, so it is read here, before start_tool.
  slots[kRevolveProfileSlot].picks = profile_sel_to_picks(app, profile->sketch.id, profile->regions);
  for (const doc::BodyId& body : r.targets) {
    slots[kRevolveTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  }

  auto tool = std::make_unique<RevolveTool>();
  // A reference into `slots`: adding a slot or moving the vector before the last use below would
  // break it.
  ToolInput& axis_slot = slots[kRevolveAxisSlot];
  // An origin axis goes back to the list choice; the other kinds go back to the axis slot. A line
  // of the profile's own sketch therefore returns as a pick, even if it was chosen in the list.
  if (const auto* origin = std::get_if<doc::OriginAxis>(&r.axis)) {
    // The enum value is used as the index, so this order must follow that of doc::OriginAxis.
    constexpr AxisKind kinds[] = {AxisKind::x, AxisKind::y, AxisKind::z};
    tool->axis = {kinds[static_cast<std::size_t>(*origin)], 0};
  } else if (const auto* construction = std::get_if<doc::StepRef>(&r.axis)) {
    axis_slot.picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
  } else if (const auto* edge = std::get_if<doc::TopoRef>(&r.axis)) {
    // An edge that can't be found now is carried along, so build can store the same reference
    // again instead of asking for an axis.
    if (auto pick = topo_ref_to_selection(app, *edge))
      axis_slot.picks.push_back(*pick);
    else
      axis_slot.carried.push_back(*edge);
  } else if (const auto* line = std::get_if<doc::AxisSketchLine>(&r.axis)) {
    axis_slot.picks.push_back(SelectionItem{kSelectionSketchLine, 0, 0, line->sketch.id, line->entity});
  }

  // Any other extent is a full turn, which is the tool's default; the angle field then keeps its
  // starting text.
  if (const auto* angle = std::get_if<doc::ExprText>(&r.extent)) {
    tool->full_turn = false;
    tool->angle = ui::ValueField("Úhel", angle->text, doc::Unit::deg);
  }
  tool->symmetric = r.symmetric;
  tool->operation = r.operation;
  // The complete stored step is kept, as build needs it to tell whether anything changed.
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
