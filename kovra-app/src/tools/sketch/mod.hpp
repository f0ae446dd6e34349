#pragma once

// The sketch commands and how commands reach an open sketch: the commands that create a sketch
// (a plain one, or the temporary sketch of a box or cylinder) with the tool that asks for its
// plane, the palette commands that choose the tool, the construction command, the finish command,
// the editor of sketch steps, the routing that gives undo and redo to the sketch and closes it
// before any other command, which sketch commands the tool bar shows as active, and the scripted
// sketch scenes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-doc/src/records.hpp"

namespace kovra::doc {
struct Step;
}

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// The plane an item names for a new sketch: an origin plane, a construction step whose evaluated
// element is a plane, or a body face that has a reference. None for anything else (the origin
// point and axes, construction axes and points, a face without a reference, other kinds).
[[nodiscard]] std::optional<doc::PlaneRef> sketch_plane_of_item(const App& app, const SelectionItem& item);

// Starts the creation of a sketch made for `mode` (box, cylinder or a plain sketch): on the demo
// document it only warns; an open sketch is written back; a single selected item that names a
// plane makes the sketch there in the next frame, anything else starts the create-sketch tool.
void new_sketch_command(App& app, PrimitiveRequest mode);
// The run functions of "sketch", "box" and "cylinder".
void sketch_command(App& app);
void box_command(App& app);
void cylinder_command(App& app);

// The tool that asks for the plane of a new sketch: one slot "Rovina" for a face or a
// construction or origin element, or one of the three origin planes chosen in its panel. It never
// builds a step; a picked plane, or confirming, leaves the plane pending for the next frame.
class CreateSketchTool final : public Tool {
public:
  explicit CreateSketchTool(PrimitiveRequest mode) : mode(mode) {}
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  void finish(App& app, bool commit) override;

  std::uint8_t plane = 0; // the origin plane of the panel: 0 XY, 1 XZ, 2 YZ
  PrimitiveRequest mode;
};

// The slot of the create-sketch tool.
[[nodiscard]] ToolInput create_sketch_input();

// Creates the sketch step on the plane and opens its session: the running tool ends (the mode of
// the creation is read first, since the tool's finish resets it), the step "Náčrt·" is added with
// undo, and a box or cylinder session starts its rectangle or circle tool and keeps the camera to
// return to. A step whose session cannot open is taken out again, so no empty sketch remains.
void create_sketch_on_plane(App& app, doc::PlaneRef plane);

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
// 50 × 30 rectangle seen from above around (25, 8, 0), then per variant more geometry, constraints,
// dimensions, a selection, an active tool with its typed sizes or the text dialog. Afterwards the
// sketch is open and the status line is empty.
void sketch_demo_scene(App& app, std::uint8_t variant);
// The box of an open sketch's drawing in the scene (its points, circles and arcs whole, its texts
// by their height and length), with what the active tool has under way (its points up to
// `cursor`, a text it places), or none for an empty drawing.
[[nodiscard]] std::optional<Box3>
sketch_drawing_box(const SketchSession& session, std::optional<kovra::sketch::Vec2> cursor = std::nullopt);

} // namespace kovra::app::tools::sketch
