#pragma once

// The hole tool: simple, counterbored or countersunk holes of one diameter drilled into a picked
// face at picked points (vertices, free sketch points, construction or origin points) or, with
// none picked, at the spot where the face was clicked, moved by a drag arrow. To a depth, up to a
// face or plane, or through everything, with a conical tip. The tool only builds the `hole` step;
// the evaluation drills. It reopens stored holes for editing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::eval {
struct CSketch;
}

namespace kovra::app::tools::model {

// Slots, in the order the command and the edit handler make them.
inline constexpr std::size_t kHoleFaceSlot = 0;
inline constexpr std::size_t kHolePointSlot = 1;
inline constexpr std::size_t kHoleTargetSlot = 2;
inline constexpr std::size_t kHoleObjectSlot = 3;

// Where the hole goes when no point is picked: on that face, at that point (model mm).
struct HolePlacement {
  SelectionItem face;
  std::array<double, 3> point{};
  friend bool operator==(const HolePlacement&, const HolePlacement&) = default;
};

class HoleTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::Hole>> editing;
  ui::ValueField diameter{"Průměr", "5 mm", doc::Unit::mm};
  ui::ValueField depth{"Hloubka", "10 mm", doc::Unit::mm};
  ui::ValueField cbore_diameter{"Průměr zahloubení", "9 mm", doc::Unit::mm};
  ui::ValueField cbore_depth{"Hloubka zahloubení", "3 mm", doc::Unit::mm};
  ui::ValueField csink_diameter{"Průměr zahloubení", "10 mm", doc::Unit::mm};
  ui::ValueField csink_angle{"Úhel zahloubení", "90 deg", doc::Unit::deg};
  ui::ValueField tip_angle{"Úhel špičky", "118 deg", doc::Unit::deg};
  // Follows the picked face from build to build (the first build that needs it sets it).
  mutable std::optional<HolePlacement> placed;
  bool keep_stored_points = true;
  ui::HoleKindChoice kind = ui::HoleKindChoice::simple;
  ui::ExtentChoice extent = ui::ExtentChoice::distance;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void drag_point(std::size_t handle, const std::array<float, 3>& point) override;
  [[nodiscard]] HandleInfo handle_info(std::size_t handle) const override;
};

[[nodiscard]] std::unique_ptr<HoleTool> new_hole_tool_state();
// The four slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> new_hole_input_slots();

// The default hole position: the placed point while the same face stays picked, else the spot the
// face was last clicked at (2 decimals), else the face reference's hint point. None while points
// are picked or stored explicit points are kept. May update the tool's `placed`.
[[nodiscard]] std::optional<std::array<double, 3>> default_hole_point(const HoleTool& tool, const App& app,
                                                                      std::span<const ToolInput> inputs);

// The points of the evaluated sketch that stand apart from its lines and curves, as hole centres.
[[nodiscard]] std::vector<doc::PointRef> sketch_free_points(const eval::CSketch& sketch,
                                                            std::uint64_t sketch_id);

// Whether every text is a plain decimal number, optionally followed by "mm".
[[nodiscard]] bool plain_number_texts(std::span<const std::string> texts);

void drill_hole_command(App& app);
[[nodiscard]] bool edit_hole_step(App& app, std::uint64_t step);
// Swaps the running session's tool for a fresh hole tool of Ø4 × 8, keeping the slots and the
// active slot; the old tool ends without its finish. Nothing without a session.
void prefilled_hole_tool(App& app);

} // namespace kovra::app::tools::model
