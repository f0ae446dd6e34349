#pragma once

// The coil tool: a small circle, square or triangle swept helically, or as a flat spiral, about
// the normal of a plane through a centre on it. The tool collects the plane, the helix, the
// section and the operation and checks that every shown field resolves; the helix itself and
// the range of every value are the evaluation's. It reopens stored coils for editing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

inline constexpr std::size_t kCoilPlaneSlot = 0;
inline constexpr std::size_t kCoilTargetSlot = 1;

class CoilTool final : public Tool {
public:
  // A stored plane no pick can show (explicit, or a point on a face); a pick in the plane slot
  // wins over it.
  std::optional<doc::PlaneRef> kept_plane;
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::ValueField center_x{"Střed X", "0 mm", doc::Unit::mm};
  ui::ValueField center_y{"Střed Y", "0 mm", doc::Unit::mm};
  ui::ValueField diameter{"Průměr", "20 mm", doc::Unit::mm};
  ui::ValueField revolutions{"Otáčky", "5", doc::Unit::none};
  ui::ValueField height{"Výška", "30 mm", doc::Unit::mm};
  ui::ValueField pitch{"Stoupání", "6 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel", "0 deg", doc::Unit::deg};
  ui::ValueField size{"Velikost průřezu", "2 mm", doc::Unit::mm};
  bool clockwise = false;
  doc::OriginPlane plane_choice = doc::OriginPlane::xy;
  doc::CoilPosition position = doc::CoilPosition::center;
  doc::CoilKind kind = doc::CoilKind::revolutions_height;
  doc::CoilSection section = doc::CoilSection::circle;
  doc::Operation operation = doc::Operation::new_body;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] std::vector<ToolInput> coil_slots();

void coil_command(App& app);
[[nodiscard]] bool edit_coil_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
