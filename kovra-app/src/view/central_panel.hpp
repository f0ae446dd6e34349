#pragma once

// The central panel: the area between the bars where the 3D view, the model browser, the view
// cube, the navigation bar and the command panel of the active tool go. Until the 3D view is
// built it holds the plain view background and the status line.

#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/view/navigation.hpp"

namespace kovra::app {

class App;
struct PanelRect;

void central_panel(App& app, platform::FrameContext& frame, const PanelRect& rect);

// The frame's interaction record of the view: an interaction region over the rectangle in the
// current window, sensing all three buttons; Escape and F6 are taken from the frame's keys unless
// a text field has the keyboard or a recompute runs (then Escape belongs to its window).
[[nodiscard]] NavInput viewport_input(const platform::FrameContext& frame, const PanelRect& rect,
                                      bool recompute_running);

} // namespace kovra::app
