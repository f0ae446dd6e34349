#pragma once

// A primary click in the 3D view while a sketch is open, by the active sketch tool: Select
// changes the selection, the drawing tools collect points, the constraint and dimension tools
// collect picks, and the modify tools (fillet, trim, extend, offset, mirror, the patterns and the
// projection of model edges) edit the sketch where the user clicked. Every edit is one step of
// the session's history; an edit the sketch model refuses leaves the sketch as it was, with the
// reason in the session's message.

#include <span>
#include <vector>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// One click: `cursor` on the screen, `c` its sketch point, r the frame's pick radius; `additive`
// while Shift or Ctrl is held.
void sketch_tool_click(App& app, SketchSession& session, ScreenPos cursor, Vec2 c, double r, bool additive);

// The curve and every line or arc joined to it through shared end points, in the order they are
// reached; a circle, spline or point is a chain of its own.
[[nodiscard]] std::vector<SkId> sketch_connected_chain(const SketchSession& session, SkId curve);

// The circular pattern of `ids` about `centre` as one edit.
void sketch_pattern_circular_apply(SketchSession& session, std::span<const SkId> ids, Vec2 centre,
                                   unsigned count, double angle);

} // namespace kovra::app::tools::sketch
