#pragma once

// The floating value fields: a small box of text edits next to a handle or a picked point of the
// running tool, so that a distance can be typed where the mouse is. The box keeps the keyboard
// while it stays up, Tab and Shift+Tab move round its fields, the typed texts go back into the
// tool's own fields every frame, and Enter that ends the editing of a field confirms the tool.

#include <optional>
#include <span>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

class App;

// Where the box goes for the tool's anchor this frame: beyond a handle's grip along its screen
// direction, or beside the feature point of an item; none when the anchor names no handle, the
// item has no feature point or the point is behind the eye.
[[nodiscard]] std::optional<ScreenPoint> float_field_anchor(const App& app, const ValueAnchor& anchor,
                                                            std::span<const ToolHandle> handles,
                                                            std::span<const HandleInfo> infos);

// One frame of the box for the open tool session (nothing without one). `handles` and `infos`
// are the tool's handles of this frame.
void float_fields(App& app, platform::FrameContext& frame, std::span<const ToolHandle> handles,
                  std::span<const HandleInfo> infos);

} // namespace kovra::app
