#pragma once

// The drawing tools: the clicked points of a tool become its shape in one edit of the sketch,
// made by the sketch model's builders, with the constraints that keep each snapped click on what
// it snapped to, construction geometry in construction mode, and the typed sizes as its
// dimensions; one undo removes it all. Degenerate input makes nothing and says nothing.

#include <optional>
#include <vector>

#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// The clicks a shape tool needs (2 for Rect2 …, 1 for Point); 0 for the tools drawn otherwise.
[[nodiscard]] std::size_t sketch_draw_tool_clicks(SketchToolKind kind) noexcept;

// After a click was appended to `points`: completes or refuses the shape once the tool has its
// clicks.
void sketch_draw_tool_click(SketchSession& session);
// Every click of the line tool: the first stores the start, each further one draws a segment of
// the chain, which closes on its first point.
void sketch_line_tool_click(SketchSession& session, const SketchSnap& click);
// An arc from point `start` leaving line `line` tangentially, ending at the click; the end point's
// id, or none when the click makes no arc.
std::optional<SkId> sketch_tangent_arc_click(SketchSession& session, SkId start, SkId line,
                                             const SketchSnap& click);
// Every click of the tangent-arc tool: the first chooses the end of a line to start at, the
// second draws the arc.
void sketch_arc_tangent_tool_click(SketchSession& session, const SketchSnap& click);
// Finishes the spline through the clicked points (at least two).
void sketch_spline_finish(SketchSession& session);

// The points of the arc from `first` through `middle` to `last`; the three points when they are
// collinear.
[[nodiscard]] std::vector<Vec2> sketch_arc3_polyline(Vec2 first, Vec2 last, Vec2 middle);

} // namespace kovra::app::tools::sketch
