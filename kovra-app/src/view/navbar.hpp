#pragma once

// The navigation bar at the bottom centre of the viewport: the orbit, pan and zoom modes of the
// primary button, looking at the selected face, fitting the visible bodies, the display menu
// and the grid switch. It keeps no state of its own; the modes act in the viewport's pointer
// handling.

#include <array>
#include <cstdint>
#include <span>

#include "kovra-app/src/view/body_view.hpp"
#include "kovra-app/src/view/camera.hpp"

namespace kovra::app {

class App;

// The three vertex positions of one triangle.
[[nodiscard]] std::array<Vec3f, 3> triangle_vertices(std::span<const Vec3f> positions,
                                                     const std::uint32_t* tri);

// A mode button's click: a second click on the active mode turns it off.
void nav_mode_click(App& app, std::uint8_t mode);
// Turns the view to face the first selected face, centred on its area-weighted centre.
void look_at_selected_face(App& app);
// The bar itself, inside the current window.
void nav_bar(App& app);

} // namespace kovra::app
