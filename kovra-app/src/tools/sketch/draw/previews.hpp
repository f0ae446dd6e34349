#pragma once

// What the next click of the active tool will do, drawn last over the sketch: the rubber-band
// shape through the cursor, the points clicked so far, the snap marker with the chips of the
// constraints the click will add, the dimension the dimension tool would place, and the box of a
// box selection. Nothing here changes any state.

#include <optional>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// The preview polylines of the active tool with the cursor at `c` (sketch point).
[[nodiscard]] std::vector<std::vector<Vec2>> sketch_tool_preview(const SketchSession& session, Vec2 c);

// The glyph ids of the chips beside the cursor for a hovered snap: its snap's constraint, then the
// axis the point keeps to.
[[nodiscard]] std::vector<std::string_view> sketch_snap_chips(const SketchSnap& snap);

// Dimension preview, shape preview, clicked points, snap marker and chips, box selection; the
// pointer position (screen) is the GUI's, none when it has none.
void draw_tool_feedback(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                        double pixel_size, std::optional<ScreenPos> pointer);

} // namespace kovra::app::tools::sketch
