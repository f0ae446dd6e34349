// The drive-joints tool: the movable joints listed once at the start, the chosen joint's value
// rows, and a build that replaces only the joint's values.

#include "kovra-app/src/tools/edit/drive.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/joints.hpp"

namespace kovra::app::tools::edit {

namespace {

// Lets the user pick one movable joint and type new values for it. The joints are copied into the
// tool when it starts, and choosing one loads its value rows; the build puts the typed values into
// a copy of that joint and replaces the joint's step. The tool is started without slots, so the
// build ignores its inputs and works from the list, the selected index and the rows alone.
constexpr std::string_view kDriveTitle = "Pohnout kloubem";
constexpr std::string_view kNoJoint =
    "Pohnout kloubem: v dokumentu není žádný pohyblivý kloub (pevný kloub se nehýbe)";
constexpr float kDriveComboWidth = 150.0f;

} // namespace

std::string DriveJointsTool::title() const {
  return std::string(kDriveTitle);
}

ToolId DriveJointsTool::id() const {
  return ToolId{"drive_joints", 45};
}

void DriveJointsTool::choose(std::size_t i) {
  selected = i;
  // The rows are cleared before the index is tested, so an index outside the list leaves no rows
  // of the previous joint behind.
  rows = MotionRows{};
  if (i >= joints.size())
    return;
  joint_rows_load(rows, joints[i].joint);
}

void DriveJointsTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  if (joints.empty())
    return;
  ui::grid_row_begin(fonts, "Kloub");
  std::size_t chosen = selected;
  ImGui::SetNextItemWidth(kDriveComboWidth);
  if (ImGui::BeginCombo("##drive_joint", joints[selected].name.c_str())) {
    std::vector<std::string> names;
    for (const JointEntry& entry : joints)
      names.push_back(entry.name);
    ui::joint_choice_items(chosen, names);
    ImGui::EndCombo();
  }
  // Choosing reloads the rows from the stored joint and drops what was typed, so it must run only
  // on a real change and not on each frame.
  if (chosen != selected && chosen < joints.size())
    choose(chosen);
  for (ui::ValueField& field : rows.values)
    ui::value_row(field, fonts, app);
  ui::grid_row_begin(fonts, "Pohyb");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(drive_motion_text(joints[selected].joint).c_str());
}

ToolOutcome DriveJointsTool::build(std::span<const ToolInput>, const App& app) const {
  if (selected >= joints.size())
    return ToolNothing{};
  const JointEntry& entry = joints[selected];
  // Validation comes before the rows are turned into values, so an unusable text ends as a message
  // and not as a changed joint.
  if (auto error = joint_rows_validate(rows, app))
    return ToolError{std::move(*error)};
  doc::Joint joint = entry.joint;
  joint.values = joint_values_drop_if_zero(rows, app, joint_value_texts(rows));
  // Typed values that come out equal to the stored ones leave the recipe untouched.
  if (joint == entry.joint)
    return ToolNothing{};
  return ToolReplace{entry.step, doc::StepKind{std::move(joint)}};
}

// Gives the joint as it was listed at the start; the typed rows do not enter it.
std::optional<std::pair<std::uint64_t, doc::StepKind>> DriveJointsTool::preview_step() const {
  if (selected >= joints.size())
    return std::nullopt;
  return std::pair{joints[selected].step, doc::StepKind{joints[selected].joint}};
}

std::vector<JointEntry> drive_joint_entries(const App& app) {
  std::vector<JointEntry> out;
  const doc::Document* d = app.real_document();
  if (!d)
    return out;
  for (auto& [id, joint] : doc::doc_joint_steps(*d)) {
    // A rigid joint has nothing to drive. A document holding only rigid joints thus yields an
    // empty list, and the start function warns.
    if (joint.motion == doc::JointMotion::rigid)
      continue;
    const doc::Step* step = real_step_by_id(app, id);
    if (!step)
      continue;
    out.push_back(JointEntry{step->name, id, std::move(joint)});
  }
  return out;
}

std::string drive_motion_text(const doc::Joint& joint) {
  std::string out;
  for (const doc::JointDof& dof : doc::joint_dofs(joint)) {
    if (!out.empty())
      out += ", ";
    out += joint_dof_description(dof);
  }
  return out;
}

void start_drive_joints_tool(App& app, bool preselect, std::uint64_t step) {
  std::vector<JointEntry> joints = drive_joint_entries(app);
  if (joints.empty()) {
    doc_status_warn_str(app, kNoJoint);
    return;
  }
  auto tool = std::make_unique<DriveJointsTool>();
  // The first joint stays chosen when the wanted step is not in the list, for example because its
  // joint is rigid.
  std::size_t selected = 0;
  if (preselect)
    for (std::size_t i = 0; i < joints.size(); ++i)
      if (joints[i].step == step)
        selected = i;
  // The list must be in the tool before choose runs, since choose reads the joint's values from
  // it.
  tool->joints = std::move(joints);
  tool->choose(selected);
  start_tool(app, std::move(tool), {});
}

} // namespace kovra::app::tools::edit
