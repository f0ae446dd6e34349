#pragma once

// The navigation bar at the bottom centre of the viewport: the orbit, pan and zoom modes of the
// primary button, looking at the selected face, fitting the visible bodies, the display menu
// and the grid switch. It keeps no state of its own; the modes act in the viewport's pointer
// handling.

#include <array>
#include <cstdint>
#include <span>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

namespace platform {
struct Fonts;
}
class App;

// The three vertex positions of one triangle.
[[nodiscard]] std::array<Vec3f, 3> triangle_vertices(std::span<const Vec3f> positions,
                                                     const std::uint32_t* tri);

// A mode button's click: a second click on the active mode turns it off.
void nav_mode_click(App& app, std::uint8_t mode);
// Turns the view to face the first selected face, centred on its area-weighted centre.
void look_at_selected_face(App& app);
// The content of the display menu: plain shading or shading with edges, the origin switch and a
// hint where the other choices are. Every choice of a shading sets `view_dirty`, the origin
// switch when it changes.
void display_settings_menu_ui(bool& show_origin, bool& show_edges, bool& view_dirty,
                              const platform::Fonts* fonts);
// The bar itself, inside the current window.
void nav_bar(App& app, const platform::Fonts* fonts);

} // namespace kovra::app
