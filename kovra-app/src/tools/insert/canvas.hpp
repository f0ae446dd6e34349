#pragma once

// The canvas tool: a PNG or JPEG laid on a plane of the model as a reference to trace over. The
// command reads and checks the image, stores its bytes in the document's file store and opens
// the tool; the tool places the image (plane, offsets, turn, width, opacity, mirroring) and can
// set the width from two points clicked on the drawn image and the real distance between them.
// It builds the `canvas` step; the evaluation places the rectangle, the view draws it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::insert {

// The default width of an image: its pixels at 96 per inch, to hundredths of a millimetre
// ("211.67 mm" for 800 pixels).
[[nodiscard]] std::string canvas_default_width_text(std::uint32_t pixel_width);

class CanvasTool final : public Tool {
public:
  edit::EditedStep editing;
  // The plane of an edited canvas that is not an origin plane.
  std::optional<doc::PlaneRef> kept_plane;
  std::string image; // the file-store key
  std::string file_name;
  ui::ValueField offset_x{"Posun X", "0 mm", doc::Unit::mm};
  ui::ValueField offset_y{"Posun Y", "0 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel Z", "0 deg", doc::Unit::deg};
  ui::ValueField width{"Šířka", "100 mm", doc::Unit::mm};
  ui::ValueField real_distance{"Skutečná vzdálenost", "100 mm", doc::Unit::mm};
  double opacity = 0.5;
  bool flip_h = false;
  bool flip_v = false;
  std::uint8_t origin_plane = 0; // 0 XY, 1 XZ, 2 YZ

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
  void finish(App& app, bool commit) override;

  // "Použít": the width scaled by the real over the measured distance, and the calibration ends;
  // nothing unless both fields resolve to positive lengths and the two points lie apart.
  void apply_calibration(App& app);
};

// The one slot "Rovina": a face, a construction or an origin element.
[[nodiscard]] std::vector<ToolInput> canvas_slots();

void canvas_command(App& app);
// Reads, checks and stores the image and opens the tool; warns and stores nothing on failure.
void canvas_tool_from_image_file(App& app, const std::filesystem::path& path);
// Reopens a canvas step; false in the demo document or for any other step.
[[nodiscard]] bool edit_canvas_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::insert
