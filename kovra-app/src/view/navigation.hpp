#pragma once

// Viewport navigation: the mouse wheel, middle- and right-button drags by the chosen mouse
// preset, primary-button drags in a navigation-bar mode, and the Escape and F6 keys, mapped onto
// the camera moves. It runs once per frame inside the central panel on the interaction region
// that covers the viewport.

#include <cstdint>
#include <optional>

#include "kovra-app/src/app/settings.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"

namespace kovra::app {

class App;

enum class NavGesture : std::uint8_t { None, Orbit, Pan, Zoom };

// The pointer and keys of one frame as the viewport sees them (positions in points): the one
// record of the view's interaction, filled once per frame by the central panel, which the
// navigation, the pointer handling of the view and the sketch's viewport events all read.
struct NavInput {
  bool hovered = false;
  bool drag_started = false; // a button went down on the view this frame
  bool dragged = false;      // a button that went down on the view is still held
  std::optional<std::array<float, 2>> hover_pos;
  std::optional<std::array<float, 2>> press_origin;
  float dx = 0.0f, dy = 0.0f;                          // pointer movement of the frame
  bool primary = false, middle = false, right = false; // buttons down
  bool shift = false, ctrl = false;
  float scroll_x = 0.0f, scroll_y = 0.0f;
  bool escape = false, f6 = false;

  // Clicks: the button went down on the view and came up again this frame without the pointer
  // moving past the drag threshold. A double click is the click that completes one (it is a
  // click too, so a reader that handles double clicks asks for them first).
  bool clicked = false;
  bool double_clicked = false;
  bool secondary_clicked = false;
  // A primary drag that began on the view: the frame it passes the drag threshold, every frame
  // while it is held (the first included), and the frame its button comes up.
  bool primary_drag_started = false;
  bool primary_dragging = false;
  bool primary_drag_stopped = false;
  // Where the pointer is while it presses, drags or clicks on the view; none otherwise.
  std::optional<std::array<float, 2>> interact_pos;
};

// Which gesture the buttons and modifiers of a frame make under a preset.
[[nodiscard]] NavGesture nav_gesture(MousePreset preset, bool middle, bool right, bool shift,
                                     bool ctrl) noexcept;

// The camera fitted to the visible bodies of the displayed list, view direction kept.
[[nodiscard]] OrbitCamera camera_fit_visible(const App& app, const OrbitCamera& cam);
// The same for a box of the scene (an open sketch's drawing).
[[nodiscard]] OrbitCamera camera_fit_box_visible(const App& app, const OrbitCamera& cam, const Box3& box);
// Whether the panels that a fit leaves free have been drawn where they lie: the command panel of
// an open tool and the palette of an open sketch, each drawn whole in the last frame (a fit
// requested in the frame that opened them waits for them).
[[nodiscard]] bool fit_panels_drawn(const App& app);

// One frame of navigation on the App's camera (steps 1 to 5, 7 and 8; the handle grab and
// rectangle selection of primary drags belong to the pointer handling). `drag_state_none` is
// false while a primary drag holds a tool handle or a rectangle.
void viewport_navigation(App& app, const NavInput& in, bool drag_state_none = true);

} // namespace kovra::app
