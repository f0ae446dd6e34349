#pragma once

// The open sketch drawn over the 3D view, once per frame after the model: the adaptive grid, the
// sketch axes, every curve in the colour of its state (free, fully determined, construction,
// failed) with the halos of selected and hovered items, the texts, the points and the origin.
// Every frame draws from the session as it stands; what the view keeps between frames (glyph places,
// dimension layouts, point screen positions) is checked against it first, and only the frame's
// pixel size is written.

#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// Draws the App's open sketch with the painter of the 3D view (clipped to the view); nothing
// without an open sketch.
void draw_sketch(App& app, ImDrawList& painter);

// The entities of the constraints marked as refused and of those the last solve names as
// conflicting, with the points their curves use.
[[nodiscard]] std::vector<SkId> sketch_failed_ids(const SketchSession& session);
// The entities of the selected constraints, in selection order.
[[nodiscard]] std::vector<SkId> selected_constraint_entities(const SketchSession& session);
// The entities of the hovered constraint; empty when no constraint is hovered.
[[nodiscard]] std::vector<SkId> hovered_constraint_entities(const SketchSession& session);

// Selected, picked by the active tool, or in `list`.
[[nodiscard]] bool sketch_entity_marked(const SketchSession& session, std::span<const SkId> list, SkId id);
// Failed red over construction orange over determined near black over free blue (premultiplied
// colour in the GUI's form).
[[nodiscard]] ImU32 sketch_entity_colour(std::span<const SkId> failed, const SketchSession& session, SkId id);

// The grid spacing for a pixel size: the sketch's step (5 when it has none) doubled up to 12 pixels
// and halved down to 90, never below 0.001 by halving.
[[nodiscard]] double sketch_grid_step(double grid_step, double pixel_size);
struct SketchGridLine {
  Vec2 a, b;
  bool major = false; // every fifth index, 0 and negative ones included
  friend bool operator==(const SketchGridLine&, const SketchGridLine&) = default;
};
// Columns then rows covering the box at that spacing; none when they would be more than 600.
[[nodiscard]] std::vector<SketchGridLine> sketch_grid_lines(Vec2 min, Vec2 max, double step);

// The polyline of a curve in sketch points; none for points, deleted slots and curves whose points
// are missing.
[[nodiscard]] std::optional<std::vector<Vec2>> sketch_entity_polyline(const kovra::sketch::SketchData& data,
                                                                      SkId id);

} // namespace kovra::app::tools::sketch
