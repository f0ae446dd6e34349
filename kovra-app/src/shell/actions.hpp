#pragma once

// What the frame does with what the panels asked for (app/actions.hpp): it performs the queued
// panel and component actions, runs the keyboard shortcuts that queue commands or open the quick
// command box, and draws the quick box.

#include "kovra-app/src/app/actions.hpp"

namespace kovra::app {

// Takes the whole queue out of the App and performs each action in order, so a later action sees
// what an earlier one did. A marker that a drag wanted while a recompute ran goes first.
void perform_actions(App& app);

// Drops the whole panel queue of a frame in which the real document recomputes, with the wait
// warning when it held anything; a marker drag's wanted position is kept.
void drop_panel_actions(App& app);

// Takes the component queue out of the App and performs it in order on a real document (the
// demo document has no components: only a new child component is started there); each success
// refreshes the caches, and a refusal is the warning "Komponenta: ·". Runs only in frames
// without a recompute, so the requests of such frames wait.
void perform_component_actions(App& app);

// The shortcut step of the frame: skipped while a text field has the keyboard focus; Ctrl+Shift+Z
// queues "redo", S opens the quick box (and nothing else runs that frame), the registry's
// shortcuts queue their commands, and the window's copy and paste events queue "copy_bodies" and
// "paste_bodies" unless their own shortcut already did.
void keyboard_shortcuts(App& app, platform::FrameContext& frame);

// Opens the quick command box afresh: empty query, at the pointer or, with the pointer outside
// the window, at the centre of the 3D view.
void open_quick_box(App& app, platform::FrameContext& frame);

// Draws the open quick box at its place with the command palette and closes it on a chosen
// command (which is queued), on the palette's close request, or on a press outside it.
void quick_box_frame(App& app, platform::FrameContext& frame);

} // namespace kovra::app
