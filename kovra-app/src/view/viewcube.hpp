#pragma once

// The view cube: a small orthographic picture of a unit cube that turns with the camera, painted
// over the top right corner of the viewport. Dragging it orbits, clicking one of its 26 face,
// edge and corner cells turns the view to that direction, and the home button returns to the
// default three-quarter view framed on the visible bodies. It keeps no state of its own.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

class App;

struct CubeFace {
  std::string_view label;
  Vec3f n, u, v; // u × v = n
};
extern const std::array<CubeFace, 6> kCubeFaces;

inline constexpr float kHomeYaw = -0.9599311f;
inline constexpr float kHomePitch = 0.4886922f;

// Faces turned towards the viewer (f = (R·n).z > 0.02), least frontal first.
struct VisibleFace {
  std::size_t face;
  float f;
};
[[nodiscard]] std::vector<VisibleFace> cube_visible_faces(const OrbitCamera& cam);

// The direction of cell (i, j) of a face: n + (i − 1)·u + (j − 1)·v.
[[nodiscard]] Vec3f cube_cell_direction(std::size_t face, int i, int j) noexcept;

// The cell under the point p (points) for a cube centred at c, the most frontal one when
// faces overlap.
struct CubeCell {
  std::size_t face;
  int i, j;
  friend bool operator==(const CubeCell&, const CubeCell&) = default;
};
[[nodiscard]] std::optional<CubeCell> cube_cell_at(const OrbitCamera& cam, ImVec2 centre, ImVec2 p);
// Where a model direction shows on the widget.
[[nodiscard]] ImVec2 cube_project(const OrbitCamera& cam, ImVec2 centre, const Vec3f& p);

// Paints the widget at the current cursor position of the window (a square of `size` points)
// and applies drags and clicks to the App's camera.
void view_cube(App& app, float size, ImFont* font);

} // namespace kovra::app
