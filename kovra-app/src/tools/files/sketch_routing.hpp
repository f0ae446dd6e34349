#pragma once

// While a sketch is open, what happens to the actions the frame queued: undo and redo act on the
// sketch's own history, the sketch palette's commands run inside the sketch, hiding and showing
// leave it open, and everything else first writes the sketch back and closes it. Beside it, the
// geometry a construction element gives a pick.

#include <array>
#include <variant>

#include "kovra-app/src/app/panel_actions.hpp"

namespace kovra::app {

class App;

// True when the open sketch took the action (it must not run); without a sketch nothing is taken.
[[nodiscard]] bool sketch_session_command(App& app, const PanelAction& action);

// Construction element geometry: a plane (origin, normal, x direction), an axis (point and
// direction) or a point.
struct ConstructPlaneGeom {
  std::array<double, 9> plane{};
};
struct ConstructAxisGeom {
  std::array<double, 3> point{}, direction{};
};
struct ConstructPointGeom {
  std::array<double, 3> point{};
};
using ConstructGeom = std::variant<ConstructPlaneGeom, ConstructAxisGeom, ConstructPointGeom>;

// The geometry of a picked item made from one.
struct PickPlaneGeom {
  std::array<double, 9> plane{};
  friend bool operator==(const PickPlaneGeom&, const PickPlaneGeom&) = default;
};
struct PickLineGeom {
  std::array<double, 3> point{}, direction{}; // direction of unit length, or zero
  friend bool operator==(const PickLineGeom&, const PickLineGeom&) = default;
};
struct PickPointGeom {
  std::array<double, 3> point{};
  friend bool operator==(const PickPointGeom&, const PickPointGeom&) = default;
};
using PickGeom = std::variant<PickPlaneGeom, PickLineGeom, PickPointGeom>;

// An axis becomes a line of unit direction; an axis of no length gives a zero direction.
[[nodiscard]] PickGeom construct_to_pick_geometry(const ConstructGeom& geom);

} // namespace kovra::app
