// The extrude tool: its panel rows, its build (checks in a fixed order, the first failure is
// what the user reads), its drag handle, its command and the editor of stored extrusions.

#include "kovra-app/src/tools/model/extrude.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::model {

namespace {

// Turns the picks in the slots and the values in the panel into one `extrude` step, or reads such
// a step back into picks and values. A session starts in extrude_command or in
// extrude_edit_handler; from then on build works only from the slots, the fields and the document,
// and reports an outcome without changing the document itself. Whether `editing` is set decides
// between a new step and a replacement. The distance field and the drag handle show one value:
// handles derives the arrow from the field and set_handle_value writes a drag back into it.
constexpr std::string_view kExtrudeLabel = "Vysunutí";
constexpr std::string_view kExtrudeEditTitle = "Upravit vysunutí";
constexpr std::string_view kExtrudeNoFaceName = "Plocha profilu nemá jméno";
constexpr std::string_view kExtrudePickProfile = "Vyberte profil (oblast náčrtu, náčrt nebo rovinnou plochu)";
constexpr std::string_view kAllNeedsTargets = "Rozsah Vše: vyberte cílová tělesa";

using Dir = ui::ExtrudeDirectionChoice;

// The extent helpers take the choice as a byte and extent_to_input hands one back, which the edit
// handler casts to the enum again. The enumerators must therefore keep their values; 0 has to stay
// the distance.
std::uint8_t choice_byte(ui::ExtentChoice c) {
  return static_cast<std::uint8_t>(c);
}

// The profile of slot 0, with the face the profile is when it is one.
struct Profile {
  doc::ProfileSel sel;
  // The body the profile face lies on, empty for a sketch profile. build uses it as the target
  // when the operation needs one and the user picked none.
  std::optional<doc::BodyId> face_body;
};

// Tries the sources in turn: the resolver's own error, a sketch profile, the first picked face,
// then the carried face of a reopened step. A null slot counts as one without picks. The error
// text goes to the user unchanged.
std::expected<Profile, std::string> resolve_profile(const App& app, const ToolInput* slot) {
  const std::span<const SelectionItem> picks =
      slot ? std::span<const SelectionItem>(slot->picks) : std::span<const SelectionItem>();
  ProfileInput in = resolve_profile_input(app, picks);
  if (auto* error = std::get_if<ProfileError>(&in))
    return std::unexpected(std::move(error->text));
  if (auto* sketch = std::get_if<SketchProfile>(&in))
    return Profile{doc::ProfileSketch{doc::StepRef{sketch->sketch}, std::move(sketch->regions)},
                   std::nullopt};
  const auto face =
      std::ranges::find_if(picks, [](const SelectionItem& item) { return item.kind == kSelectionFace; });
  if (face == picks.end()) {
    // The stored face of a reopened step that names no current face (its body is the step's
    // own result now) stays the profile until the user picks another.
    if (slot && picks.empty() && !slot->carried.empty())
      return Profile{doc::ProfileSel{slot->carried.front()}, slot->carried.front().body};
    return std::unexpected(std::string(kExtrudePickProfile));
  }
  auto ref = doc_face_ref(app, face->id, face->index);
  if (!ref)
    return std::unexpected(std::string(kExtrudeNoFaceName));
  // Taken before the reference is moved into the profile on the next line; read after that, it
  // would come from a moved-from object.
  const doc::BodyId body = ref->body;
  return Profile{doc::ProfileSel{std::move(*ref)}, body};
}

// Divides only by a positive finite length: {0, 3, 4} has length 5 and gives {0, 0.6, 0.8}. A zero
// vector or one with a NaN falls back to +Z, so the handle still gets a unit direction.
std::array<float, 3> normalised(std::array<float, 3> v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0f) || !std::isfinite(length))
    return {0.0f, 0.0f, 1.0f};
  return {v[0] / length, v[1] / length, v[2] / length};
}

} // namespace

ExtrudeTool::ExtrudeTool(std::string distance_text, doc::Operation op)
    : distance("Vzdálenost", std::move(distance_text), doc::Unit::mm), operation(op) {}

std::string ExtrudeTool::title() const {
  return std::string(editing ? kExtrudeEditTitle : kExtrudeLabel);
}

ToolId ExtrudeTool::id() const {
  return ToolId{"extrude", 34};
}

// A row is drawn only while the current choices use its value. The hidden fields keep their text,
// so it is there again when the user switches back.
void ExtrudeTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, "ex_dir", "Směr", direction, std::span(ui::kExtrudeDirectionRows));
  ui::option_combo(fonts, "ex_ext", "Rozsah", extent, std::span(ui::kExtentRows));
  if (extent == ui::ExtentChoice::distance)
    ui::value_row(distance, fonts, app);
  if (direction == Dir::one_side)
    ui::value_row(taper, fonts, app);
  if (direction == Dir::two_sides) {
    ui::option_combo(fonts, "ex_ext2", "Rozsah 2", extent2, std::span(ui::kExtentRows));
    if (extent2 == ui::ExtentChoice::distance)
      ui::value_row(distance2, fonts, app);
  }
  ui::value_row(start_offset, fonts, app);
  ui::operation_combo(fonts, "ex_op", operation);
}

ToolOutcome ExtrudeTool::build(std::span<const ToolInput> inputs, const App& app) const {
  auto profile = resolve_profile(app, tool_input_at(inputs, kExtrudeProfileSlot));
  if (!profile)
    return ToolError{std::move(profile.error())};

  // Resolved before the direction because every direction has a first side. The last argument is
  // the name of the value for the error text.
  auto first = resolve_extent_input(app, choice_byte(extent), distance,
                                    tool_input_at(inputs, kExtrudeObjectSlot), "rozsah");
  if (!first)
    return ToolError{std::move(first.error())};

  doc::Direction dir = doc::DirectionOne{};
  if (direction == Dir::symmetric) {
    dir = doc::DirectionSymmetric{};
  } else if (direction == Dir::two_sides) {
    // Resolved only for two sides, so a leftover text in the hidden second distance cannot stop a
    // one-sided or symmetric extrusion.
    auto second = resolve_extent_input(app, choice_byte(extent2), distance2,
                                       tool_input_at(inputs, kExtrudeObject2Slot), "2. strana");
    if (!second)
      return ToolError{std::move(second.error())};
    dir = doc::DirectionTwo{std::move(*second)};
  }

  if (const auto value = ui::resolve_value_field(taper, app); !value)
    return ToolError{"Zkosení: " + value.error()};
  if (const auto value = ui::resolve_value_field(start_offset, app); !value)
    return ToolError{"Posunutí: " + value.error()};

  std::vector<doc::BodyId> targets = selection_body_ids(tool_input_picks(inputs, kExtrudeTargetSlot));
  // An operation other than a new body needs something to act on. With no body picked, a face
  // profile supplies the body it lies on, while a sketch profile has none to offer and the user is
  // asked to pick. A new body gets by without targets unless its extent is "Vše".
  if (targets.empty() && operation != doc::Operation::new_body) {
    if (!profile->face_body)
      return ToolError{std::string(kPickTargets)};
    targets.push_back(*profile->face_body);
  } else if (targets.empty() && extent == ui::ExtentChoice::all) {
    return ToolError{std::string(kAllNeedsTargets)};
  }

  doc::Extrude payload;
  payload.profile = std::move(profile->sel);
  payload.direction = std::move(dir);
  payload.extent = std::move(*first);
  // Only the one-sided direction tapers. The others store a fixed "0", so an angle left in the
  // hidden field does not reach the step.
  payload.taper = direction == Dir::one_side ? ui::value_field_display_text(taper) : std::string("0");
  payload.start_offset = ui::value_field_display_text(start_offset);
  payload.operation = operation;
  payload.targets = std::move(targets);

  doc::StepKind kind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kExtrudeLabel)};
  // Compared by value with the copy taken when the step was opened: confirming without a change
  // leaves the document alone. The comparison has to come before `kind` is moved into the
  // replacement.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

// Gives one handle or none. There is none when the first side is not a distance, when nothing is
// picked, or when the first pick has no usable position and direction; the first pick alone
// decides which kind of profile is looked at.
std::vector<ToolHandle> ExtrudeTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  if (extent != ui::ExtentChoice::distance)
    return {};
  const std::span<const SelectionItem> picks = tool_input_picks(inputs, kExtrudeProfileSlot);
  if (picks.empty())
    return {};
  const SelectionItem& first = picks.front();
  std::array<float, 3> base{};
  std::array<float, 3> dir{};
  if (first.kind == kSelectionFace) {
    const auto ref = doc_face_ref(app, first.id, first.index);
    // The arrow starts at the point and follows the normal kept as a hint with the face's
    // reference, so a reference lacking either gives no arrow.
    if (!ref || !ref->hint || !ref->hint->normal)
      return {};
    for (int i = 0; i < 3; ++i) {
      base[i] = static_cast<float>(ref->hint->point[i]);
      dir[i] = static_cast<float>((*ref->hint->normal)[i]);
    }
  } else if (first.kind == kSelectionSketch || first.kind == kSelectionRegion) {
    const doc::Document* d = app.real_document();
    const doc::COutPtr out = d ? doc::doc_step_result(*d, first.id) : nullptr;
    const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr;
    if (!sketch)
      return {};
    // Only picks in the same sketch as the first one place the arrow. A single pick of the whole
    // sketch outweighs picked regions: `points` then stays empty and the curves of the whole
    // sketch are used below.
    std::vector<SelectionItem> of_sketch;
    bool whole = false;
    for (const SelectionItem& item : picks) {
      if (item.id != first.id)
        continue;
      whole = whole || item.kind == kSelectionSketch;
      if (item.kind == kSelectionRegion)
        of_sketch.push_back(item);
    }
    std::vector<std::array<float, 3>> points;
    if (!whole)
      points = picked_region_points(*app.caches.profile_picks, of_sketch);
    // Reached for a whole sketch and also when the picked regions yielded no points, so the arrow
    // still lands near the drawing.
    if (points.empty()) {
      for (std::size_t i = 0; i < sketch->curves.size(); ++i)
        sketch->curves.each_point(i, [&](const eval::WorldPoint& p) {
          points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        });
    }
    if (points.empty())
      return {};
    // The base is the mean of the collected points: corners (0,0,0), (10,0,0), (10,10,0) and
    // (0,10,0) give (5,5,0). It relies on `base` starting at zero, and the empty check above keeps
    // the division from being by zero.
    for (const auto& p : points)
      for (int i = 0; i < 3; ++i)
        base[i] += p[i];
    for (float& b : base)
      b /= static_cast<float>(points.size());
    // The last three plane values serve as the direction. Their length does not matter, as the
    // result is normalised on return.
    dir = {static_cast<float>(sketch->plane[3]), static_cast<float>(sketch->plane[4]),
           static_cast<float>(sketch->plane[5])};
  } else {
    return {};
  }
  const auto value = ui::resolve_value_field(distance, app);
  // A distance text that cannot be resolved puts the arrow at 0 instead of removing it, so the
  // user can still drag it to a valid value.
  double v = value ? *value : 0.0;
  // In the symmetric direction the field holds the length across both sides and the arrow shows
  // one of them: 10 mm puts it at 5.
  if (direction == Dir::symmetric)
    v /= 2.0;
  return {ToolHandle{v, base, normalised(dir)}};
}

// Undoes the halving made in handles: a symmetric arrow dragged to 7 writes 14 into the field. The
// two must change together, or the arrow would jump away from the pointer. The index is ignored
// because there is only one handle.
void ExtrudeTool::set_handle_value(std::size_t, double value) {
  ui::value_field_set_number(distance, direction == Dir::symmetric ? value * 2.0 : value);
}

// Index 0 is the single arrow from handles. The same two conditions, a distance extent and a
// picked profile, come first there.
ValueAnchor ExtrudeTool::value_anchor(std::span<const ToolInput> inputs) const {
  if (extent != ui::ExtentChoice::distance || tool_input_picks(inputs, kExtrudeProfileSlot).empty())
    return {};
  return HandleAnchor{0};
}

// The pointers lead into this tool, so they must not be kept once the session gets another one, as
// in extrude_tool_with_distance.
std::vector<ui::ValueField*> ExtrudeTool::value_fields() {
  if (direction == Dir::two_sides)
    return {&distance, &distance2};
  return {&distance};
}

std::unique_ptr<ExtrudeTool> extrude_tool_new(std::string distance_text, doc::Operation op) {
  return std::make_unique<ExtrudeTool>(std::move(distance_text), op);
}

// The order has to match the slot constants in the header, by which build, handles and the edit
// handler find their picks.
std::vector<ToolInput> extrude_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Profil", {PickClass::Face, PickClass::Sketch, PickClass::SketchRegion}, true));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Objekt (na objekt)", {PickClass::Face, PickClass::Construction}, false));
  slots.push_back(tool_input("Objekt 2. strany", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

void extrude_command(App& app) {
  if (refused_on_demo(app, kExtrudeLabel))
    return;
  std::vector<ToolInput> slots = extrude_slots();
  const bool profile_selected = std::ranges::any_of(app.selection, [](const SelectionItem& item) {
    return item.kind == kSelectionFace || item.kind == kSelectionSketch || item.kind == kSelectionRegion;
  });
  // A default is looked for only when the selection holds nothing that could be a profile.
  // filled_by_command marks the pick as one the user did not make.
  if (!profile_selected) {
    if (auto pick = default_profile_pick(app)) {
      slots[kExtrudeProfileSlot].picks.push_back(*pick);
      slots[kExtrudeProfileSlot].filled_by_command = true;
    }
  }
  start_tool(app, extrude_tool_new("10 mm", doc::Operation::new_body), std::move(slots));
}

// Returns false, with no tool started, when the step does not exist, is not an extrusion, or has
// an extent that cannot be turned back into inputs. Both extents are converted before anything is
// built for that reason.
bool extrude_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Extrude>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Extrude e = *stored;
  const doc::StepKind kind = step->kind;

  const auto first = extent_to_input(app, e.extent);
  if (!first)
    return false;
  std::optional<ExtentInput> second;
  if (const auto* two = std::get_if<doc::DirectionTwo>(&e.direction)) {
    second = extent_to_input(app, two->second);
    if (!second)
      return false;
  }

  std::vector<ToolInput> slots = extrude_slots();
  if (const auto* sketch = std::get_if<doc::ProfileSketch>(&e.profile)) {
    slots[kExtrudeProfileSlot].picks = profile_sel_to_picks(app, sketch->sketch.id, sketch->regions);
  } else {
    // A face that names nothing in the current result has no pick to show; resolve_profile then
    // looks for it among the slot's carried references.
    face_slot_load_refs(app, slots[kExtrudeProfileSlot], std::span(&std::get<doc::TopoRef>(e.profile), 1));
  }
  for (const doc::BodyId& body : e.targets) {
    // A body pick holds step and index packed into one id, so the index has to fit into 16 bits.
    slots[kExtrudeTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  }
  if (first->pick)
    slots[kExtrudeObjectSlot].picks.push_back(*first->pick);

  // Only choice 0 comes with a distance text. For the other extents the field gets the 10 mm of a
  // new tool, ready if the user switches to a distance.
  auto tool = extrude_tool_new(first->choice == 0 ? first->distance : std::string("10 mm"), e.operation);
  tool->extent = static_cast<ui::ExtentChoice>(first->choice);
  if (std::holds_alternative<doc::DirectionSymmetric>(e.direction)) {
    // A stored one-sided direction matches neither branch and keeps the tool's default.
    tool->direction = Dir::symmetric;
  } else if (second) {
    tool->direction = Dir::two_sides;
    tool->extent2 = static_cast<ui::ExtentChoice>(second->choice);
    if (second->choice == 0)
      tool->distance2 = ui::ValueField("Vzdálenost 2", second->distance, doc::Unit::mm);
    if (second->pick)
      slots[kExtrudeObject2Slot].picks.push_back(*second->pick);
  }
  tool->taper = ui::ValueField("Zkosení", e.taper.text, doc::Unit::deg);
  tool->start_offset = ui::ValueField("Posunutí začátku", e.start_offset.text, doc::Unit::mm);
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// The new tool starts with no `editing` and with default values besides the distance and the
// operation, so its next build makes a new step even if the session had been editing one.
void extrude_tool_with_distance(App& app, std::string distance_text, doc::Operation op) {
  if (!app.tool_session)
    return;
  app.tool_session->tool = extrude_tool_new(std::move(distance_text), op);
}

} // namespace kovra::app::tools::model
