// The primitive tool: its panel (the held click point of a face, the size and position rows, the
// operation), its build (checks in a fixed order, the first failure is what the user reads), its
// handles, the commands that start it, the hand-over of a drawn rectangle or circle and the
// editor of stored primitives.

#include "kovra-app/src/tools/model/prim.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::model {

namespace {

// Keeps a primitive as editable text fields plus a plane choice and turns them into a `primitive`
// step, while the same fields drive the drag handles. A start function fills the tool and its two
// slots, options_ui may hold a click point, build gathers fields, plane and targets, and
// primitive_handles turns resolved numbers into handles. A drag comes back through
// set_handle_value by index, so roles_of, primitive_handles and value_anchor must agree on the
// handle order. Both build and handles prefer fixed_plane to a face pick and fall back to the XY
// plane.
constexpr std::string_view kRefusal = "Primitivum";
constexpr std::string_view kPrimNoFaceName = "Plocha nemá jméno";
constexpr std::uint8_t kElevationKind = 2;

using V3 = std::array<double, 3>;

// The face pick of the plane slot, or none.
std::optional<SelectionItem> face_pick(std::span<const ToolInput> inputs) {
  // Only the first pick counts; a missing or empty slot, or a pick of another kind, gives none.
  const ToolInput* slot = tool_input_at(inputs, kPrimPlaneSlot);
  if (!slot || slot->picks.empty() || slot->picks.front().kind != kSelectionFace)
    return std::nullopt;
  return slot->picks.front();
}

// Looks at kind, id and index alone, unlike the full == used to match a held click with the slot's
// pick.
bool same_face(const SelectionItem& a, const SelectionItem& b) {
  return a.kind == kSelectionFace && b.kind == kSelectionFace && a.id == b.id && a.index == b.index;
}

HandleFrame frame_of(const eval::PlaneFrame& f) {
  return HandleFrame{f.origin, f.normal, f.x_dir};
}

// The planar face's frame through its centre; none for a missing body or a face that is not flat.
std::optional<HandleFrame> face_centre_frame(const App& app, const SelectionItem& face) {
  const doc::BodyEntry* entry = app.real_document() ? doc_body_by_id(app, face.id) : nullptr;
  if (!entry)
    return std::nullopt;
  const auto g = eval::body_face_geometry(entry->body, face.index);
  if (!g)
    return std::nullopt;
  return frame_of(*g);
}

// A point on a face counts as that face; the other plane forms have no body. build relies on this:
// a result proves that the plane is one of the two face forms.
std::optional<doc::BodyId> face_body_of(const doc::PlaneRef& plane) {
  if (const auto* face = std::get_if<doc::TopoRef>(&plane))
    return face->body;
  if (const auto* at = std::get_if<doc::PlaneFacePoint>(&plane))
    return at->face.body;
  return std::nullopt;
}

// A body that is not found counts as no mesh.
bool body_is_mesh_body(const App& app, const doc::BodyId& body) {
  const doc::BodyEntry* entry =
      doc_body_by_id(app, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)));
  return entry && eval::body_is_mesh(entry->body);
}

std::vector<ui::ValueField> fields(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<ui::ValueField> out;
  for (const auto& [label, text] : rows)
    out.emplace_back(label, text, doc::Unit::mm);
  return out;
}

// Stores the fields' text, not their resolved numbers, so an expression such as 10 mm * 2 survives
// in the step. The indices follow primitive_default_sizes, and at() throws if the list is shorter
// than the shape needs.
doc::PrimShape shape_of(PrimKind kind, const std::vector<ui::ValueField>& sizes) {
  const auto text = [&](std::size_t i) { return doc::ExprText{ui::value_field_display_text(sizes.at(i))}; };
  switch (kind) {
  case PrimKind::box:
    return doc::PrimBox{text(0), text(1), text(2)};
  case PrimKind::cylinder:
    return doc::PrimCylinder{text(0), text(1)};
  case PrimKind::sphere:
    return doc::PrimSphere{text(0)};
  case PrimKind::torus:
    break;
  }
  return doc::PrimTorus{text(0), text(1)};
}

// The stored size texts, in the shape's field order; none for a cone.
std::optional<std::pair<PrimKind, std::vector<std::string>>> stored_sizes(const doc::PrimShape& shape) {
  // The order must mirror shape_of, which reads the fields by index: length, width, height for a
  // box, major before minor diameter for a torus.
  if (const auto* b = std::get_if<doc::PrimBox>(&shape))
    return std::pair{PrimKind::box, std::vector{b->length.text, b->width.text, b->height.text}};
  if (const auto* c = std::get_if<doc::PrimCylinder>(&shape))
    return std::pair{PrimKind::cylinder, std::vector{c->diameter.text, c->height.text}};
  if (const auto* s = std::get_if<doc::PrimSphere>(&shape))
    return std::pair{PrimKind::sphere, std::vector{s->diameter.text}};
  if (const auto* t = std::get_if<doc::PrimTorus>(&shape))
    return std::pair{PrimKind::torus, std::vector{t->major_diameter.text, t->minor_diameter.text}};
  return std::nullopt;
}

// What each handle of a shape edits, in handle order.
enum class Role : std::uint8_t { length, width, diagonal, height, diameter, elevation };

// The position in this list is the handle index that set_handle_value and handle_info receive, so
// it must follow the order in which primitive_handles pushes. Swapping two entries here would make
// a drag write the wrong field.
std::vector<Role> roles_of(PrimKind kind) {
  switch (kind) {
  case PrimKind::box:
    return {Role::length, Role::width, Role::diagonal, Role::height, Role::elevation};
  case PrimKind::cylinder:
    return {Role::diameter, Role::height, Role::elevation};
  case PrimKind::sphere:
  case PrimKind::torus:
    break;
  }
  return {Role::diameter, Role::elevation};
}

// The size field a role writes: length 0, width 1, the height the last field of a box or a
// cylinder, the diameter the first.
std::size_t size_index(PrimKind kind, Role role) {
  switch (role) {
  case Role::width:
    return 1;
  case Role::height:
    return kind == PrimKind::box ? 2 : 1;
  // Length and diameter sit in field 0. set_handle_value deals with diagonal and elevation before
  // it asks, as the one writes two fields and the other a position field.
  default:
    return 0;
  }
}

void start_with(App& app, std::unique_ptr<PrimitiveTool> tool, std::vector<ToolInput> slots) {
  start_tool(app, std::move(tool), std::move(slots));
}

} // namespace

std::string_view primitive_label(PrimKind kind) noexcept {
  switch (kind) {
  case PrimKind::box:
    return "Kvádr";
  case PrimKind::cylinder:
    return "Válec";
  case PrimKind::sphere:
    return "Koule";
  case PrimKind::torus:
    break;
  }
  return "Torus";
}

// The field order is a contract: shape_of, size_index, value_fields and the sketch hand-over
// address the fields by index, with the height at 2 for a box and at 1 for a cylinder.
std::vector<ui::ValueField> primitive_default_sizes(PrimKind kind) {
  switch (kind) {
  case PrimKind::box:
    return fields({{"Délka", "30 mm"}, {"Šířka", "20 mm"}, {"Výška", "10 mm"}});
  case PrimKind::cylinder:
    return fields({{"Průměr", "20 mm"}, {"Výška", "30 mm"}});
  case PrimKind::sphere:
    return fields({{"Průměr", "20 mm"}});
  case PrimKind::torus:
    break;
  }
  return fields({{"Průměr", "40 mm"}, {"Průměr trubky", "10 mm"}});
}

// The push order must match kPrimPlaneSlot and kPrimTargetSlot, through which the slots are read
// later.
std::vector<ToolInput> primitive_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Rovina (plocha)", {PickClass::Face}, false));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

HandleInfo value_row_handle_info(const ui::ValueField& field) {
  HandleInfo info;
  info.label = fmt::format("{}: {}", field.label, field.text);
  info.locked = !is_plain_number_text(field.text);
  return info;
}

bool is_plain_number_text(std::string_view text) {
  const auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ')
      s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
      s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails when no number starts the text or when it does not fit a double.
  if (ec != std::errc() || end == text.data())
    return false;
  // What follows the number must be one listed unit or nothing. "12 mm" leaves "mm" and passes;
  // "10 mm * 2" leaves "mm * 2" and fails, which locks the handle.
  const std::string_view rest = trim(std::string_view(end, text.data() + text.size()));
  constexpr std::string_view kUnits[] = {"", "mm", "cm", "m", "in", "ft", "deg", "rad"};
  return std::ranges::find(kUnits, rest) != std::end(kUnits);
}

PrimitiveTool::PrimitiveTool(PrimKind kind) : sizes(primitive_default_sizes(kind)), shape(kind) {}

std::string PrimitiveTool::title() const {
  if (editing)
    return fmt::format("Upravit: {}", primitive_label(shape));
  return std::string(primitive_label(shape));
}

ToolId PrimitiveTool::id() const {
  // Indexed by the value of PrimKind, so the names must stay in the order of the enum.
  constexpr std::string_view kIds[] = {"box", "cylinder", "sphere", "torus"};
  return ToolId{kIds[static_cast<std::size_t>(shape)], 37};
}

// click_corner starts true and options_ui has no row for it; edit_primitive_step loads it from the
// stored step. Without a held click in use the answer is false whatever the flag says.
bool PrimitiveTool::centred() const noexcept {
  return !click_corner && use_click && click.has_value();
}

void PrimitiveTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  const std::optional<SelectionItem> pick = face_pick(panel.inputs);
  // A fixed plane takes no click point. Otherwise the last click counts only if it hit the face
  // now in the slot.
  if (!fixed_plane && pick && app.real_document() && same_face(app.last_click.item, *pick)) {
    if (const auto frame = face_centre_frame(app, *pick)) {
      const V3 at{app.last_click.point[0], app.last_click.point[1], app.last_click.point[2]};
      // Projects the click's offset from the face centre onto the two in-plane axes; the part
      // along the normal drops out. With the centre at (10, 0, 5), normal +Z and x direction +X, a
      // click at (12.346, -3, 5) gives x 2.35 and y -3.
      const V3 d = core::sub(at, frame->origin);
      const V3 y = core::cross(frame->normal, frame->x_dir);
      click =
          PrimClick{*pick, round_hundredths(core::dot(d, frame->x_dir)), round_hundredths(core::dot(d, y))};
    }
  } else if (click && !(pick && *pick == click->pick)) {
    // The coordinates are relative to one face's centre and mean nothing on another, so a changed
    // or emptied slot drops them.
    click.reset();
  }

  if (click && pick && *pick == click->pick) {
    // Unticking keeps the point but makes build store the plain face reference instead of a point
    // on it.
    checkbox_row(fonts, "Na místo kliku", use_click);
    ui::grid_row_begin(fonts, "");
    const std::string note = fmt::format(
        "Poloha se počítá od bodu kliku na ploše ({:.2f}; {:.2f} mm od středu plochy)", click->x, click->y);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(note.c_str());
    ImGui::PopTextWrapPos();
  }
  for (ui::ValueField& field : sizes)
    ui::value_row(field, fonts, app);
  for (ui::ValueField& field : position)
    ui::value_row(field, fonts, app);
  ui::operation_combo(fonts, "prim_op", operation);
}

ToolOutcome PrimitiveTool::build(std::span<const ToolInput> inputs, const App& app) const {
  // The order of the checks decides which message appears when several things are wrong: unusable
  // field texts first, then sizes that are not positive, then the plane, then the targets.
  for (const ui::ValueField& field : sizes)
    if (auto error = value_field_error_text(app, field))
      return ToolError{std::move(*error)};
  for (const ui::ValueField& field : position)
    if (auto error = value_field_error_text(app, field))
      return ToolError{std::move(*error)};
  for (const ui::ValueField& field : sizes) {
    const auto value = ui::resolve_value_field(field, app);
    // The negated form rejects NaN as well as zero and negative sizes. The position fields skip
    // this test, since an offset may be zero or negative.
    if (!value || !(*value > 0.0))
      return ToolError{fmt::format("{} musí být větší než 0", field.label)};
  }

  // Stands when there is neither a fixed plane nor a face pick.
  doc::PlaneRef plane{doc::OriginPlane::xy};
  if (fixed_plane) {
    plane = fixed_plane->plane;
  } else if (const auto pick = face_pick(inputs)) {
    auto ref = doc_face_ref(app, pick->id, pick->index);
    if (!ref)
      return ToolError{std::string(kPrimNoFaceName)};
    // The stored face of a reopened step, whose hint the step's own result may have moved.
    if (const auto* stored = editing ? std::get_if<doc::Primitive>(&editing->second) : nullptr) {
      // A body here means that the stored plane is a face or a point on one, so the std::get below
      // cannot throw.
      if (face_body_of(stored->plane)) {
        const auto* at = std::get_if<doc::PlaneFacePoint>(&stored->plane);
        const doc::TopoRef& face = at ? at->face : std::get<doc::TopoRef>(stored->plane);
        // keep_stored_refs works on lists, so the single reference travels through a vector of one
        // and back.
        std::vector<doc::TopoRef> refs{std::move(*ref)};
        keep_stored_refs(refs, std::span(&face, 1));
        ref = std::move(refs.front());
      }
    }
    // The pick is compared again because the held point may still belong to a face picked earlier.
    if (click && click->pick == *pick && use_click)
      plane = doc::PlaneFacePoint{std::move(*ref), doc::Point2{click->x, click->y}};
    else
      plane = std::move(*ref);
  }

  std::vector<doc::BodyId> targets;
  if (const ToolInput* slot = tool_input_at(inputs, kPrimTargetSlot))
    targets = selection_body_ids(slot->picks);
  // Any operation but new_body needs a body to work on. With no target picked, the body that
  // carries the chosen face serves; an origin or construction plane has none, so the user must
  // pick.
  if (targets.empty() && operation != doc::Operation::new_body) {
    const auto body = face_body_of(plane);
    if (!body)
      return ToolError{std::string(kPickTargets)};
    targets.push_back(*body);
  }

  doc::Primitive payload;
  payload.shape = shape_of(shape, sizes);
  payload.plane = std::move(plane);
  for (std::size_t i = 0; i < 3; ++i)
    payload.offset[i] = doc::ExprText{ui::value_field_display_text(position[i])};
  payload.operation = operation;
  payload.targets = std::move(targets);
  payload.click_corner = click_corner;

  doc::StepKind kind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(primitive_label(shape))};
  // Reopening a step and confirming it unchanged leaves the document's step alone.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::vector<ToolHandle>
primitive_handles(const PrimitiveTool& tool, const HandleFrame& frame,
                  const std::function<std::optional<double>(const ui::ValueField&)>& resolve) {
  const auto number = [&](const ui::ValueField& f) { return resolve(f).value_or(0.0); };
  std::vector<double> s;
  for (const ui::ValueField& f : tool.sizes)
    s.push_back(number(f));
  const double u = number(tool.position[0]);
  const double v = number(tool.position[1]);
  const double w = number(tool.position[2]);
  const V3 x = frame.x_dir;
  const V3 n = frame.normal;
  const V3 y = core::cross(n, x);
  // Maps in-plane coordinates a and b and a height h to model space. y is normal × x_dir, the same
  // axis options_ui measures the click along, so the two agree on the sign.
  const auto at = [&](double a, double b, double h) {
    return core::add(core::add(frame.origin, core::scaled(x, a)),
                     core::add(core::scaled(y, b), core::scaled(n, h)));
  };
  const auto handle = [](double value, const V3& base, const V3& dir) {
    return ToolHandle{value, to_vec3f(base), to_vec3f(dir)};
  };

  std::vector<ToolHandle> out;
  double top = 0.0;
  if (tool.shape == PrimKind::box && s.size() == 3) {
    const double l = s[0], wd = s[1], h = s[2];
    const bool centred = tool.centred();
    // The position fields name the box's centre when it is centred, else its lower corner. At
    // position 0, 0 a 30 x 20 box has centre (15, 10) and corner (0, 0), or centre (0, 0) and
    // corner (-15, -10) when centred.
    const std::array<double, 2> centre = centred ? std::array{u, v} : std::array{u + l / 2, v + wd / 2};
    const std::array<double, 2> corner = centred ? std::array{u - l / 2, v - wd / 2} : std::array{u, v};
    // A centred box is measured from its middle, so a length of 30 gives a handle value of 15;
    // otherwise the base lies on the near side and the value is the full 30. set_handle_value
    // doubles under the same condition, and the two must change together.
    const double half = centred ? 0.5 : 1.0;
    const V3 mid = at(centre[0], centre[1], w);
    out.push_back(handle(l * half, centred ? mid : at(corner[0], centre[1], w), x));
    out.push_back(handle(wd * half, centred ? mid : at(centre[0], corner[1], w), y));
    const double diagonal = std::hypot(l, wd);
    // Two zero sides leave no direction to normalise, so x stands in for it. The value below is
    // also kept slightly above zero.
    const V3 dir =
        diagonal > 0.0 ? core::add(core::scaled(x, l / diagonal), core::scaled(y, wd / diagonal)) : x;
    out.push_back(handle(std::max(diagonal, 1e-6) * half, centred ? mid : at(corner[0], corner[1], w), dir));
    out.push_back(handle(h, mid, n));
    top = h;
    // The base leaves out w because the handle's value adds it. With height 10 and elevation 5 the
    // base is at 20 and the handle's end at 25, which is 10 above the raised top at 15.
    out.push_back(handle(w, at(centre[0], centre[1], top + 10.0), n));
    return out;
  }
  // For the round shapes the position fields name the centre, whatever the corner flag says.
  const V3 mid = at(u, v, w);
  if (tool.shape == PrimKind::cylinder && s.size() == 2) {
    // The handle shows the radius, measured from the axis; set_handle_value turns it back into a
    // diameter.
    out.push_back(handle(s[0] / 2, mid, x));
    out.push_back(handle(s[1], mid, n));
    top = s[1];
  } else if (tool.shape == PrimKind::sphere && !s.empty()) {
    out.push_back(handle(s[0] / 2, mid, x));
    top = s[0] / 2;
  } else if (tool.shape == PrimKind::torus && s.size() == 2) {
    out.push_back(handle(s[0] / 2, mid, x));
    top = s[1] / 2;
  } else {
    // A field count that does not fit the shape gives no handles instead of reading past the list.
    return {};
  }
  out.push_back(handle(w, at(u, v, top + 10.0), n));
  return out;
}

std::vector<ToolHandle> PrimitiveTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  // The default frame is the XY plane at the origin, matching the fallback plane in build.
  HandleFrame frame;
  if (fixed_plane) {
    frame = HandleFrame{fixed_plane->origin, fixed_plane->normal, fixed_plane->x_dir};
  } else if (const auto pick = face_pick(inputs)) {
    const doc::BodyEntry* entry = app.real_document() ? doc_body_by_id(app, pick->id) : nullptr;
    if (!entry)
      return {};
    if (click && click->pick == *pick && use_click) {
      const auto g = eval::body_face_geometry(entry->body, pick->index);
      if (!g)
        return {};
      frame = frame_of(*g);
      // Moves the origin from the face centre to the held point, so that the position fields count
      // from the click, as the note in the panel says.
      frame.origin =
          core::add(frame.origin, core::add(core::scaled(frame.x_dir, click->x),
                                            core::scaled(core::cross(frame.normal, frame.x_dir), click->y)));
    } else {
      const auto g = eval::body_edge_geometry(entry->body, pick->index);
      if (!g)
        return {};
      frame = frame_of(*g);
    }
  }
  const auto resolve = [&](const ui::ValueField& f) -> std::optional<double> {
    const auto value = ui::resolve_value_field(f, app);
    return value ? std::optional(*value) : std::nullopt;
  };
  // The proportion stays frozen during a drag. Each step of a diagonal drag writes both sides
  // after snapping them, so taking the sides again would let the direction drift from where the
  // drag began.
  if (sizes.size() >= 2 && !std::holds_alternative<DragHandle>(app.drag)) {
    diag_dir = {resolve(sizes[0]).value_or(0.0), resolve(sizes[1]).value_or(0.0)};
    diag_snap = app.user_settings.snap_step;
  }
  return primitive_handles(*this, frame, resolve);
}

void PrimitiveTool::set_handle_value(std::size_t handle, double value) {
  const std::vector<Role> roles = roles_of(shape);
  if (handle >= roles.size())
    return;
  const Role role = roles[handle];
  // Elevation has no lower limit, so the shape can be dragged below its plane.
  if (role == Role::elevation) {
    ui::value_field_set_number(position[2], value);
    return;
  }
  if (role == Role::diagonal) {
    const double length = std::hypot(diag_dir[0], diag_dir[1]);
    // With both sides at 0 there is no proportion to scale, so the fields stay as they are.
    if (length < 1e-9 || sizes.size() < 2)
      return;
    // The handle of a centred box carries half the diagonal.
    if (centred())
      value *= 2.0;
    const auto snap = [&](double a) { return diag_snap > 0.0 ? std::round(a / diag_snap) * diag_snap : a; };
    // Scales both sides to the dragged diagonal, then snaps each on its own, so the proportion
    // holds only roughly. From 30 x 20 a diagonal of 50 gives 41.6 x 27.7, and 42 x 28 with a snap
    // step of 1. The floor of 0.1 keeps the sizes positive, as build requires.
    ui::value_field_set_number(sizes[0], std::max(snap(diag_dir[0] * value / length), 0.1));
    ui::value_field_set_number(sizes[1], std::max(snap(diag_dir[1] * value / length), 0.1));
    return;
  }
  // Undoes the halving in primitive_handles: a radius dragged to 12 writes a diameter of 24.
  // Heights are not halved.
  const bool half = role == Role::diameter || ((role == Role::length || role == Role::width) && centred());
  const std::size_t i = size_index(shape, role);
  if (i < sizes.size())
    ui::value_field_set_number(sizes[i], std::max(half ? value * 2.0 : value, 0.1));
}

HandleInfo PrimitiveTool::handle_info(std::size_t handle) const {
  HandleInfo info;
  const std::vector<Role> roles = roles_of(shape);
  if (handle >= roles.size())
    return info;
  const Role role = roles[handle];
  if (role == Role::elevation) {
    // Only the elevation handle gets a drag kind here; the others keep the default of HandleInfo.
    info.drag_kind = kElevationKind;
    info.label = fmt::format("{}: {}", position[2].label, position[2].text);
    info.locked = !is_plain_number_text(position[2].text);
    return info;
  }
  if (role == Role::diagonal && sizes.size() >= 2) {
    info.label = fmt::format("{} x {}", sizes[0].text, sizes[1].text);
    // One drag writes both fields, so an expression in either of them locks the handle.
    info.locked = !is_plain_number_text(sizes[0].text) || !is_plain_number_text(sizes[1].text);
    return info;
  }
  const std::size_t i = size_index(shape, role);
  if (i < sizes.size()) {
    info.label = fmt::format("{}: {}", sizes[i].label, sizes[i].text);
    info.locked = !is_plain_number_text(sizes[i].text);
  }
  return info;
}

ValueAnchor PrimitiveTool::value_anchor(std::span<const ToolInput>) const {
  // Only a new tool on a fixed plane anchors its value at a handle. The numbers below are the
  // indices of the height handle in primitive_handles: the fourth for a box, the second for a
  // cylinder.
  if (editing || !fixed_plane)
    return {};
  if (shape == PrimKind::box)
    return HandleAnchor{3};
  if (shape == PrimKind::cylinder)
    return HandleAnchor{1};
  return {};
}

// Offers the height alone, the same field that value_anchor points at; a sphere and a torus offer
// none.
std::vector<ui::ValueField*> PrimitiveTool::value_fields() {
  if (shape == PrimKind::box && sizes.size() == 3)
    return {&sizes[2]};
  if (shape == PrimKind::cylinder && sizes.size() == 2)
    return {&sizes[1]};
  return {};
}

void start_primitive_tool(App& app, PrimKind kind) {
  if (refused_on_demo(app, kRefusal))
    return;
  start_with(app, std::make_unique<PrimitiveTool>(kind), primitive_slots());
}

void sphere_command(App& app) {
  start_primitive_tool(app, PrimKind::sphere);
}

void torus_command(App& app) {
  start_primitive_tool(app, PrimKind::torus);
}

void primitive_from_sketch_shape(App& app, std::uint8_t shape, doc::PlaneRef plane,
                                 const core::PlaneFrame& frame, kovra::sketch::Vec2 first,
                                 kovra::sketch::Vec2 second) {
  if (!app.real_document())
    return;
  // Any shape number other than 0 makes a cylinder.
  const PrimKind kind = shape == 0 ? PrimKind::box : PrimKind::cylinder;
  auto tool = std::make_unique<PrimitiveTool>(kind);
  ui::ValueField& height = tool->sizes[kind == PrimKind::box ? 2 : 1];
  // The drawn shape fixes only the footprint, so the height starts at 1 mm instead of the shape's
  // default.
  height = ui::ValueField("Výška", "1 mm", doc::Unit::mm);

  kovra::sketch::Vec2 anchor = first;
  if (kind == PrimKind::cylinder) {
    // The second point lies on the circle: from centre (0, 0) to (3, 4) the radius is 5 and the
    // diameter 10.
    const double r = std::hypot(second.x - first.x, second.y - first.y);
    ui::value_field_set_number(tool->sizes[0], std::max(2.0 * r, 0.1));
  } else {
    ui::value_field_set_number(tool->sizes[0], std::max(std::abs(second.x - first.x), 0.1));
    ui::value_field_set_number(tool->sizes[1], std::max(std::abs(second.y - first.y), 0.1));
    // The corners may be drawn in either order, so the anchor is the lowest x and y. Corners (10,
    // 5) and (-20, 25) give a 30 x 20 box anchored at (-20, 5), which fits the tool's default of
    // placing by the corner.
    anchor = {std::min(first.x, second.x), std::min(first.y, second.y)};
  }
  ui::value_field_set_number(tool->position[0], anchor.x);
  ui::value_field_set_number(tool->position[1], anchor.y);

  const auto face_body = face_body_of(plane);
  // A shape drawn on a face of a body that is no mesh joins it; with no target picked, build then
  // takes that face's body. Elsewhere it becomes a new body.
  tool->operation =
      face_body && !body_is_mesh_body(app, *face_body) ? doc::Operation::join : doc::Operation::new_body;

  const V3 origin{frame[0], frame[1], frame[2]};
  const V3 normal{frame[3], frame[4], frame[5]};
  const V3 x_dir{frame[6], frame[7], frame[8]};
  // With this plane the anchor stays in the position fields, counted from the sketch origin. The
  // block below replaces it when the sketch lies on a face.
  tool->fixed_plane = PlaneChoice{plane, origin, normal, x_dir};
  if (const auto* face = std::get_if<doc::TopoRef>(&plane)) {
    const auto item = topo_ref_to_selection(app, *face);
    const auto geometry = item ? face_centre_frame(app, *item) : std::nullopt;
    constexpr double kAgree = 0.999999999;
    // The drawn sizes run along the sketch axes, so the face frame may stand in only if normal and
    // x direction both agree, here within about 0.003 degrees. Otherwise the shape would turn on
    // the face.
    if (geometry && core::dot(geometry->normal, normal) >= kAgree &&
        core::dot(geometry->x_dir, x_dir) >= kAgree) {
      const core::Point3d p = core::plane_to_world(frame, anchor.x, anchor.y);
      const V3 d = core::sub(V3{p[0], p[1], p[2]}, geometry->origin);
      const V3 y = core::cross(geometry->normal, geometry->x_dir);
      // The anchor moves into the plane reference as a point on the face, so the position fields
      // must drop to 0 or it would be counted twice.
      ui::value_field_set_number(tool->position[0], 0.0);
      ui::value_field_set_number(tool->position[1], 0.0);
      tool->fixed_plane =
          PlaneChoice{doc::PlaneFacePoint{*face, doc::Point2{core::dot(d, geometry->x_dir), core::dot(d, y)}},
                      V3{p[0], p[1], p[2]}, geometry->normal, geometry->x_dir};
    }
  }
  app.last_click = PickHit{};
  start_with(app, std::move(tool), primitive_slots());
}

void scenario_box_in_new_document(App& app) {
  app.set_document(doc_new_empty());
  refresh_doc_caches(app);
  auto tool = std::make_unique<PrimitiveTool>(PrimKind::box);
  // The height is an expression, so its handle is locked while the length and width handles can be
  // dragged.
  tool->sizes = fields({{"Délka", "40 mm"}, {"Šířka", "20 mm"}, {"Výška", "10 mm * 2"}});
  start_with(app, std::move(tool), primitive_slots());
}

bool edit_primitive_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Primitive>(&step->kind) : nullptr;
  if (!stored)
    return false;
  const auto sizes = stored_sizes(stored->shape);
  // A shape without a PrimKind and an explicit plane cannot be shown by this tool. Turning the
  // explicit plane away here also keeps the std::get in the last plane branch below from throwing.
  if (!sizes || std::holds_alternative<doc::PlaneExplicit>(stored->plane))
    return false;
  // Copies: starting the tool may change the document.
  const doc::Primitive p = *stored;
  const doc::StepKind kind = step->kind;

  auto tool = std::make_unique<PrimitiveTool>(sizes->first);
  // Labels come from the default fields and texts from the step, so stored expressions come back
  // as they were written.
  for (std::size_t i = 0; i < tool->sizes.size() && i < sizes->second.size(); ++i)
    tool->sizes[i] = ui::ValueField(tool->sizes[i].label, sizes->second[i], doc::Unit::mm);
  for (std::size_t i = 0; i < 3; ++i)
    tool->position[i] = ui::ValueField(tool->position[i].label, p.offset[i].text, doc::Unit::mm);

  std::vector<ToolInput> slots = primitive_slots();
  // An XY plane sets nothing, because build and handles already fall back to it; a face picked
  // later can then take its place.
  if (const auto* origin = std::get_if<doc::OriginPlane>(&p.plane)) {
    // Normal -Y with x direction +X makes the in-plane y, normal × x_dir, point along +Z. The yz
    // case below gives +Z as well.
    if (*origin == doc::OriginPlane::xz)
      tool->fixed_plane = PlaneChoice{p.plane, {0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    else if (*origin == doc::OriginPlane::yz)
      tool->fixed_plane = PlaneChoice{p.plane, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  } else if (const auto* construction = std::get_if<doc::StepRef>(&p.plane)) {
    const eval::ConstructElem* elem = construction_of_step(app, construction->id);
    // The numbers below are read as origin, normal and x direction, which holds only for a
    // construction plane.
    if (!elem || elem->kind != eval::ConstructKind::plane)
      return false;
    const auto& g = elem->geom;
    tool->fixed_plane = PlaneChoice{p.plane, {g[0], g[1], g[2]}, {g[3], g[4], g[5]}, {g[6], g[7], g[8]}};
  } else {
    const auto* at = std::get_if<doc::PlaneFacePoint>(&p.plane);
    const doc::TopoRef& face = at ? at->face : std::get<doc::TopoRef>(p.plane);
    // A face that names no current face cannot be shown as a pick; the generic editor keeps it.
    const auto pick = topo_ref_to_selection(app, face);
    if (!pick)
      return false;
    slots[kPrimPlaneSlot].picks.push_back(*pick);
    // The held point carries the same pick as the slot, so options_ui and build treat it as still
    // valid.
    if (at)
      tool->click = PrimClick{*pick, at->at[0], at->at[1]};
  }
  for (const doc::BodyId& body : p.targets) {
    slots[kPrimTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  }
  tool->operation = p.operation;
  tool->click_corner = p.click_corner;
  tool->use_click = true;
  tool->editing = std::pair{step_id, kind};
  // Cleared so that an earlier click on the same face cannot overwrite the stored point when
  // options_ui runs.
  app.last_click = PickHit{};
  start_with(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
