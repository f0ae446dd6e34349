#pragma once

// The painted icons of the view's own buttons (orbit, look at, pan, zoom, fit, grid, home,
// display settings), drawn as a few strokes into the button's square, so the bars need no
// image files.

#include <cstdint>

#include <imgui.h>

namespace kovra::app {

void paint_view_icon(ImDrawList& dl, ImVec2 min, ImVec2 max, std::uint8_t number, ImU32 colour);

} // namespace kovra::app
