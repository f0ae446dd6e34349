#pragma once

// The input events the window system has queued for the window and GLFW has not read yet, with the
// system's own stamps, looked at before GLFW reads them (see SystemEventTimes).

#include <vector>

#include "kovra-app/src/platform/pointer_events.hpp"

namespace kovra::app::platform {

// In the order GLFW will report them; none when the window system keeps no such stamps or is not
// X11. Reads what has come to the connection into the queue and takes nothing from it.
[[nodiscard]] std::vector<StampedEvent> queued_system_events();

} // namespace kovra::app::platform
