#pragma once

// The apply action of the active sketch tool (Enter in the view, or the options bar's button):
// it finishes what the tool collected without a further click: the spline, the offset or the
// rectangular pattern of the picks, the second stage of a mirror or circular pattern, or the
// constraint of a constraint tool's picks so far.

#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

void sketch_tool_apply(SketchSession& session);

} // namespace kovra::app::tools::sketch
