// The align tool: picks turned into the two geometries and back, its build and its editor.

#include "kovra-app/src/tools/edit/align.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

constexpr std::string_view kAlignLabel = "Zarovnat";

// The axis is tried first, so an item that can be read both as an axis and as a point becomes an
// axis.
std::optional<AlignGeometry> axis_or_point(const App& app, const SelectionItem& item) {
  if (auto axis = model::axis_ref_from_selection(app, item))
    return AlignGeometry{std::move(*axis)};
  if (auto point = model::point_ref_from_selection_or_xyz(app, item))
    return AlignGeometry{std::move(*point)};
  return std::nullopt;
}

// Tells whether the item's id can be unpacked as a body id; build relies on this when no bodies
// were picked.
bool lies_on_body(const SelectionItem& item) {
  return item.kind == kSelectionFace || item.kind == kSelectionEdge || item.kind == kSelectionVertex ||
         item.kind == kSelectionBody;
}

// The pick of a stored element reference; an empty list when it no longer resolves.
std::vector<SelectionItem> ref_items(const App& app, const doc::TopoRef& ref) {
  if (auto item = model::topo_ref_to_selection(app, ref))
    return {*item};
  return {};
}

std::vector<SelectionItem> construction_items(std::uint64_t step) {
  return {SelectionItem{kSelectionConstruction, 0, 0, step, 0}};
}

// The element reference inside a point, axis or plane, if it holds one.
template <class G> auto* element_of(G& g) {
  // The generic lambda must give the same pointer type for every alternative of G. A const G gives
  // a pointer to const, which is why one template serves both the built and the stored geometry.
  return std::visit([](auto& ref) { return std::get_if<doc::TopoRef>(&ref); }, g);
}

} // namespace

// Pairs a rebuilt reference with the stored one only where both are the same sort of geometry and
// both hold an element reference. If an edge was replaced by a face, the variant indices differ
// and the new pick stays as built.
void align_geometry_keep_stored(AlignGeometry& built, const AlignGeometry& stored) {
  if (built.index() != stored.index())
    return;
  doc::TopoRef* b = element_of(built);
  const doc::TopoRef* s = element_of(stored);
  if (b && s)
    keep_stored_ref(*b, *s);
}

// Faces give planes, edges axes and vertices points. Construction and origin items can be several
// of these, so a plane is tried first, then an axis, then a point. Any other kind gives nothing.
std::optional<AlignGeometry> align_geometry_from_item(const App& app, const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionFace:
    if (auto ref = doc_face_ref(app, item.id, item.index))
      return AlignGeometry{doc::PlaneRef{std::move(*ref)}};
    return std::nullopt;
  case kSelectionEdge:
    if (auto axis = model::axis_ref_from_selection(app, item))
      return AlignGeometry{std::move(*axis)};
    return std::nullopt;
  case kSelectionVertex:
    if (auto point = model::point_ref_from_selection_or_xyz(app, item))
      return AlignGeometry{std::move(*point)};
    return std::nullopt;
  case kSelectionConstruction: {
    const eval::ConstructElem* c = model::construction_of_step(app, item.id);
    if (c && c->kind == eval::ConstructKind::plane)
      return AlignGeometry{doc::PlaneRef{doc::StepRef{item.id}}};
    return axis_or_point(app, item);
  }
  case kSelectionOrigin:
    if (auto plane = model::plane_ref_from_selection(app, item))
      return AlignGeometry{std::move(*plane)};
    return axis_or_point(app, item);
  default:
    return std::nullopt;
  }
}

// The way back from stored geometry to picks, used when a step is reopened. No value means the
// geometry has no pick form here, as with an origin plane; an empty list means that its element
// was not found. The edit handler refuses the first but opens the tool with an empty slot for the
// second.
std::optional<std::vector<SelectionItem>> align_geometry_to_items(const App& app,
                                                                  const AlignGeometry& geometry) {
  if (const auto* point = std::get_if<doc::PointRef>(&geometry)) {
    if (const auto* step = std::get_if<doc::StepRef>(point))
      return construction_items(step->id);
    if (const auto* vertex = std::get_if<doc::TopoRef>(point))
      return ref_items(app, *vertex);
    return std::nullopt;
  }
  if (const auto* axis = std::get_if<doc::AxisRef>(&geometry)) {
    if (const auto* step = std::get_if<doc::StepRef>(axis))
      return construction_items(step->id);
    if (const auto* edge = std::get_if<doc::TopoRef>(axis))
      return ref_items(app, *edge);
    return std::nullopt;
  }
  const auto& plane = std::get<doc::PlaneRef>(geometry);
  if (const auto* step = std::get_if<doc::StepRef>(&plane))
    return construction_items(step->id);
  if (const auto* face = std::get_if<doc::TopoRef>(&plane))
    return ref_items(app, *face);
  return std::nullopt;
}

std::string AlignTool::title() const {
  return editing ? "Upravit zarovnání" : std::string(kAlignLabel);
}

ToolId AlignTool::id() const {
  return ToolId{"align", 43};
}

void AlignTool::options_ui(ToolPanel& panel, App& app) {
  model::checkbox_row(panel.fonts, "Otočit", flip);
  ui::value_row(angle, panel.fonts, app);
  model::checkbox_row(panel.fonts, "Spojit tělesa", join);
}

// Checks the source, the target, the bodies and then the angle, and returns the first problem as
// an error. Only the first pick of each geometry slot is read. The result is a new step, a
// replacement of the edited one, or nothing when the edit changed nothing.
ToolOutcome AlignTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const auto from_picks = tool_input_picks(inputs, kAlignFromSlot);
  auto from = from_picks.empty() ? std::nullopt : align_geometry_from_item(app, from_picks.front());
  if (!from)
    return ToolError{"Vyberte výchozí geometrii (bod, rovinná plocha, hrana)"};
  const auto to_picks = tool_input_picks(inputs, kAlignToSlot);
  auto to = to_picks.empty() ? std::nullopt : align_geometry_from_item(app, to_picks.front());
  if (!to)
    return ToolError{"Vyberte cílovou geometrii (bod, rovinná plocha, hrana)"};
  std::vector<doc::BodyId> bodies = selection_body_ids(tool_input_picks(inputs, kAlignBodiesSlot));
  // With no bodies picked, the body carrying the source geometry is the one to move. A
  // construction item lies on no body, so it needs an explicit body pick.
  if (bodies.empty()) {
    if (!lies_on_body(from_picks.front()))
      return ToolError{"Vyberte tělesa (geometrie Z neleží na tělese)"};
    bodies.push_back(unpack_body_id(from_picks.front().id));
  }
  if (auto error = model::value_field_error_text(app, angle))
    return ToolError{std::move(*error)};
  doc::Align payload;
  payload.bodies = std::move(bodies);
  payload.from = std::move(*from);
  payload.to = std::move(*to);
  payload.flip = flip;
  payload.angle.text = ui::value_field_display_text(angle);
  // There is no row for this in options_ui; it passes through from the edited step, or keeps the
  // tool's default.
  payload.keypoints = keypoints;
  payload.join = join;
  // This must come before the comparison below, so that the stored references have been taken into
  // account when the payload is tested for a change. The std::get relies on align_edit_handler
  // having put an Align into editing.
  if (editing) {
    const auto& stored = std::get<doc::Align>(editing->second);
    align_geometry_keep_stored(payload.from, stored.from);
    align_geometry_keep_stored(payload.to, stored.to);
  }
  doc::StepKind kind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kAlignLabel)};
  // An unchanged payload leaves the step alone instead of replacing it with an equal one.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::vector<std::size_t> AlignTool::point_slots() const {
  return {kAlignFromSlot, kAlignToSlot};
}

// The order must match the kAlign*Slot constants, because build and align_edit_handler find the
// slots by index.
std::vector<ToolInput> align_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Z (bod, plocha, hrana)",
                             {PickClass::Face, PickClass::Edge, PickClass::Vertex, PickClass::Construction},
                             false));
  slots.push_back(tool_input("Na (bod, plocha, hrana)",
                             {PickClass::Face, PickClass::Edge, PickClass::Vertex, PickClass::Construction},
                             false));
  slots.push_back(tool_input("Tělesa (jinak těleso Z)", {PickClass::Body}, true));
  return slots;
}

void align_command(App& app) {
  if (refused_on_demo(app, kAlignLabel))
    return;
  start_tool(app, std::make_unique<AlignTool>(), align_slots());
}

// Reopens a stored step with its picks and options filled in. False means that no tool was
// started: the step is not there, is of another kind, or holds geometry that cannot be shown as
// picks.
bool align_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Step* step = real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::Align>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy, because stored points into the document's step while the calls below work on the app.
  const doc::Align align = *stored;
  auto from = align_geometry_to_items(app, align.from);
  auto to = align_geometry_to_items(app, align.to);
  if (!from || !to)
    return false;
  std::vector<ToolInput> slots = align_slots();
  slots[kAlignFromSlot].picks = std::move(*from);
  slots[kAlignToSlot].picks = std::move(*to);
  slots[kAlignBodiesSlot].picks = body_picks(align.bodies);
  auto tool = std::make_unique<AlignTool>();
  tool->angle.text = align.angle.text;
  tool->flip = align.flip;
  tool->keypoints = align.keypoints;
  tool->join = align.join;
  // The payload as it was when editing began; build compares against it and takes its stored
  // references from it. Its presence also switches the title and makes build replace the step
  // rather than add one.
  tool->editing = std::pair{step_id, doc::StepKind{align}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
