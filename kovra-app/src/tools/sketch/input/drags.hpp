#pragma once

// Dragging in the sketch view. With Select, a press on geometry moves it while the solver keeps
// every constraint (a point, a line by both ends, an arc by its centre), a press on a circle's
// rim changes its radius, a press on a dimension's label or a text moves it, and a press on empty
// space opens a selection box (window to the right, crossing to the left). With the Line tool a
// drag from the end of the chain draws a tangent arc and the chain goes on from its end. A drag
// frame only solves with the dragged points held; the full solve and the one undo step of the
// whole drag come when the button is released.

#include <optional>
#include <vector>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// Called once when the view recognises a primary drag: `press_screen` and `press` are where the
// button went down (on the screen and on the sketch plane), r the pick radius. Stores the drag
// the active tool begins there, replacing a stored one; the other tools begin none.
void sketch_drag_begin(SketchSession& session, const OrbitCamera& camera, const ViewportRect& viewport,
                       ScreenPos press_screen, Vec2 press, double r);
void sketch_drag_begin(const App& app, SketchSession& session, ScreenPos press_screen, Vec2 press, double r);

// One frame of the stored drag with the sketch cursor c.
void sketch_drag_update(SketchSession& session, Vec2 c);

// Finishes a drag already taken out of the tool state, with the frame's cursor on the screen and
// the sketch, the pick radius and whether Shift or Ctrl is held.
void sketch_drag_end(SketchSession& session, const SketchDrag& drag, const OrbitCamera& camera,
                     const ViewportRect& viewport, ScreenPos cursor, Vec2 c, double r, bool additive);
void sketch_drag_end(const App& app, SketchSession& session, const SketchDrag& drag, ScreenPos cursor, Vec2 c,
                     double r, bool additive);

// The entities a selection box from `start` to `end` (screen) takes, in id order: with
// `crossing` those with any test point inside, otherwise those with every test point inside.
[[nodiscard]] std::vector<SkId> sketch_box_entities(const kovra::sketch::SketchData& data,
                                                    const core::PlaneFrame& plane,
                                                    const ViewportMatrices& frame, ScreenPos start,
                                                    ScreenPos end, bool crossing);

} // namespace kovra::app::tools::sketch
