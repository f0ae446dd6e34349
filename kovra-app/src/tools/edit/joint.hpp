#pragma once

// The joint tool: a point picked on a body of the moving component and one on the component it
// joins, the kind of motion, its axis, a fixed offset and angle, optional limits and the current
// value of every degree of freedom. The document says which bodies the joint moves; the `joint`
// step's evaluation places them. The tool can animate its degrees of freedom by pushing previews
// with changing values. The motion rows are shared with the drive-joints tool.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/joints.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::edit {

// The range of one degree of freedom; a bound counts only while it is switched on.
struct LimitRow {
  ui::ValueField min;
  ui::ValueField max;
  bool min_on = false;
  bool max_on = false;
  friend bool operator==(const LimitRow&, const LimitRow&) = default;
};

// The value fields and limit rows of a joint's degrees of freedom, built for `kind` and `axis`.
struct MotionRows {
  std::vector<ui::ValueField> values;
  std::vector<LimitRow> limits;
  doc::JointMotion kind = doc::JointMotion::rigid;
  doc::JointAxis axis = doc::JointAxis::z;
  friend bool operator==(const MotionRows&, const MotionRows&) = default;
};

// Rebuilds the rows for the kind and axis just set: a row of the same unit at the same place
// keeps its text (and its limit row as it stands), the others start from their defaults.
void joint_sync_motion_rows(MotionRows& rows);
// The stored motion, axis, values and limits.
void joint_rows_load(MotionRows& rows, const doc::Joint& joint);
// The values in order, then the switched-on bounds; the first that does not resolve as "·: ·".
[[nodiscard]] std::optional<std::string> joint_rows_validate(const MotionRows& rows, const App& app);
[[nodiscard]] std::vector<std::string> joint_value_texts(const MotionRows& rows);
// An empty list when every text evaluates to exactly 0, else the texts unchanged.
[[nodiscard]] std::vector<doc::ExprText> joint_values_drop_if_zero(const MotionRows& rows, const App& app,
                                                                   std::vector<std::string> texts);
// One limit per row; empty when no bound is switched on.
[[nodiscard]] std::vector<doc::JointLimit> joint_limits_from_rows(const MotionRows& rows);
// "otočení kolem X", "posun podél Z", …
[[nodiscard]] std::string joint_dof_description(const doc::JointDof& dof);
// The value texts of the animation at t seconds ("90.000 deg", "10.000 mm"): a rotation turns once
// every 3 s, a translation swings between 0 and 20 mm, a row with both bounds on between them.
[[nodiscard]] std::vector<std::string> joint_animation_texts(const MotionRows& rows, const App& app,
                                                             double t);

inline constexpr std::size_t kJointOneSlot = 0;
inline constexpr std::size_t kJointTwoSlot = 1;
// Animated previews are at least this far apart on the input clock.
inline constexpr double kJointAnimationSpacing = 0.05;

class JointTool final : public Tool {
public:
  bool animating = false;
  double last_frame_time = 0.0;
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  std::array<ui::ValueField, 3> offset{ui::ValueField("Odsazení X", "0 mm", doc::Unit::mm),
                                       ui::ValueField("Odsazení Y", "0 mm", doc::Unit::mm),
                                       ui::ValueField("Odsazení Z", "0 mm", doc::Unit::mm)};
  ui::ValueField angle{"Úhel", "0 deg", doc::Unit::deg};
  MotionRows rows;
  bool flip = false;
  doc::JointAxis axis = doc::JointAxis::z;
  doc::JointMotion motion = doc::JointMotion::rigid;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<std::size_t> point_slots() const override;
  [[nodiscard]] std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const override;
  // The animation's step within the panel, at `now` on the input clock; `ticked` is the
  // checkbox's state after this frame's click. Pushes a preview when one is due.
  void animation_frame(App& app, std::span<const ToolInput> inputs, bool ticked, double now);
};

[[nodiscard]] std::unique_ptr<JointTool> joint_tool_new();
// The payload from the picks and fields; `animate_at` takes the values of the animation then.
[[nodiscard]] std::expected<doc::Joint, std::string> joint_build_record(const JointTool& tool, const App& app,
                                                                        std::span<const ToolInput> inputs,
                                                                        std::optional<double> animate_at);
// Hands the joint to the document as its live preview; false (dropped) outside a real document
// or while a recompute runs.
bool joint_push_preview(App& app, const std::optional<std::pair<std::uint64_t, doc::StepKind>>& editing,
                        doc::Joint joint);
// The row text of a component slot: its component's name, "kořen dokumentu" or "-".
[[nodiscard]] std::string joint_component_text(const App& app, const ToolInput* slot);

[[nodiscard]] std::vector<ToolInput> joint_slots();
void joint_command(App& app);
[[nodiscard]] bool joint_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
