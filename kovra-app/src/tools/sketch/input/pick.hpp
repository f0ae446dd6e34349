#pragma once

// Which single item of the open sketch lies under the cursor for the Select tool: a dimension
// label, a constraint glyph, a point, a curve or a text, in that order. Labels and glyphs are laid
// out by the same functions that draw them, so a click hits exactly what the user sees; the
// sketch origin is never picked here (it cannot be selected or moved).

#include <optional>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// The item under `cursor` (screen) and `c` (its sketch point) within the pick radius r, for the
// session's plane seen by that camera in that viewport; none when nothing lies there.
[[nodiscard]] std::optional<SketchItemRef> sketch_pick_at_cursor(const SketchSession& session,
                                                                 const OrbitCamera& camera,
                                                                 const ViewportRect& viewport,
                                                                 ScreenPos cursor, Vec2 c, double r);
// The same with the App's camera and 3D view rectangle.
[[nodiscard]] std::optional<SketchItemRef> sketch_pick_at_cursor(const SketchSession& session, const App& app,
                                                                 ScreenPos cursor, Vec2 c, double r);

} // namespace kovra::app::tools::sketch
