#pragma once

// The thread tool: an ISO metric thread on a cylindrical face, outside on a shaft or inside a
// hole, cosmetic or modelled, over the face's full length or a length from an offset, from either
// end, right- or left-handed. Size and pitch are chosen from the metric table rows that fit the
// face; 0 leaves them to the evaluation (the size nearest the face, the coarse pitch). The tool
// only builds the `thread` step. Beside it, the cosmetic thread lines: the helix drawn on the face
// of every thread that is not modelled.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/thread_lines.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::eval {
struct ThreadInfo;
}

namespace kovra::app::tools::model {

inline constexpr std::size_t kThreadFaceSlot = 0;

class ThreadTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::Thread>> editing;
  ui::ValueField offset{"Posun", "0 mm", doc::Unit::mm};
  ui::ValueField length{"Délka", "10 mm", doc::Unit::mm};
  std::string thread_class; // as typed: 6g, 6H; empty for the default of the side
  double size = 0.0;        // nominal diameter; 0: the size of the face
  double pitch = 0.0;       // 0: the coarse pitch of the size
  bool modeled = false;
  bool full_length = true;
  bool left_hand = false;
  bool flip = false; // from the other end of the face; only without full length

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The single empty slot.
[[nodiscard]] std::vector<ToolInput> thread_input_slots();

// The cylinder the picked face lies on: (diameter, whether the face bounds a hole). None in the
// demo document, for a pick that is not a face of an exact solid of this thread, or a face that
// is not cylindrical.
[[nodiscard]] std::optional<std::pair<double, bool>> face_cylinder_info(const App& app,
                                                                        const ToolInput& slot);

// The closed text of the size drop-down: "M8", "Podle plochy (M8)" or "Podle plochy".
[[nodiscard]] std::string thread_size_closed_text(double size, std::optional<std::pair<double, bool>> face);

// origin + axis·position + radius·(v·cos angle + u·sin angle).
[[nodiscard]] std::array<double, 3> thread_helix_point(const std::array<double, 3>& origin,
                                                       const std::array<double, 3>& axis, double position,
                                                       double radius, double angle,
                                                       const std::array<double, 3>& v,
                                                       const std::array<double, 3>& u);
void thread_command(App& app);
[[nodiscard]] bool edit_thread_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
