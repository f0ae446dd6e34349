#pragma once

// The sweep tool: a profile (sketch regions, a whole sketch or a planar face) moved along a path
// of sketch curves or model edges, on its own (twisted and tapered) or steered by a guide curve
// or a guide surface, and combined with target bodies. The tool only builds the `sweep` step;
// the evaluation makes the solid and checks the distance's range. It reopens stored sweeps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the command and the edit handler make them.
inline constexpr std::size_t kSweepProfileSlot = 0;
inline constexpr std::size_t kSweepPathSlot = 1;
inline constexpr std::size_t kSweepGuideSlot = 2;
inline constexpr std::size_t kSweepGuideSurfaceSlot = 3;
inline constexpr std::size_t kSweepTargetSlot = 4;

class SweepTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::Sweep>> editing;
  ui::ValueField distance{"Vzdálenost", "1", doc::Unit::none};
  ui::ValueField twist{"Úhel zkroucení", "0 deg", doc::Unit::deg};
  ui::ValueField taper{"Úhel zúžení", "0 deg", doc::Unit::deg};
  doc::SweepScaling scaling = doc::SweepScaling::none;
  doc::SweepOrientation orientation = doc::SweepOrientation::perpendicular;
  doc::Operation operation = doc::Operation::new_body;
  ui::SweepTypeChoice type = ui::SweepTypeChoice::one_path;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The five slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> sweep_slots();

void sweep_command(App& app);
[[nodiscard]] bool sweep_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
