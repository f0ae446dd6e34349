// The mirror tool: its panel, its build (objects, then the plane; the first failure is what the
// user reads), its commands and the editor of stored mirror steps.

#include "kovra-app/src/tools/model/mirror.hpp"

#include <memory>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Builds a doc::Mirror step from an object slot and a plane slot, and opens stored ones for
// editing. Both commands go through start_mirror and differ only in the mesh flag and the plane
// they begin with. options_ui keeps the object slot's accepted kind in step with the chosen object
// type, which build then uses to read the same slot. When editing, build first restores stored
// references and then compares the whole step with the saved copy to tell whether anything
// changed.
constexpr std::string_view kMirrorLabel = "Zrcadlit";
// The value of the YZ row in the plane choice, numbered as at MirrorTool::plane. It names an
// origin plane, so the mesh command can start without a plane pick.
constexpr std::uint8_t kPlaneYZ = 3;

using ui::ObjectTypeChoice;

void start_mirror(App& app, bool mesh) {
  if (refused_on_demo(app, kMirrorLabel))
    return;
  auto tool = std::make_unique<MirrorTool>();
  tool->mesh = mesh;
  tool->plane = mesh ? kPlaneYZ : kPlaneChoiceSelected;
  start_tool(app, std::move(tool), mirror_slots());
}

} // namespace

// Editing takes precedence over mesh. The edit handler does not set mesh, so a step made by the
// mesh command reopens as an ordinary mirror with the object type row shown.
std::string MirrorTool::title() const {
  if (editing)
    return "Upravit zrcadlení";
  return mesh ? "Zrcadlit STL" : std::string(kMirrorLabel);
}

ToolId MirrorTool::id() const {
  return ToolId{"mirror", 43};
}

void MirrorTool::options_ui(ToolPanel& panel, App&) {
  const platform::Fonts* fonts = panel.fonts;
  ToolInput* objects = kMirrorObjectSlot < panel.inputs.size() ? &panel.inputs[kMirrorObjectSlot] : nullptr;
  if (mesh) {
    object = ObjectTypeChoice::bodies;
  } else {
    const ObjectTypeChoice before = object;
    ui::option_combo<ObjectTypeChoice>(fonts, "mi_obj", "Typ objektu", object, ui::kObjectTypeRows);
    // Picks of the old type mean nothing under the new one, since bodies come from body picks and
    // features and faces from face picks. Carried references go too, or build would add them to
    // the new choice.
    if (object != before && objects) {
      objects->picks.clear();
      objects->carried.clear();
    }
  }
  if (objects)
    pattern_objects_slot_accepts(*objects, object);
  plane_choice_row(fonts, "Rovina", plane);
  if (object == ObjectTypeChoice::bodies)
    ui::option_combo(fonts, ui::kMirrorOp, join);
}

// A missing slot is treated as an empty one for the objects and passed as null for the plane, so
// short inputs end in an error message and not in an out of range access.
ToolOutcome MirrorTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const ToolInput* objects_slot = kMirrorObjectSlot < inputs.size() ? &inputs[kMirrorObjectSlot] : nullptr;
  auto objects = pattern_objects_from_slot(
      app, object,
      objects_slot ? std::span<const SelectionItem>(objects_slot->picks) : std::span<const SelectionItem>(),
      objects_slot ? std::span<const doc::TopoRef>(objects_slot->carried) : std::span<const doc::TopoRef>());
  if (!objects)
    return ToolError{std::move(objects.error())};
  auto plane_ref =
      plane_ref_from_slot(app, plane, kMirrorPlaneSlot < inputs.size() ? &inputs[kMirrorPlaneSlot] : nullptr);
  if (!plane_ref)
    return ToolError{std::move(plane_ref.error())};

  doc::Mirror payload;
  payload.objects = std::move(objects->objects);
  payload.plane = std::move(*plane_ref);
  // The join row is shown for bodies only. A value ticked before switching to faces or features
  // must not reach the step, so it is cleared here.
  payload.join = join && object == ObjectTypeChoice::bodies;
  payload.targets = std::move(objects->targets);
  if (editing) {
    // A face the step's own result has moved still names the stored face.
    const auto* stored = std::get_if<doc::Mirror>(&editing->second);
    auto* faces = std::get_if<doc::PatternFaces>(&payload.objects);
    const auto* stored_faces = stored ? std::get_if<doc::PatternFaces>(&stored->objects) : nullptr;
    if (faces && stored_faces)
      keep_stored_refs(faces->faces, stored_faces->faces);
    auto* face_plane = std::get_if<doc::TopoRef>(&payload.plane);
    const auto* stored_plane = stored ? std::get_if<doc::TopoRef>(&stored->plane) : nullptr;
    if (face_plane && stored_plane) {
      // keep_stored_refs works on a vector, so the single plane reference is moved into one and
      // has to be moved back afterwards.
      std::vector<doc::TopoRef> face{std::move(*face_plane)};
      keep_stored_refs(face, std::span(stored_plane, 1));
      *face_plane = std::move(face.front());
    }
  }

  doc::StepKind step{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(step), std::string(kMirrorLabel)};
  // The whole StepKind is compared, and an unchanged edit leaves the document alone.
  if (step == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(step)};
}

std::vector<ToolInput> mirror_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Objekty", {PickClass::Body}, true));
  slots.push_back(tool_input("Zrcadlicí rovina", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

void mirror_command(App& app) {
  start_mirror(app, false);
}

void stl_mirror_command(App& app) {
  start_mirror(app, true);
}

bool mirror_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Mirror>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Mirror m = *stored;
  const doc::StepKind kind = step->kind;

  std::vector<ToolInput> slots = mirror_slots();
  const std::uint8_t plane = plane_slot_load_ref(app, m.plane, slots[kMirrorPlaneSlot]);
  // Checked before the tool is created: a plane that neither the list nor the slot can show makes
  // the edit fail with nothing started.
  if (plane == kPlaneChoiceNone)
    return false;
  auto tool = std::make_unique<MirrorTool>();
  // Fills the object slot and also sets which kind it accepts, so the slot is consistent before
  // the panel is first drawn.
  tool->object = pattern_objects_to_slot(app, m.objects, m.targets, slots[kMirrorObjectSlot]);
  tool->plane = plane;
  tool->join = m.join;
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
