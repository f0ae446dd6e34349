// The joint tool: its motion rows (kept across kind and axis changes where the unit fits), the
// payload from picks and fields, the animated preview, the panel, the command and the editor.

#include "kovra-app/src/tools/edit/joint.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/tools/edit/align.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app::tools::edit {

namespace {

// Builds a joint between two picked points and can show it moving before it is committed. The
// panel edits the motion kind and axis, and the motion rows follow them through
// joint_sync_motion_rows. joint_build_record turns picks and fields into one doc::Joint for both
// the final build and the animated preview, so both meet the same checks; an animation time
// changes only the joint's values. joint_push_preview puts the preview into the document, while
// build just returns an outcome. Editing loads a stored joint into a fresh tool and keeps its
// payload, against which build compares.
constexpr std::string_view kJointLabel = "Kloub";
constexpr std::string_view kDemoRefusal = "Kloub: jen ve skutečném dokumentu";
constexpr double kAnimationPeriod = 3.0;
constexpr double kAnimationStroke = 20.0; // mm

// A field keeps no kind of its own, so its unit tells: degrees mean rotation, and anything else
// counts as a shift.
bool is_rotation(const ui::ValueField& field) {
  return field.unit == doc::Unit::deg;
}

// The row label of degree of freedom i of a motion kind.
std::string_view dof_label(doc::JointMotion kind, std::size_t i) {
  using doc::JointMotion;
  // The index follows the order of doc::joint_kind_dofs, so the two must change together. Kinds
  // not listed share the rotation label.
  switch (kind) {
  case JointMotion::slider:
    return "Posun";
  case JointMotion::cylindrical:
    return i == 0 ? "Otočení" : "Posun";
  case JointMotion::planar:
    return i == 0 ? "Otočení" : (i == 1 ? "Posun 1" : "Posun 2");
  case JointMotion::ball:
    return i == 0 ? "Náklon" : (i == 1 ? "Stočení" : "Otočení");
  default:
    return "Otočení";
  }
}

ui::ValueField dof_field(std::string label, const doc::JointDof& dof) {
  const bool rotation = dof.kind == doc::DofKind::rotation;
  return ui::ValueField(std::move(label), rotation ? "0 deg" : "0 mm",
                        rotation ? doc::Unit::deg : doc::Unit::mm);
}

std::string format_animation_value(double value, bool rotation) {
  return fmt::format("{:.3f} {}", value, rotation ? "deg" : "mm");
}

// The point of component n from the slot's first pick.
struct JointEnd {
  AlignGeometry geometry;
  // Empty for a body that belongs to no component; the panel then shows the document root.
  std::optional<doc::CompId> comp;
};

std::expected<JointEnd, std::string> joint_end(const App& app, std::span<const ToolInput> inputs,
                                               std::size_t slot) {
  const std::size_t n = slot + 1;
  if (slot >= inputs.size() || inputs[slot].picks.empty())
    return std::unexpected(fmt::format("Vyberte bod na komponentě {} (plocha, hrana, vrchol)", n));
  const SelectionItem& item = inputs[slot].picks.front();
  auto geometry = align_geometry_from_item(app, item);
  if (!geometry)
    return std::unexpected(fmt::format("Bod komponenty {}: vyberte plochu, hranu nebo vrchol", n));
  // The slots accept construction picks too, but the component is looked up by the body id in the
  // pick, so only picks on a body may pass.
  if (item.kind != kSelectionFace && item.kind != kSelectionEdge && item.kind != kSelectionVertex &&
      item.kind != kSelectionBody)
    return std::unexpected(fmt::format("Bod komponenty {} musí ležet na tělese", n));
  const doc::Document* d = app.real_document();
  if (!d)
    return std::unexpected(std::string(kDemoRefusal));
  return JointEnd{std::move(*geometry), doc::doc_find_body_comp(*d, unpack_body_id(item.id))};
}

void limit_rows_ui(LimitRow& row, std::size_t i, const platform::Fonts* fonts, const App& app) {
  // ImGui derives widget ids from labels, and each row repeats "Min." and "Max.", so the row index
  // keeps them apart.
  ImGui::PushID(static_cast<int>(i));
  ui::grid_row_begin(fonts, "Limity");
  ui::checkbox("Min.", &row.min_on);
  ImGui::SameLine();
  ui::checkbox("Max.", &row.max_on);
  ImGui::PopID();
  if (row.min_on)
    ui::value_row(row.min, fonts, app);
  if (row.max_on)
    ui::value_row(row.max, fonts, app);
}

} // namespace

// Rebuilds the rows for the current kind and axis, keeping by position what the user typed where
// the unit still fits. From planar to cylindrical the angle and the first shift survive; from
// planar to slider row 0 turns from degrees to millimetres and starts again at "0 mm".
void joint_sync_motion_rows(MotionRows& rows) {
  std::vector<ui::ValueField> old_values = std::exchange(rows.values, {});
  std::vector<LimitRow> old_limits = std::exchange(rows.limits, {});
  const std::vector<doc::JointDof> dofs = doc::joint_kind_dofs(rows.kind, rows.axis);
  for (std::size_t i = 0; i < dofs.size(); ++i) {
    const std::string label(dof_label(rows.kind, i));
    ui::ValueField value = dof_field(label, dofs[i]);
    if (i < old_values.size() && is_rotation(old_values[i]) == is_rotation(value))
      value.text = old_values[i].text;
    // A limit row is taken over whole, ticks included; the unit of its minimum stands for both
    // ends.
    if (i < old_limits.size() && is_rotation(old_limits[i].min) == is_rotation(value)) {
      rows.limits.push_back(std::move(old_limits[i]));
    } else {
      LimitRow limit;
      limit.min = dof_field(label + " min.", dofs[i]);
      limit.max = dof_field(label + " max.", dofs[i]);
      rows.limits.push_back(std::move(limit));
    }
    rows.values.push_back(std::move(value));
  }
}

// The sync first builds rows of the right shape, then the stored texts are written over them.
// Stored values may be missing, as an all-zero joint is saved without any; those rows keep what
// the sync left. Ticks are set but not cleared, so the rows passed in should be fresh.
void joint_rows_load(MotionRows& rows, const doc::Joint& joint) {
  rows.kind = joint.motion;
  rows.axis = joint.axis;
  joint_sync_motion_rows(rows);
  for (std::size_t i = 0; i < rows.values.size() && i < joint.values.size(); ++i)
    rows.values[i].text = joint.values[i].text;
  for (std::size_t i = 0; i < rows.limits.size(); ++i) {
    const auto [min, max] = doc::joint_dof_limits(joint, i);
    LimitRow& row = rows.limits[i];
    if (min) {
      row.min_on = true;
      row.min.text = min->text;
    }
    if (max) {
      row.max_on = true;
      row.max.text = max->text;
    }
  }
}

// A limit is checked only while ticked, so unusable text in an unticked field does not block the
// joint.
std::optional<std::string> joint_rows_validate(const MotionRows& rows, const App& app) {
  for (const ui::ValueField& field : rows.values)
    if (auto error = model::value_field_error_text(app, field))
      return error;
  for (const LimitRow& row : rows.limits) {
    if (row.min_on)
      if (auto error = model::value_field_error_text(app, row.min))
        return error;
    if (row.max_on)
      if (auto error = model::value_field_error_text(app, row.max))
        return error;
  }
  return std::nullopt;
}

std::vector<std::string> joint_value_texts(const MotionRows& rows) {
  std::vector<std::string> out;
  for (const ui::ValueField& field : rows.values)
    out.push_back(ui::value_field_display_text(field));
  return out;
}

// An all-zero list is stored as no list. Loading such a joint into fresh rows shows zeros, and
// building it gives the empty list again, so an untouched joint can still equal its stored step.
std::vector<doc::ExprText> joint_values_drop_if_zero(const MotionRows& rows, const App& app,
                                                     std::vector<std::string> texts) {
  bool all_zero = true;
  for (std::size_t i = 0; i < texts.size() && all_zero; ++i) {
    const doc::Unit unit = i < rows.values.size() ? rows.values[i].unit : doc::Unit::mm;
    // Compared as a number, so "0 mm" and "0.000 deg" both count as zero; a text that does not
    // parse ends the search and keeps the whole list.
    const auto value = parse_number_field(app, texts[i], unit);
    all_zero = value && *value == 0.0;
  }
  std::vector<doc::ExprText> out;
  if (all_zero)
    return out;
  for (std::string& text : texts)
    out.emplace_back(std::move(text));
  return out;
}

// Rows without a tick get an empty entry, so that entry i stays with degree of freedom i: with
// only the second of two rows ticked, the first entry is empty. With no tick at all the list
// itself is empty.
std::vector<doc::JointLimit> joint_limits_from_rows(const MotionRows& rows) {
  std::vector<doc::JointLimit> out;
  bool any = false;
  for (const LimitRow& row : rows.limits) {
    doc::JointLimit limit;
    if (row.min_on)
      limit.min = doc::ExprText{ui::value_field_display_text(row.min)};
    if (row.max_on)
      limit.max = doc::ExprText{ui::value_field_display_text(row.max)};
    any = any || row.min_on || row.max_on;
    out.push_back(std::move(limit));
  }
  if (!any)
    out.clear();
  return out;
}

std::string joint_dof_description(const doc::JointDof& dof) {
  static constexpr std::array<std::string_view, 3> kAxes{"X", "Y", "Z"};
  // The axis indexes the three names, so its value must be 0 to 2; a rotation with 2 reads
  // "otočení kolem Z".
  return fmt::format("{}{}", dof.kind == doc::DofKind::rotation ? "otočení kolem " : "posun podél ",
                     kAxes[static_cast<std::size_t>(dof.axis)]);
}

// The phase runs from 0 to 1 in each period, and s rises from 0 to 1 and falls back along a
// cosine, slowing down at both ends. At t = 3.75 the phase is 0.25 and s is 0.5.
std::vector<std::string> joint_animation_texts(const MotionRows& rows, const App& app, double t) {
  const double phase = t / kAnimationPeriod - std::trunc(t / kAnimationPeriod);
  const double s = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.values.size(); ++i) {
    const bool rotation = is_rotation(rows.values[i]);
    std::optional<double> value;
    // Both limits must be ticked and resolve, or the row falls back to the default motion below.
    // Limits of -30 and 90 deg give 30.000 deg at s = 0.5.
    if (i < rows.limits.size() && rows.limits[i].min_on && rows.limits[i].max_on) {
      const auto lo = ui::resolve_value_field(rows.limits[i].min, app);
      const auto hi = ui::resolve_value_field(rows.limits[i].max, app);
      if (lo && hi)
        value = *lo + (*hi - *lo) * s;
    }
    // A rotation follows the phase and keeps turning one way, since 360 and 0 degrees are the same
    // position; a shift follows s, as a jump back from 20 mm would be visible. At phase 0.25 this
    // gives 90 deg or 10 mm.
    if (!value)
      value = rotation ? 360.0 * phase : kAnimationStroke * s;
    out.push_back(format_animation_value(*value, rotation));
  }
  return out;
}

// The tool -------------------------------------------------------------------------------------

std::string JointTool::title() const {
  return editing ? "Upravit kloub" : std::string(kJointLabel);
}

ToolId JointTool::id() const {
  return ToolId{"joint", 45};
}

std::vector<std::size_t> JointTool::point_slots() const {
  return {kJointOneSlot, kJointTwoSlot};
}

std::optional<std::pair<std::uint64_t, doc::StepKind>> JointTool::preview_step() const {
  return editing;
}

std::string joint_component_text(const App& app, const ToolInput* slot) {
  const doc::Document* d = app.real_document();
  if (!d || !slot || slot->picks.empty())
    return "-";
  const SelectionItem& item = slot->picks.front();
  if (item.kind != kSelectionFace && item.kind != kSelectionEdge && item.kind != kSelectionVertex &&
      item.kind != kSelectionBody)
    return "-";
  // A body found in no component is reported as the document root, whereas the dash above stands
  // for no usable pick.
  const auto comp = doc::doc_find_body_comp(*d, unpack_body_id(item.id));
  if (!comp)
    return "kořen dokumentu";
  const auto component = doc::doc_find_component(*d, *comp);
  return component ? component->name : std::string("-");
}

void JointTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  for (std::size_t i = 0; i < panel.inputs.size() && i < 2; ++i) {
    ui::grid_row_begin(fonts, i == 0 ? "Komponenta 1" : "Komponenta 2");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(joint_component_text(app, &panel.inputs[i]).c_str());
  }
  ui::option_combo<doc::JointMotion>(fonts, "joint_motion", "Typ pohybu", motion,
                                     std::span(ui::kJointMotionRows));
  ui::joint_axis_combo(fonts, motion, axis);
  // rows.kind and rows.axis remember what the rows were built for. The comparison sits after both
  // combos and before the rows are drawn, so rows of the old kind are not shown for the new one.
  if (motion != rows.kind || axis != rows.axis) {
    rows.kind = motion;
    rows.axis = axis;
    joint_sync_motion_rows(rows);
  }
  for (ui::ValueField& field : offset)
    ui::value_row(field, fonts, app);
  ui::value_row(angle, fonts, app);
  model::checkbox_row(fonts, "Otočit", flip);
  for (ui::ValueField& field : rows.values)
    ui::value_row(field, fonts, app);
  for (std::size_t i = 0; i < rows.limits.size(); ++i)
    limit_rows_ui(rows.limits[i], i, fonts, app);
  // A rigid joint has no motion to animate, so the check box is left out, and the flag is dropped
  // so that the animation does not resume when another kind is chosen.
  if (motion == doc::JointMotion::rigid) {
    animating = false;
    return;
  }
  // A copy, because animation_frame needs the old state beside the new one to notice the moment
  // the box is cleared.
  bool ticked = animating;
  model::checkbox_row(fonts, "Animovat", ticked);
  const double now = app.repaint ? app.repaint->now() : 0.0;
  animation_frame(app, panel.inputs, ticked, now);
}

// Called with the state of the check box whenever the panel draws it. While ticked, a preview goes
// out at once and then no sooner than kJointAnimationSpacing after the last; a record that cannot
// be built is skipped and tried again after the same interval.
void JointTool::animation_frame(App& app, std::span<const ToolInput> inputs, bool ticked, double now) {
  if (!ticked) {
    if (animating) {
      animating = false;
      // The stored values back into view.
      if (auto joint = joint_build_record(*this, app, inputs, std::nullopt))
        joint_push_preview(app, editing, std::move(*joint));
    }
    return;
  }
  if (!animating || now - last_frame_time >= kJointAnimationSpacing) {
    animating = true;
    last_frame_time = now;
    if (auto joint = joint_build_record(*this, app, inputs, now))
      joint_push_preview(app, editing, std::move(*joint));
  }
  // Asked for on ticked frames that push nothing as well, or the motion could stop until the next
  // user input.
  if (app.repaint)
    app.repaint->request_repaint();
}

ToolOutcome JointTool::build(std::span<const ToolInput> inputs, const App& app) const {
  auto joint = joint_build_record(*this, app, inputs, std::nullopt);
  if (!joint)
    return ToolError{std::move(joint.error())};
  doc::StepKind kind{std::move(*joint)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kJointLabel)};
  // An edit that changes nothing leaves the stored step alone instead of replacing it with an
  // equal one.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::unique_ptr<JointTool> joint_tool_new() {
  return std::make_unique<JointTool>();
}

// Returns the first problem found, in the order picks, bodies of the components, placement fields,
// motion rows. It only reads the app, so it can run for each preview frame.
std::expected<doc::Joint, std::string> joint_build_record(const JointTool& tool, const App& app,
                                                          std::span<const ToolInput> inputs,
                                                          std::optional<double> animate_at) {
  auto one = joint_end(app, inputs, kJointOneSlot);
  if (!one)
    return std::unexpected(std::move(one.error()));
  auto two = joint_end(app, inputs, kJointTwoSlot);
  if (!two)
    return std::unexpected(std::move(two.error()));
  const doc::Document* d = app.real_document();
  if (!d)
    return std::unexpected(std::string(kDemoRefusal));
  const std::optional<doc::StepId> edited =
      tool.editing ? std::optional<doc::StepId>(tool.editing->first) : std::nullopt;
  auto bodies = doc::doc_joint_bodies(*d, edited, one->comp, two->comp);
  if (!bodies)
    return std::unexpected(doc::doc_step_label(bodies.error()));
  for (const ui::ValueField& field : tool.offset)
    if (auto error = model::value_field_error_text(app, field))
      return std::unexpected(std::move(*error));
  if (auto error = model::value_field_error_text(app, tool.angle))
    return std::unexpected(std::move(*error));
  if (auto error = joint_rows_validate(tool.rows, app))
    return std::unexpected(std::move(*error));

  doc::Joint joint;
  joint.one = std::move(one->geometry);
  joint.two = std::move(two->geometry);
  joint.one_comp = one->comp;
  joint.two_comp = two->comp;
  joint.bodies = std::move(*bodies);
  joint.motion = tool.motion;
  joint.axis = tool.axis;
  for (std::size_t i = 0; i < 3; ++i)
    joint.offset[i] = doc::ExprText{ui::value_field_display_text(tool.offset[i])};
  joint.angle = doc::ExprText{ui::value_field_display_text(tool.angle)};
  joint.flip = tool.flip;
  std::vector<std::string> texts =
      animate_at ? joint_animation_texts(tool.rows, app, *animate_at) : joint_value_texts(tool.rows);
  joint.values = joint_values_drop_if_zero(tool.rows, app, std::move(texts));
  joint.limits = joint_limits_from_rows(tool.rows);
  // Comes after the picks have filled both ends and before build compares the record; each end is
  // paired with the same end of the stored joint.
  if (tool.editing)
    if (const auto* stored = std::get_if<doc::Joint>(&tool.editing->second)) {
      align_geometry_keep_stored(joint.one, stored->one);
      align_geometry_keep_stored(joint.two, stored->two);
    }
  return joint;
}

// Returns false and changes nothing while a recompute runs, so an animation frame that falls in
// that time is dropped, not queued.
bool joint_push_preview(App& app, const std::optional<std::pair<std::uint64_t, doc::StepKind>>& editing,
                        doc::Joint joint) {
  doc::Document* d = app.real_document();
  if (!d || app.recompute_running())
    return false;
  doc::StepKind kind{std::move(joint)};
  if (editing)
    doc::doc_set_preview(*d, doc::PreviewReplace{editing->first, std::move(kind)});
  else {
    // The name is made from kind, so it must be taken before kind is moved away.
    std::string name = new_step_name(app, kJointLabel, kind);
    doc::doc_set_preview(*d, doc::PreviewNew{std::move(kind), std::move(name)});
  }
  // Read before the refresh, so the view is fitted only when this preview brings bodies into an
  // empty scene, not on every animation frame.
  const bool had_bodies = !app.caches.bodies->empty();
  refresh_doc_caches(app);
  if (!had_bodies && !app.caches.bodies->empty())
    app.view.fit_request = true;
  return true;
}

// The order matters, as joint_end and the editor reach the slots by kJointOneSlot and
// kJointTwoSlot. Each slot takes a single pick.
std::vector<ToolInput> joint_slots() {
  std::vector<ToolInput> slots;
  for (const char* label : {"Komponenta 1 (bod)", "Komponenta 2 (bod)"})
    slots.push_back(tool_input(
        label, {PickClass::Face, PickClass::Edge, PickClass::Vertex, PickClass::Construction}, false));
  return slots;
}

void joint_command(App& app) {
  if (!app.real_document()) {
    doc_status_warn_str(app, kDemoRefusal);
    return;
  }
  start_tool(app, joint_tool_new(), joint_slots());
}

bool joint_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Step* step = real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::Joint>(&step->kind) : nullptr;
  if (!stored)
    return false;
  const doc::Joint joint = *stored;
  auto one = align_geometry_to_items(app, joint.one);
  auto two = align_geometry_to_items(app, joint.two);
  // Both ends must turn back into picks; otherwise the caller gets false and no tool is opened.
  if (!one || !two)
    return false;
  std::vector<ToolInput> slots = joint_slots();
  slots[kJointOneSlot].picks = std::move(*one);
  slots[kJointTwoSlot].picks = std::move(*two);
  auto tool = joint_tool_new();
  tool->axis = joint.axis;
  tool->motion = joint.motion;
  for (std::size_t i = 0; i < 3; ++i)
    tool->offset[i].text = joint.offset[i].text;
  tool->angle.text = joint.angle.text;
  tool->flip = joint.flip;
  // Uses the same kind and axis as were set on the tool above, so the first panel frame finds no
  // change and does not rebuild the rows.
  joint_rows_load(tool->rows, joint);
  tool->editing = std::pair{step_id, doc::StepKind{joint}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
