#pragma once

// Between the screen and the open sketch's plane: the sketch point seen under a position of the 3D
// view, the screen position of a sketch point, and the pick radius (the sketch length a few
// pixels cover at the cursor). The tools work in plane coordinates (u along the plane's x
// direction, v along normal × x direction, millimetres from its origin); the user points on the
// screen, so every click, hover, drawing and editor placement goes through these.

#include <array>
#include <optional>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

using kovra::sketch::Vec2;

// A screen position in GUI points, y downwards.
using ScreenPos = std::array<float, 2>;

// The point of the plane under (x, y) of a viewport seen by a camera; none when the view ray runs
// along the plane or meets it only behind the camera.
[[nodiscard]] std::optional<Vec2> screen_to_sketch(const OrbitCamera& camera, const ViewportRect& viewport,
                                                   const core::PlaneFrame& plane, float x, float y);
// The same with the App's camera and the 3D view's rectangle.
[[nodiscard]] std::optional<Vec2> screen_to_sketch(const App& app, const core::PlaneFrame& plane, float x,
                                                   float y);

// The screen position of a sketch point; none when it lies behind (or at) the camera.
[[nodiscard]] std::optional<ScreenPos> sketch_to_screen(const Mat4& view_proj, const ViewportRect& viewport,
                                                        const core::PlaneFrame& plane, Vec2 p);

// The sketch length that 8 pixels cover at (x, y), never below 8e-6; 0.8 where the plane cannot
// be measured there (seen edge-on).
[[nodiscard]] double sketch_pick_radius(const OrbitCamera& camera, const ViewportRect& viewport,
                                        const core::PlaneFrame& plane, float x, float y);
[[nodiscard]] double sketch_pick_radius(const App& app, const core::PlaneFrame& plane, float x, float y);

} // namespace kovra::app::tools::sketch
