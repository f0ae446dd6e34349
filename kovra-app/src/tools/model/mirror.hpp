#pragma once

// The mirror tool: bodies, features or faces mirrored in a plane (a picked planar face or
// construction plane, or an origin plane chosen in the list). The objects resolve exactly as the
// pattern tool's do; the tool only fills the `mirror` step and the evaluation makes the images.
// The mesh command starts it with the YZ plane and keeps the objects to bodies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

inline constexpr std::size_t kMirrorObjectSlot = 0;
inline constexpr std::size_t kMirrorPlaneSlot = 1;

class MirrorTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  bool join = false;
  bool mesh = false;
  ui::ObjectTypeChoice object = ui::ObjectTypeChoice::bodies;
  std::uint8_t plane = 0; // the plane choice: 0 picked, 1 XY, 2 XZ, 3 YZ

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The two slots of the tool, empty; the objects slot takes bodies.
[[nodiscard]] std::vector<ToolInput> mirror_slots();

void mirror_command(App& app);
void stl_mirror_command(App& app);
[[nodiscard]] bool mirror_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
