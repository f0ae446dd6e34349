// The draft tool: its rows, its build (the plane, then the faces, then the shown angles), its
// command and the editor of stored draft steps.

#include "kovra-app/src/tools/edit/draft.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Collects a fixed plane, the faces to tilt and one or two angles, and turns them into a draft
// step. A new tool starts from the command with empty slots; the edit handler fills the same slots
// and fields from a stored step and keeps a copy of it in the tool. The build then uses that copy
// to put stored references back where the same faces are still picked. Slot 0 is the plane and
// slot 1 the faces throughout.
constexpr std::string_view kDraftLabel = "Úklon";

} // namespace

std::string DraftTool::title() const {
  return editing ? "Upravit úklon" : std::string(kDraftLabel);
}

ToolId DraftTool::id() const {
  return ToolId{"draft", 64};
}

void DraftTool::options_ui(ToolPanel& panel, App& app) {
  model::plane_choice_row(panel.fonts, "Směr tahu", plane_choice);
  model::checkbox_row(panel.fonts, "Otočit směr", flip);
  ui::option_combo(panel.fonts, "dr_sides", "Strany", sides, std::span(ui::kDraftSidesRows));
  ui::value_row(angle, panel.fonts, app);
  if (sides == doc::DraftSides::two)
    ui::value_row(angle2, panel.fonts, app);
}

ToolOutcome DraftTool::build(std::span<const ToolInput> inputs, const App& app) const {
  auto plane = model::plane_ref_from_slot(app, plane_choice, inputs.empty() ? nullptr : &inputs[0]);
  if (!plane)
    return ToolError{std::move(plane.error())};
  doc::Draft draft;
  if (inputs.size() > 1)
    draft.faces = model::face_slot_to_refs(app, inputs[1]);
  if (draft.faces.empty())
    return ToolError{"Vyberte plochy k úklonu"};
  if (auto error = model::value_field_error_text(app, angle))
    return ToolError{std::move(*error)};
  // The second angle is checked only while its row is shown, so a bad text left in the hidden row
  // cannot block a one-sided or symmetric draft.
  const bool two = sides == doc::DraftSides::two;
  if (two)
    if (auto error = model::value_field_error_text(app, angle2))
      return ToolError{std::move(*error)};
  if (const auto* stored = editing ? std::get_if<doc::Draft>(&editing->second) : nullptr) {
    model::keep_stored_refs(draft.faces, stored->faces);
    // The fixed face as stored while the same face stays picked.
    const auto* face = std::get_if<doc::TopoRef>(&*plane);
    const auto* stored_face = std::get_if<doc::TopoRef>(&stored->plane);
    if (face && stored_face) {
      // keep_stored_refs works on lists, so the single face travels through a one-element vector.
      // Planes given by anything other than a face skip this and stay as the slot gave them.
      std::vector<doc::TopoRef> one{*face};
      model::keep_stored_refs(one, std::span(stored_face, 1));
      *plane = doc::PlaneRef{std::move(one.front())};
    }
  }
  draft.plane = std::move(*plane);
  draft.flip = flip;
  draft.sides = sides;
  draft.angle.text = ui::value_field_display_text(angle);
  // A hidden second angle is written as "0" instead of its leftover text. Reopening such a step
  // therefore shows 0, not 5 deg, when the sides are switched to two.
  draft.angle2.text = two ? ui::value_field_display_text(angle2) : std::string("0");
  return step_outcome(editing, doc::StepKind{std::move(draft)}, kDraftLabel);
}

// Follows the same condition as the rows in options_ui, so a hidden field is not handed out. The
// pointers lead into this tool and are valid only as long as it lives.
std::vector<ui::ValueField*> DraftTool::value_fields() {
  if (sides == doc::DraftSides::two)
    return {&angle, &angle2};
  return {&angle};
}

std::vector<ToolInput> draft_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Pevná rovina (směr tahu)", {PickClass::Face, PickClass::Construction}, false));
  slots.push_back(tool_input("Plochy", {PickClass::Face}, true));
  return slots;
}

void draft_command(App& app) {
  if (refused_on_demo(app, kDraftLabel))
    return;
  start_tool(app, std::make_unique<DraftTool>(), draft_slots());
}

bool draft_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Draft>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Draft draft = *stored;
  std::vector<ToolInput> slots = draft_slots();
  // The plane is loaded before the tool is made, so a plane that cannot be shown ends the call
  // with nothing started.
  const std::uint8_t choice = model::plane_slot_load_ref(app, draft.plane, slots[0]);
  if (choice == model::kPlaneChoiceNone)
    return false;
  face_slot_load_named_refs(app, slots[1], draft.faces);
  auto tool = std::make_unique<DraftTool>();
  tool->plane_choice = choice;
  tool->angle = ui::ValueField("Úhel", draft.angle.text, doc::Unit::deg);
  tool->angle2 = ui::ValueField("Úhel 2", draft.angle2.text, doc::Unit::deg);
  tool->flip = draft.flip;
  tool->sides = draft.sides;
  // Having this set is what makes the build compare with the stored references and the title read
  // as an edit.
  tool->editing = std::pair{step_id, doc::StepKind{draft}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
