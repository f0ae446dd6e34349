// The sweep tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), its command and the editor of stored sweeps.

#include "kovra-app/src/tools/model/sweep.hpp"

#include <algorithm>
#include <memory>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Turns the picks and panel values of a sweep into a document step, and fills the same slots and
// fields back from a stored step. A new sweep starts with empty slots; an edited one starts from a
// copy of the stored step, which `editing` keeps with the step's id. While the tool runs,
// `options_ui` changes the members and `build`, which is const, reads them with the slots. `build`
// also leans on the stored copy, to keep references that still hold and to tell whether anything
// changed. The slot constants tie `sweep_slots`, `build` and the edit handler together.
constexpr std::string_view kSweepLabel = "Tažení";
constexpr std::string_view kSweepEditTitle = "Upravit tažení";
constexpr std::string_view kSweepPickProfile = "Vyberte profil (oblast náčrtu, náčrt nebo rovinnou plochu)";
constexpr std::string_view kSweepFaceNotFound = "Plocha profilu nenalezena";
constexpr std::string_view kSameSketch = "Profil a cesta musí být v různých náčrtech";
constexpr std::string_view kPickGuide = "Vyberte vodicí křivku";
constexpr std::string_view kPickGuideSurface = "Vyberte vodicí plochu";
constexpr std::string_view kGuideSurfaceNotFound = "Vodicí plocha nenalezena";

using Type = ui::SweepTypeChoice;

// A face of the slot as its persistent reference: the first face pick, else (a reopened step's
// face that names no current face) the carried one. No face at all gives `missing`.
std::expected<doc::TopoRef, std::string> face_of_slot(const App& app, const ToolInput& slot,
                                                      std::string_view missing, std::string_view not_found,
                                                      const std::optional<doc::TopoRef>& stored) {
  // Searches the whole slot, so picks of another kind ahead of the face are skipped.
  const auto face = std::ranges::find(slot.picks, kSelectionFace, &SelectionItem::kind);
  if (face == slot.picks.end()) {
    // The carried reference counts only while the slot has no picks. Once the user picks
    // something, a pick that is not a face ends in `missing` rather than falling back to the old
    // face.
    if (slot.picks.empty() && !slot.carried.empty())
      return slot.carried.front();
    return std::unexpected(std::string(missing));
  }
  auto ref = doc_face_ref(app, face->id, face->index);
  if (!ref)
    return std::unexpected(std::string(not_found));
  // When editing, the fresh reference is checked against the stored one, so that choosing the same
  // face again need not make the payload differ. `keep_stored_refs` works on lists, hence the
  // vector of one.
  if (stored) {
    std::vector<doc::TopoRef> one{*ref};
    keep_stored_refs(one, std::span(&*stored, 1));
    return one.front();
  }
  return *ref;
}

// A stored face into a slot: a pick where it resolves, else carried.
void load_face(const App& app, const doc::TopoRef& ref, ToolInput& slot) {
  // The loader takes a span of references; this one views the single reference in place, just for
  // the call.
  face_slot_load_refs(app, slot, std::span(&ref, 1));
}

} // namespace

std::string SweepTool::title() const {
  return std::string(editing ? kSweepEditTitle : kSweepLabel);
}

ToolId SweepTool::id() const {
  return ToolId{"sweep", 34};
}

void SweepTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, "sw_type", "Typ", type, std::span(ui::kSweepTypeRows));
  ui::value_row(distance, fonts, app);
  // The rows follow the type, and the members behind hidden rows keep their values. Switching the
  // type back and forth therefore loses nothing the user entered.
  switch (type) {
  case Type::path_and_guide_curve:
    ui::option_combo(fonts, "sw_scale", "Měřítko profilu", scaling, std::span(ui::kSweepScaleRows));
    break;
  case Type::path_and_guide_surface:
    // A note, not an option: it sits in the value column where the rows' controls are.
    ui::grid_row_begin(fonts, "");
    ImGui::TextWrapped("%s", "Profil natáčí normála vodicí plochy, cesta musí ležet na ploše.");
    break;
  case Type::one_path:
    ui::option_combo(fonts, "sw_or", "Orientace", orientation, std::span(ui::kSweepOrientationRows));
    // The twist row appears under the same condition by which `build` stores the twist, one path
    // with perpendicular orientation. Change both together, or a visible value would be dropped.
    if (orientation == doc::SweepOrientation::perpendicular)
      ui::value_row(twist, fonts, app);
    ui::value_row(taper, fonts, app);
    break;
  }
  ui::operation_combo(fonts, "sw_op", operation);
}

ToolOutcome SweepTool::build(std::span<const ToolInput> inputs, const App& app) const {
  // Null for a new sweep. Each later use of the stored payload tests this first, so the same code
  // serves creating and editing.
  const doc::Sweep* stored = editing ? &editing->second : nullptr;

  // 1. The profile.
  const ToolInput& profile_slot = tool_input_or_empty(inputs, kSweepProfileSlot);
  doc::ProfileSel profile;
  // Set only for a sketch profile. It stays empty for a face, which switches off the comparison
  // with the path sketch in check 3.
  std::optional<std::uint64_t> profile_sketch;
  ProfileInput in = resolve_profile_input(app, profile_slot.picks);
  if (auto* error = std::get_if<ProfileError>(&in))
    return ToolError{std::move(error->text)};
  // The order of the two tests matters: an error leaves at once, a sketch profile is taken over
  // here, and what remains goes to the face branch. That branch also serves a reopened step whose
  // slot holds just a carried face.
  if (auto* sketch = std::get_if<SketchProfile>(&in)) {
    profile_sketch = sketch->sketch;
    profile = doc::ProfileSketch{doc::StepRef{sketch->sketch}, std::move(sketch->regions)};
  } else {
    // The stored profile may be a sketch, in which case there is no old face to keep and
    // `face_of_slot` gets none.
    const auto* stored_face = stored ? std::get_if<doc::TopoRef>(&stored->profile) : nullptr;
    auto face = face_of_slot(app, profile_slot, kSweepPickProfile, kSweepFaceNotFound,
                             stored_face ? std::optional(*stored_face) : std::nullopt);
    if (!face)
      return ToolError{std::move(face.error())};
    profile = std::move(*face);
  }

  // 2. The path; picking the stored sketch again keeps its stored entity list.
  const ToolInput& path_slot = tool_input_or_empty(inputs, kSweepPathSlot);
  const doc::PathRef* stored_path = stored ? &stored->path : nullptr;
  // `std::get_if` gives null when the stored path is not a sketch path, so a stored entity list is
  // offered only where one exists.
  auto path =
      path_ref_from_slot(app, path_slot, stored_path ? std::get_if<doc::PathSketch>(stored_path) : nullptr);
  if (!path)
    return ToolError{std::move(path.error())};
  keep_stored_path(*path, stored_path);

  // 3. A sketch cannot be its own path.
  if (profile_sketch && !path_slot.picks.empty() && path_slot.picks.front().kind == kSelectionSketch &&
      path_slot.picks.front().id == *profile_sketch)
    return ToolError{std::string(kSameSketch)};

  // 4. The guide of the type.
  std::optional<doc::PathRef> guide;
  // Both guides start empty and at most one is filled, according to the type. After a switch from
  // a guide curve to one path, picks left in the guide slot are not read and the payload carries
  // no guide.
  std::optional<doc::TopoRef> guide_surface;
  if (type == Type::path_and_guide_curve) {
    const doc::PathRef* stored_guide = stored && stored->guide ? &*stored->guide : nullptr;
    auto g = path_ref_from_slot(app, tool_input_or_empty(inputs, kSweepGuideSlot),
                                stored_guide ? std::get_if<doc::PathSketch>(stored_guide) : nullptr);
    // Whatever went wrong in reading the slot, the user gets the prompt for the guide curve; the
    // helper's own text is dropped because the path slot uses the same helper.
    if (!g)
      return ToolError{std::string(kPickGuide)};
    keep_stored_path(*g, stored_guide);
    guide = std::move(*g);
  } else if (type == Type::path_and_guide_surface) {
    const ToolInput& slot = tool_input_or_empty(inputs, kSweepGuideSurfaceSlot);
    // Looks at the first pick only, and so is stricter than `face_of_slot`, which would accept a
    // face further back. An empty slot passes on, since it may still hold a carried face.
    if (!slot.picks.empty() && slot.picks.front().kind != kSelectionFace)
      return ToolError{std::string(kPickGuideSurface)};
    auto face = face_of_slot(app, slot, kPickGuideSurface, kGuideSurfaceNotFound,
                             stored ? stored->guide_surface : std::nullopt);
    if (!face)
      return ToolError{std::move(face.error())};
    guide_surface = std::move(*face);
  }

  // 5. All three fields, shown or not: each one's text is stored.
  for (const ui::ValueField* field : {&distance, &twist, &taper})
    if (auto error = value_field_error_text(app, *field))
      return ToolError{std::move(*error)};

  // 7. Targets.
  auto targets = target_bodies_from_slot(tool_input_or_empty(inputs, kSweepTargetSlot).picks,
                                         operation != doc::Operation::new_body);
  if (!targets)
    return ToolError{std::move(targets.error())};

  // 6. Twist only where the evaluation turns the profile about the path, taper only without a
  // guide.
  const bool one_path = type == Type::one_path;
  // Nothing is moved into the payload until the last check has passed, so each error return above
  // leaves before a step exists.
  doc::Sweep payload;
  payload.profile = std::move(profile);
  payload.path = std::move(*path);
  payload.guide = std::move(guide);
  payload.guide_surface = std::move(guide_surface);
  payload.scaling = scaling;
  payload.distance = ui::value_field_display_text(distance);
  payload.orientation = orientation;
  // Where the twist has no effect the text is a fixed "0". With "30 deg" typed and the orientation
  // then changed from perpendicular, the step stores "0", not the hidden 30 deg.
  payload.twist = one_path && orientation == doc::SweepOrientation::perpendicular
                      ? ui::value_field_display_text(twist)
                      : std::string("0");
  payload.taper = one_path ? ui::value_field_display_text(taper) : std::string("0");
  payload.operation = operation;
  payload.targets = std::move(*targets);

  if (!editing)
    return ToolNewStep{doc::StepKind{std::move(payload)}, std::string(kSweepLabel)};
  // Compares the whole payload with the copy taken on opening. Confirming an edit without changes
  // therefore gives no replacement step.
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, doc::StepKind{std::move(payload)}};
}

std::vector<ToolInput> sweep_slots() {
  // The order of these calls must match the slot constants in the header, because `build` and the
  // edit handler reach the slots by index.
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Profil", {PickClass::Face, PickClass::Sketch, PickClass::SketchRegion}, false));
  slots.push_back(tool_input("Cesta", {PickClass::Edge, PickClass::Sketch}, true));
  slots.push_back(tool_input("Vodicí křivka", {PickClass::Edge, PickClass::Sketch}, true));
  slots.push_back(tool_input("Vodicí plocha", {PickClass::Face}, false));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

void sweep_command(App& app) {
  if (refused_on_demo(app, kSweepLabel))
    return;
  start_tool(app, std::make_unique<SweepTool>(), sweep_slots());
}

bool sweep_edit_handler(App& app, std::uint64_t step_id) {
  // Outside a real document, for an unknown id, or for a step of another kind, the handler returns
  // false and starts no tool.
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* found = step ? std::get_if<doc::Sweep>(&step->kind) : nullptr;
  if (!found)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Sweep s = *found;

  std::vector<ToolInput> slots = sweep_slots();
  if (const auto* sketch = std::get_if<doc::ProfileSketch>(&s.profile)) {
    // A region that is gone comes back as the whole sketch.
    slots[kSweepProfileSlot].picks = profile_sel_to_picks(app, sketch->sketch.id, sketch->regions);
  } else {
    load_face(app, std::get<doc::TopoRef>(s.profile), slots[kSweepProfileSlot]);
  }
  path_slot_load_ref(app, s.path, slots[kSweepPathSlot]);
  if (s.guide)
    path_slot_load_ref(app, *s.guide, slots[kSweepGuideSlot]);
  if (s.guide_surface)
    load_face(app, *s.guide_surface, slots[kSweepGuideSurfaceSlot]);
  // Each target is turned into a body pick with the step and index packed into one id. The index
  // is narrowed to 16 bits on the way.
  for (const doc::BodyId& body : s.targets)
    slots[kSweepTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});

  auto tool = std::make_unique<SweepTool>();
  // The type is not stored; it is worked out from which guide is present. A guide curve is tested
  // first, then a guide surface, and a step with neither reopens as one path.
  tool->type = s.guide           ? Type::path_and_guide_curve
               : s.guide_surface ? Type::path_and_guide_surface
                                 : Type::one_path;
  tool->scaling = s.scaling;
  tool->orientation = s.orientation;
  // The texts are copied as stored, not evaluated, so an expression comes back as an expression.
  tool->distance.text = s.distance.text;
  tool->twist.text = s.twist.text;
  tool->taper.text = s.taper.text;
  tool->operation = s.operation;
  // Must be set before the tool is moved into `start_tool`. It makes `build` return a replacement
  // for this step id instead of a new step.
  tool->editing = std::pair{step_id, s};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
