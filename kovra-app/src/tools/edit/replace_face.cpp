// The replace face tool: its build (the source faces, then the target by the kind of its pick),
// its command and the editor of stored replace_face steps.

#include "kovra-app/src/tools/edit/replace_face.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Builds a step that replaces source faces with a target, which is a face or a plane. `build`
// turns the picks of slot 0 and slot 1 into references and reports the first thing that is
// missing. The edit handler goes the other way, turning a stored step back into picks. It also
// leaves the stored step in `editing` and the target with its pick in `loaded_target`, from which
// `build` takes over stored references.
constexpr std::string_view kReplaceFaceLabel = "Nahradit plochu";
constexpr std::string_view kPickTarget = "Vyberte cílovou plochu nebo rovinu";

} // namespace

std::string ReplaceFaceTool::title() const {
  return editing ? "Upravit nahrazení plochy" : std::string(kReplaceFaceLabel);
}

ToolId ReplaceFaceTool::id() const {
  return ToolId{"replace_face", 40};
}

ToolOutcome ReplaceFaceTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::ReplaceFace replace;
  if (!inputs.empty())
    replace.faces = model::face_slot_to_refs(app, inputs[0]);
  if (replace.faces.empty())
    return ToolError{"Vyberte zdrojové plochy"};
  if (inputs.size() < 2 || inputs[1].picks.empty())
    return ToolError{std::string(kPickTarget)};
  const SelectionItem& item = inputs[1].picks.front();
  // Tested before the kinds: as long as the loaded pick is unchanged, the stored target is written
  // back as it was instead of being derived anew from the selection.
  if (loaded_target && loaded_target->first == item) {
    replace.target = loaded_target->second;
  } else if (item.kind == kSelectionFace) {
    auto ref = doc_face_ref(app, item.id, item.index);
    if (!ref)
      return ToolError{"Plocha nemá jméno"};
    replace.target = doc::ReplaceTarget{std::move(*ref)};
  } else if (item.kind == kSelectionConstruction || item.kind == kSelectionOrigin) {
    // Not every construction or origin item yields a plane; one that does not is refused here with
    // its own message.
    auto plane = model::plane_ref_from_selection(app, item);
    if (!plane)
      return ToolError{"Cíl musí být plocha nebo konstrukční rovina"};
    replace.target = doc::ReplaceTarget{std::move(*plane)};
  } else {
    return ToolError{std::string(kPickTarget)};
  }
  // Runs once the source faces are known to be non-empty, and only when editing; a new step has no
  // stored references to compare with.
  if (const auto* stored = editing ? std::get_if<doc::ReplaceFace>(&editing->second) : nullptr)
    model::keep_stored_refs(replace.faces, stored->faces);
  return step_outcome(editing, doc::StepKind{std::move(replace)}, kReplaceFaceLabel);
}

std::vector<ToolInput> replace_face_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Zdrojové plochy", {PickClass::Face}, true));
  slots.push_back(tool_input("Cílová plocha nebo rovina", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

void replace_face_command(App& app) {
  if (refused_on_demo(app, kReplaceFaceLabel))
    return;
  start_tool(app, std::make_unique<ReplaceFaceTool>(), replace_face_slots());
}

// Returns false, without starting the tool, when there is no real document, the step is not found
// or it is of another kind.
bool replace_face_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::ReplaceFace>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::ReplaceFace replace = *stored;
  std::vector<ToolInput> slots = replace_face_slots();
  face_slot_load_named_refs(app, slots[0], replace.faces);
  // The stored face of the target, when it is one.
  const doc::TopoRef* face = std::get_if<doc::TopoRef>(&replace.target);
  // A target can name a face in two ways: directly, or as a plane reference that itself holds a
  // face. Both end in `face`, which points into the local copy `replace`, and share the loading
  // below.
  const auto* plane = std::get_if<doc::PlaneRef>(&replace.target);
  if (plane) {
    if (const auto* construction = std::get_if<doc::StepRef>(plane))
      slots[1].picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
    else if (const auto* origin = std::get_if<doc::OriginPlane>(plane))
      slots[1].picks.push_back(model::origin_plane_item(*origin));
    else if (!(face = std::get_if<doc::TopoRef>(plane)))
      return false;
  }
  if (face) {
    // A target face that is gone leaves the slot empty; carried targets are not built from.
    face_slot_load_named_refs(app, slots[1], std::span(face, 1));
    slots[1].carried.clear();
  }
  auto tool = std::make_unique<ReplaceFaceTool>();
  // Remembered only when the slot could be filled. With the slot left empty, `build` asks for a
  // new target and never falls back on the stored one.
  if (!slots[1].picks.empty())
    tool->loaded_target = std::pair{slots[1].picks.front(), replace.target};
  tool->editing = std::pair{step_id, doc::StepKind{replace}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
