#pragma once

// The measure tool: one or two picked things (faces, edges, vertices, bodies, construction and
// origin elements) measured in the command panel: their distance with its components, their
// angle, the area, length or position of each, and the material, density, mass and volume of
// picked bodies. It makes no step and changes nothing in the document; while it runs it hands the
// closest points of its two picks to the view, which draws the measure line between them.
//
// Measuring a body pick walks every triangle of its display mesh, so the geometry of each slot
// is kept with the item and the document result it came from, and the distance and angle with
// the two geometries they were found between; a frame that changes neither only formats rows.
// While a recompute runs, an unchanged pick keeps its geometry and the kept ones stay as they are.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-eval/src/lib/measure.hpp"

namespace kovra::app::tools::edit {

using eval::PickGeom;

// The measurable geometry of an item of the real document: a face (planar or not), an edge, a
// vertex of the display mesh, a whole body, a construction element, or an origin element (the
// point (0, 0, 0), an axis through it, an origin plane with its frame). None in the demo
// document, for what the document no longer has, and for sketch items.
[[nodiscard]] std::optional<PickGeom> selection_item_geometry(const App& app, const SelectionItem& item);

struct MeasureRow {
  std::string label;
  std::string value;
  friend bool operator==(const MeasureRow&, const MeasureRow&) = default;
};

// One slot's kept geometry: the item and the document result (the App's document serial and the
// document's result generation) it was computed from.
struct MeasurePick {
  SelectionItem item;
  std::uint64_t document = 0;
  std::uint64_t generation = 0;
  std::shared_ptr<const PickGeom> geometry; // none: nothing to measure
};

// The distance and angle of the two kept geometries, computed once per pair.
struct MeasurePair {
  std::shared_ptr<const PickGeom> first, second;
  eval::MeasureDistance distance;
  std::optional<double> angle;
};

// The material rows of a picked body.
struct MeasureBody {
  std::string material;
  double density = 0.0;         // g/cm3
  std::optional<double> volume; // mm3
};

// The rows for up to two slot geometries (in slot order, none for an empty slot), their distance
// and angle when both are there, and the bodies picked (with their slot number, 1-based), with
// `decimals` decimals for every number but the density.
[[nodiscard]] std::vector<MeasureRow>
measure_rows(std::span<const PickGeom* const> picks, const eval::MeasureDistance* distance,
             std::optional<double> angle, std::span<const std::pair<std::size_t, MeasureBody>> bodies,
             unsigned decimals);

// A number in fixed-point notation with exactly `decimals` decimals and a point ("-0.00" kept
// as "0.00").
[[nodiscard]] std::string measure_number(double value, unsigned decimals);

class MeasureTool final : public Tool {
public:
  // One entry per slot, in slot order.
  std::vector<MeasurePick> cache;
  unsigned decimals = 2;
  // How many slot geometries have been computed (the cache's misses), for the tests.
  std::uint64_t computations = 0;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;

  // The frame's rows: the slots' geometries from the cache or computed, the measure line
  // published with the App's frame stamp, the rows formatted.
  [[nodiscard]] std::vector<MeasureRow> frame_rows(std::span<const ToolInput> inputs, App& app);

private:
  std::optional<MeasurePair> pair_;
};

// The two slots "Výběr 1" and "Výběr 2", one pick each.
[[nodiscard]] std::vector<ToolInput> measure_slots();
// Refuses the demo document, else starts the tool; the selection fills the slots.
void measure_command(App& app);

} // namespace kovra::app::tools::edit
