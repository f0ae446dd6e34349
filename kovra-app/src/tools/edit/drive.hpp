#pragma once

// The drive-joints tool: one of the document's movable joints chosen and new values typed for
// its degrees of freedom; only the values stored in that joint step are replaced. It takes no
// picks and makes no step of its own. Values beyond the stored limits are not refused here: the
// joint's evaluation clamps them and its step warns.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/joint.hpp"

namespace kovra::app::tools::edit {

struct JointEntry {
  std::string name;
  std::uint64_t step = 0;
  doc::Joint joint;
};

class DriveJointsTool final : public Tool {
public:
  std::vector<JointEntry> joints;
  MotionRows rows;
  std::size_t selected = 0;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const override;
  // The rows of entry i with its stored values and limits.
  void choose(std::size_t i);
};

// The movable joints of the document in recipe order, each still in the working recipe.
[[nodiscard]] std::vector<JointEntry> drive_joint_entries(const App& app);
// The descriptions of the joint's degrees of freedom joined by ", ".
[[nodiscard]] std::string drive_motion_text(const doc::Joint& joint);
// Starts the tool with the joint of `step` chosen when `preselect` and it is listed, else the
// first movable joint; warns and starts nothing when there is none.
void start_drive_joints_tool(App& app, bool preselect, std::uint64_t step);

} // namespace kovra::app::tools::edit
