#pragma once

// The sketch commands and how commands reach an open sketch: the palette commands choose the
// tool, the construction command, the finish command, the editor of sketch steps, the routing
// that gives undo and redo to the sketch and closes it before any other command, and which
// sketch commands the tool bar shows as active, and the scripted sketch scenes.

#include <cstdint>
#include <string_view>

namespace kovra::doc {
struct Step;
}

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// Run function of the 35 palette commands: selects the running command's tool in the open
// sketch, or warns that no sketch is open.
void sketch_tool_command(App& app);
// "sk_construction": toggles construction on the open sketch; nothing without one.
void sketch_construction_command(App& app);
// "sketch_finish": closes the open sketch with write-back.
void sketch_finish_command(App& app);

// The editor of sketch steps: true at once when the step's session is open; otherwise the open
// session is written back and the step's session opened.
bool sketch_edit_handler(App& app, const doc::Step& step);

// Offered every command while a sketch is open; true when the sketch took it (undo and redo go
// to its own history). Sketch commands leave it open; any other command closes it with
// write-back before it runs. Nothing is taken without an open sketch.
bool sketch_session_command(App& app, std::string_view id);

// Whether the tool bar draws a sketch command as active: the open sketch's current tool, or its
// construction mode for "sk_construction"; false without an open sketch.
[[nodiscard]] bool sketch_command_is_active(const App& app, std::string_view id);

// A scripted sketch scene, built once with the ordinary session operations: a sketch on XY with a
// 50 × 30 rectangle seen from above around (25, 8, 0), then per variant more geometry, a
// selection and an active tool. Afterwards the sketch is open and the status line is empty.
void sketch_demo_scene(App& app, std::uint8_t variant);

} // namespace kovra::app::tools::sketch
