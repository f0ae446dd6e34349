#pragma once

// The frame's sketch pass, after the 3D view is drawn: it creates a sketch that was asked for on
// a plane, turns a finished box or cylinder sketch into the primitive tool, and then runs the
// open sketch's floating windows on the session taken out of the App for the frame.

#include <optional>
#include <utility>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

void sketch_palette_window(App& app, platform::FrameContext& frame, const ViewportRect& view);

// The shape a primitive session waits for, as two sketch points: for a box the smallest and the
// largest corner of the rectangle around the end points of its lines (at least four, spanning a
// width and a height), for a cylinder the centre of the last circle and the point a radius to its
// right. None while the shape is not there, and for a session that is no primitive session.
[[nodiscard]] std::optional<std::pair<Vec2, Vec2>> primitive_sketch_shape(const SketchSession& session);

// The camera a finished primitive session returns to: the one it was opened from, turned to the
// oblique start view (yaw −55°, pitch 28°) when that one looked almost straight at the sketch
// plane with this normal.
[[nodiscard]] OrbitCamera primitive_return_camera(const OrbitCamera& saved, const Vec3f& normal);

} // namespace kovra::app::tools::sketch
