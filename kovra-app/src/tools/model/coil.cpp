// The coil tool: its panel rows (the kind decides which two helix fields show), its build
// (checks in a fixed order, the first failure is what the user reads), its command and the
// editor of stored coils.

#include "kovra-app/src/tools/model/coil.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Collects a plane, the helix values, a section and an operation, and turns them into a new coil
// step or the replacement of a stored one. The panel and the build both ask `kind_fields` which
// two helix fields count, so a field is checked exactly when it is shown. The plane has three
// sources in falling order: a pick in the plane slot, the plane kept from a reopened step, and the
// origin plane choice. `edit_coil_step` runs the build backwards, sorting the stored plane into
// one of these sources and putting the stored texts back into the fields.
constexpr std::string_view kCoilLabel = "Šroubovice";
constexpr std::string_view kCoilEditTitle = "Upravit šroubovici";

// The stored face plane while the pick is still the face it names: the step's own result may
// have renamed or split that face, and an unchanged reopened coil is no change.
std::optional<doc::PlaneRef> stored_plane_if_picked(const App& app, const CoilTool& tool,
                                                    const SelectionItem& pick) {
  const auto* stored = tool.editing ? std::get_if<doc::Coil>(&tool.editing->second) : nullptr;
  const auto* face = stored ? std::get_if<doc::TopoRef>(&stored->plane) : nullptr;
  if (!face)
    return std::nullopt;
  // The stored name is resolved to a selection as the model stands now and compared with the pick.
  // When it resolves to nothing, or to something else, the build makes a fresh reference from the
  // pick instead.
  const auto again = topo_ref_to_selection(app, *face);
  if (!again || *again != pick)
    return std::nullopt;
  return stored->plane;
}

// The two helix fields the kind shows, in their row order (the tool const or not).
template <class T> auto kind_fields(T& tool) {
  using Field = decltype(&tool.revolutions);
  // The kinds that break share the return below. The panel passes the tool as mutable and gets
  // pointers it can edit through; the build passes it const and gets pointers to const.
  switch (tool.kind) {
  case doc::CoilKind::revolutions_height:
    return std::pair<Field, Field>{&tool.revolutions, &tool.height};
  case doc::CoilKind::height_pitch:
    return std::pair<Field, Field>{&tool.height, &tool.pitch};
  case doc::CoilKind::revolutions_pitch:
  case doc::CoilKind::spiral:
    break;
  }
  return std::pair<Field, Field>{&tool.revolutions, &tool.pitch};
}

} // namespace

std::string CoilTool::title() const {
  return std::string(editing ? kCoilEditTitle : kCoilLabel);
}

ToolId CoilTool::id() const {
  return ToolId{"coil", 34};
}

void CoilTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  const std::span<const ToolInput> inputs(panel.inputs);
  // The origin plane row shows only while the build would use it, that is with no pick and no kept
  // plane.
  if (tool_input_picks(inputs, kCoilPlaneSlot).empty() && !kept_plane)
    ui::option_combo(fonts, "co_pl", "Rovina počátku", plane_choice, std::span(ui::kOriginPlaneRows));
  ui::value_row(center_x, fonts, app);
  ui::value_row(center_y, fonts, app);
  ui::value_row(diameter, fonts, app);
  ui::option_combo(fonts, "co_ty", "Typ", kind, std::span(ui::kCoilTypeRows));
  // Asked after the type row, which may just have changed `kind`, so the fitting fields appear in
  // the same frame.
  const auto [first, second] = kind_fields(*this);
  ui::value_row(*first, fonts, app);
  ui::value_row(*second, fonts, app);
  if (kind != doc::CoilKind::spiral)
    ui::value_row(angle, fonts, app);
  checkbox_row(fonts, "Po směru hodinových ručiček", clockwise);
  ui::option_combo(fonts, "co_se", "Průřez", section, std::span(ui::kCoilSectionRows));
  ui::option_combo(fonts, "co_po", "Poloha průřezu", position, std::span(ui::kCoilSectionPositionRows));
  ui::value_row(size, fonts, app);
  ui::operation_combo(fonts, "co_op", operation);
}

// Checks the plane first, then the shown fields, then the target bodies, and returns at the first
// failure. The payload is filled only when all of them have passed.
ToolOutcome CoilTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::PlaneRef plane = plane_choice;
  if (const std::span<const SelectionItem> picks = tool_input_picks(inputs, kCoilPlaneSlot); !picks.empty()) {
    // The stored reference is tried before a new one is made from the pick, so that an untouched
    // face compares equal at the end.
    auto picked = stored_plane_if_picked(app, *this, picks.front());
    if (!picked)
      picked = plane_ref_from_selection(app, picks.front());
    if (!picked)
      return ToolError{std::string(kPickPlane)};
    plane = std::move(*picked);
  } else if (kept_plane) {
    plane = *kept_plane;
  }

  const auto [first, second] = kind_fields(*this);
  // The order follows the panel rows, so the error reported is that of the topmost faulty row.
  // Hidden fields are left out: with `revolutions_height`, an unreadable pitch text blocks nothing
  // and is stored as it is.
  std::vector<const ui::ValueField*> checked{&center_x, &center_y, &diameter, first, second};
  if (kind != doc::CoilKind::spiral)
    checked.push_back(&angle);
  checked.push_back(&size);
  for (const ui::ValueField* field : checked)
    if (auto error = value_field_error_text(app, *field))
      return ToolError{std::move(*error)};

  // The flag tells whether the operation works on existing bodies; it is false only for
  // `new_body`.
  auto targets = target_bodies_from_slot(tool_input_picks(inputs, kCoilTargetSlot),
                                         operation != doc::Operation::new_body);
  if (!targets)
    return ToolError{std::move(targets.error())};

  doc::Coil payload;
  payload.plane = std::move(plane);
  payload.center = {ui::value_field_display_text(center_x), ui::value_field_display_text(center_y)};
  payload.diameter = ui::value_field_display_text(diameter);
  payload.kind = kind;
  // Every text is stored, shown or not.
  payload.revolutions = ui::value_field_display_text(revolutions);
  payload.height = ui::value_field_display_text(height);
  payload.pitch = ui::value_field_display_text(pitch);
  payload.angle = ui::value_field_display_text(angle);
  payload.clockwise = clockwise;
  payload.section = section;
  payload.position = position;
  payload.size = ui::value_field_display_text(size);
  payload.operation = operation;
  payload.targets = std::move(*targets);

  doc::StepKind step{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(step), std::string(kCoilLabel)};
  // Compares the whole payload with the one that was opened. It holds for an untouched panel
  // because the texts are carried as text both ways and the plane reference is reused, so opening
  // and confirming leaves the step alone.
  if (step == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(step)};
}

// The order must match `kCoilPlaneSlot` and `kCoilTargetSlot`, since the panel, the build and the
// editor find the slots by these indices.
std::vector<ToolInput> coil_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Rovina (jinak počátek)", {PickClass::Face, PickClass::Construction}, false));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

void coil_command(App& app) {
  if (refused_on_demo(app, kCoilLabel))
    return;
  start_tool(app, std::make_unique<CoilTool>(), coil_slots());
}

bool edit_coil_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Coil>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Coil c = *stored;
  const doc::StepKind kind = step->kind;

  std::vector<ToolInput> slots = coil_slots();
  auto tool = std::make_unique<CoilTool>();
  // A reference into the vector, valid because no slot is added before the vector is moved into
  // `start_tool`.
  ToolInput& plane_slot = slots[kCoilPlaneSlot];
  if (const auto* origin = std::get_if<doc::OriginPlane>(&c.plane)) {
    tool->plane_choice = *origin;
  } else if (const auto* construction = std::get_if<doc::StepRef>(&c.plane)) {
    plane_slot.picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
  } else if (const auto* face = std::get_if<doc::TopoRef>(&c.plane)) {
    // A face that names nothing now leaves the origin plane choice (XY).
    if (auto pick = topo_ref_to_selection(app, *face))
      plane_slot.picks.push_back(*pick);
  } else {
    // Any other form of plane cannot be shown as a pick or an origin row. It is carried along
    // unchanged, and the build returns it unless the user picks another plane.
    tool->kept_plane = c.plane;
  }
  // A body pick carries step and index packed into one number, where a construction pick has the
  // plain step id. The packing takes a 16-bit index, hence the cast.
  for (const doc::BodyId& body : c.targets) {
    slots[kCoilTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  }

  // Takes label and unit from the field's default and only the text from the step. Fields hidden
  // by the stored kind are refilled too, so their texts survive another edit and are there when
  // the kind is switched.
  const auto field = [](const ui::ValueField& defaults, const doc::ExprText& text) {
    return ui::ValueField(defaults.label, text.text, defaults.unit);
  };
  tool->center_x = field(tool->center_x, c.center[0]);
  tool->center_y = field(tool->center_y, c.center[1]);
  tool->diameter = field(tool->diameter, c.diameter);
  tool->revolutions = field(tool->revolutions, c.revolutions);
  tool->height = field(tool->height, c.height);
  tool->pitch = field(tool->pitch, c.pitch);
  tool->angle = field(tool->angle, c.angle);
  tool->size = field(tool->size, c.size);
  tool->kind = c.kind;
  tool->clockwise = c.clockwise;
  tool->section = c.section;
  tool->position = c.position;
  tool->operation = c.operation;
  // The build compares against this copy, so it has to be the payload as stored, not one rebuilt
  // from the fields.
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
