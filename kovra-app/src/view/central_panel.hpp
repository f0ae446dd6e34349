#pragma once

// The central panel: the area between the bars where the 3D view, the model browser, the view
// cube, the navigation bar and the command panel of the active tool go. Until the 3D view is
// built it holds the plain view background and the status line.

#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

class App;
struct PanelRect;

void central_panel(App& app, platform::FrameContext& frame, const PanelRect& rect);

} // namespace kovra::app
