#pragma once

// The open sketch's share of each frame's pointer and keys in the 3D view: the cursor mapped onto
// the sketch plane, snapped and moved by typed values, what lies under it for highlighting, the
// clicks of the active tool, and the sketch's keyboard shortcuts. The drawing and the palette of
// the same frame read what this leaves in the session.

#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/view/navigation.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// One frame, called by the 3D view before it paints, with the view's interaction record `in`.
// `keys` is the frame's input (may be null); `text_focus` is set while a widget takes typed
// text, and then no key acts here. The Escape the view took for itself (`in.escape`) is the
// sketch's while a session is open; it is cleared once used. Does nothing without a session.
void sketch_viewport_event(App& app, platform::InputFrame* keys, bool text_focus, NavInput& in);

} // namespace kovra::app::tools::sketch
