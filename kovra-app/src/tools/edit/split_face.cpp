// The split face tool: its one row, its build (the faces, then the splitting tool by the kind of
// its pick), its command and the editor of stored split_face steps.

#include "kovra-app/src/tools/edit/split_face.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Builds a doc::SplitFace step from the faces in slot 0 and a splitting tool that comes either
// from the plane choice row or from slot 1. splitting_tool settles which of the two applies and
// converts the pick by its kind to a face reference, a body, a sketch or a plane. On an edit it
// also receives the stored step, so details the panel does not show survive.
// split_face_edit_handler reverses the mapping, from the stored variant back to a pick or a plane
// choice.
constexpr std::string_view kSplitFaceLabel = "Rozdělit plochu";
constexpr std::string_view kPickTool = "Vyberte dělicí nástroj";
constexpr std::string_view kNotPlane = "Konstrukční prvek musí být rovina";

std::expected<doc::SplitFaceTool, std::string>
splitting_tool(const App& app, std::uint8_t choice, const ToolInput* slot, const doc::SplitFace* stored) {
  // Any choice but the selected one names a plane by itself, so slot 1 is ignored even if it still
  // holds a pick.
  if (choice != model::kPlaneChoiceSelected) {
    auto plane = model::plane_ref_from_slot(app, choice, nullptr);
    if (!plane)
      return std::unexpected(std::move(plane.error()));
    return doc::SplitFaceTool{std::move(*plane)};
  }
  if (!slot || slot->picks.empty()) {
    // A carried reference is a stored face that could not be turned into a pick. It is used only
    // while the slot has no pick, so a new pick replaces it.
    if (slot && !slot->carried.empty())
      return doc::SplitFaceTool{slot->carried.front()};
    return std::unexpected(std::string(kPickTool));
  }
  const SelectionItem& item = slot->picks.front();
  switch (item.kind) {
  case kSelectionFace: {
    auto ref = doc_face_ref(app, item.id, item.index);
    // The step stores a face by reference, not by its index in the body, so a face without a
    // reference cannot be used.
    if (!ref)
      return std::unexpected(std::string("Plocha nemá jméno"));
    if (const auto* face = stored ? std::get_if<doc::TopoRef>(&stored->tool) : nullptr) {
      // keep_stored_refs works on a list, so the single reference is wrapped in a vector of one
      // and taken out again afterwards.
      std::vector<doc::TopoRef> one{std::move(*ref)};
      model::keep_stored_refs(one, std::span(face, 1));
      ref = std::move(one.front());
    }
    return doc::SplitFaceTool{std::move(*ref)};
  }
  case kSelectionBody:
    return doc::SplitFaceTool{unpack_body_id(item.id)};
  case kSelectionSketch: {
    doc::SplitFaceSketch sketch{doc::StepRef{item.id}, {}};
    const auto* kept = stored ? std::get_if<doc::SplitFaceSketch>(&stored->tool) : nullptr;
    // A sketch pick carries no entities, so the stored list is copied when the same sketch is
    // still picked. If the step held sketch 7 with some entities, picking 7 keeps them, while
    // picking sketch 9 leaves the list empty.
    if (kept && kept->sketch == sketch.sketch)
      sketch.entities = kept->entities;
    return doc::SplitFaceTool{std::move(sketch)};
  }
  case kSelectionConstruction:
  case kSelectionOrigin:
    // Construction picks can also be things other than planes, and those end in the error below.
    if (auto plane = model::plane_ref_from_selection(app, item))
      return doc::SplitFaceTool{std::move(*plane)};
    return std::unexpected(std::string(kNotPlane));
  default:
    return std::unexpected(std::string(kPickTool));
  }
}

} // namespace

std::string FaceSplitTool::title() const {
  return editing ? "Upravit rozdělení plochy" : std::string(kSplitFaceLabel);
}

ToolId FaceSplitTool::id() const {
  return ToolId{"split", 42};
}

void FaceSplitTool::options_ui(ToolPanel& panel, App&) {
  model::plane_choice_row(panel.fonts, "Nástroj", plane_choice);
}

ToolOutcome FaceSplitTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::SplitFace split;
  if (!inputs.empty())
    split.faces = model::face_slot_to_refs(app, inputs[0]);
  if (split.faces.empty())
    return ToolError{"Vyberte plochy k rozdělení"};
  const auto* stored = editing ? std::get_if<doc::SplitFace>(&editing->second) : nullptr;
  // A missing second slot is passed as null, which splitting_tool treats like an empty one. The
  // faces are checked before this, so their error is shown first when both are missing.
  auto tool = splitting_tool(app, plane_choice, inputs.size() > 1 ? &inputs[1] : nullptr, stored);
  if (!tool)
    return ToolError{std::move(tool.error())};
  if (stored)
    model::keep_stored_refs(split.faces, stored->faces);
  split.tool = std::move(*tool);
  return step_outcome(editing, doc::StepKind{std::move(split)}, kSplitFaceLabel);
}

// The order is fixed: build and the edit handler take index 0 as the faces and index 1 as the
// splitting tool.
std::vector<ToolInput> split_face_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Plochy k rozdělení", {PickClass::Face}, true));
  slots.push_back(tool_input("Dělicí nástroj",
                             {PickClass::Face, PickClass::Body, PickClass::Sketch, PickClass::Construction},
                             false));
  return slots;
}

void split_face_command(App& app) {
  if (refused_on_demo(app, kSplitFaceLabel))
    return;
  start_tool(app, std::make_unique<FaceSplitTool>(), split_face_slots());
}

bool split_face_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::SplitFace>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::SplitFace split = *stored;
  std::vector<ToolInput> slots = split_face_slots();
  face_slot_load_named_refs(app, slots[0], split.faces);
  auto tool = std::make_unique<FaceSplitTool>();
  if (const auto* face = std::get_if<doc::TopoRef>(&split.tool)) {
    // The stored face goes through the same loader as the faces of slot 0, so one that no longer
    // resolves can stay in the slot as carried.
    face_slot_load_named_refs(app, slots[1], std::span(face, 1));
  } else if (const auto* body = std::get_if<doc::BodyId>(&split.tool)) {
    slots[1].picks.push_back(body_item(*body));
  } else if (const auto* sketch = std::get_if<doc::SplitFaceSketch>(&split.tool)) {
    slots[1].picks.push_back(SelectionItem{kSelectionSketch, 0, 0, sketch->sketch.id, 0});
  } else {
    // The remaining alternative is a plane. The loader may put a pick into slot 1 and returns the
    // matching choice for the row; none means the panel cannot show this plane, and the handler
    // gives up before a tool is started.
    tool->plane_choice = model::plane_slot_load_ref(app, std::get<doc::PlaneRef>(split.tool), slots[1]);
    if (tool->plane_choice == model::kPlaneChoiceNone)
      return false;
  }
  // The copy stored here is what build later reads for the old faces, splitting face and sketch
  // entities.
  tool->editing = std::pair{step_id, doc::StepKind{split}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
