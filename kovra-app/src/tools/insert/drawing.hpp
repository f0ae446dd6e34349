#pragma once

// The insert drawing tool: an SVG (or DXF) drawing read into an imported drawing and placed on a
// plane as a new, ordinary sketch. The command asks for the file, reads and imports it whole and
// opens the tool; the panel sets the plane (an origin plane or a picked planar face or
// construction plane), the unit (DXF only), the shift, the turn, the scale, the mirrors and, for
// DXF, the layers, and shows the counts of what will be placed. The build places the curves and
// converts them into sketch data; the tool never edits a step, the committed sketch is edited as
// any other.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"

namespace kovra::app::tools::insert {

class InsertDrawingTool final : public Tool {
public:
  std::optional<double> units; // mm per drawing unit from the file (DXF); none for SVG
  std::filesystem::path path;
  kovra::sketch::ImportedDrawing drawing;
  std::vector<bool> layers_on; // one per layer of the drawing
  ui::ValueField offset_x{"Posun X", "0 mm", doc::Unit::mm};
  ui::ValueField offset_y{"Posun Y", "0 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel Z", "0 deg", doc::Unit::deg};
  ui::ValueField scale{"Měřítko", "1", doc::Unit::none};
  std::string note;
  std::uint8_t units_choice = 0; // a row of the drawing unit table: 0 the file's unit, then mm … ft
  bool is_dxf = false;
  bool flip_h = false;
  bool flip_v = false;
  doc::OriginPlane origin = doc::OriginPlane::xy;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;

  void settle_build() override;
  ~InsertDrawingTool() override;

private:
  // The sketch data of one placement and layer choice. Kept while they stay as they were: the
  // build asks every frame, and an unchanged outcome then shares its sketch tree, so the
  // shell's comparison is a pointer test.
  struct Converted {
    kovra::sketch::DrawingPlacement placement;
    std::vector<bool> layers_on;
    std::expected<doc::SketchJson, std::string> data;
  };
  using ConvertedPtr = std::shared_ptr<const Converted>;
  // The sketch data for the placement: the kept one, one a worker has finished, or (for a small
  // drawing, or when `wait`) one made now. For a large drawing whose conversion outlasts a
  // frame the worker starts on it and the last one made stands in until it is ready, so a
  // typed value never holds the frame; none before the first is ready.
  ConvertedPtr converted(const kovra::sketch::DrawingPlacement& placement, const App& app, bool wait) const;
  // The counts of the curves the layer flags let through, kept while the flags stay.
  const kovra::sketch::DrawingCounts& counts() const;

  mutable ConvertedPtr converted_;
  mutable bool settle_ = false; // the next build waits for its conversion
  mutable std::optional<std::pair<std::vector<bool>, kovra::sketch::DrawingCounts>> counts_;
  mutable std::shared_ptr<std::atomic<bool>> job_cancel_;
  mutable std::future<ConvertedPtr> job_; // last: it is waited for before the drawing goes
};

// The placement the panel describes, or the first field's error ("Měřítko", "Posun X", "Posun Y",
// "Úhel Z" in that order). An SVG drawing is centred on its bounds and never scaled by a unit; a
// DXF drawing keeps its origin and is scaled by the chosen unit, or by the file's.
[[nodiscard]] std::expected<kovra::sketch::DrawingPlacement, std::string>
insert_drawing_placement(const InsertDrawingTool& tool, const App& app);

// The one slot "Rovina": a face, a construction or an origin element.
[[nodiscard]] std::vector<ToolInput> insert_drawing_slots();

// The file dialog (filter "SVG" or "DXF"), then `insert_drawing_start` with the chosen file.
void insert_drawing_command(App& app, bool is_dxf);
void insert_svg_command(App& app);
// The same for DXF files (filter "DXF").
void insert_dxf_command(App& app);
// Refuses the demo document, reads and imports the file and opens the tool; every failure is a
// status warning and opens nothing.
void insert_drawing_start(App& app, bool is_dxf, const std::filesystem::path& path);
// Opens the tool on an imported drawing; for SVG `units` is none and `skipped` 0.
void insert_drawing_open(App& app, bool is_dxf, const std::filesystem::path& path,
                         kovra::sketch::DxfImport imported);

} // namespace kovra::app::tools::insert
