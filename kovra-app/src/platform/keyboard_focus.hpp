#pragma once

// Who has the keyboard, as the frame's key handlers must know it. The GUI toolkit moves the
// keyboard to a text field over two frames, the one that asks for it and the one in which the
// field activates, and drops what either of them gets; the window's key queue holds its events
// back over those frames, so that a key typed meanwhile reaches the field in the frame after.

struct ImGuiContext;

namespace kovra::app::platform {

// Whether the frame just built asked the toolkit to give a widget the keyboard in the next one.
[[nodiscard]] bool keyboard_focus_on_its_way(const ImGuiContext& gui) noexcept;

// Asked before the key queue hands a frame its events, with the state the last frame left: true
// when that frame asked for the keyboard to move, so this frame gets no key events. Two frames in
// a row at most (the asking frame's successor and the one after it, in which a field that asked
// again activates), so that a request made in every frame cannot keep the keys away for good.
[[nodiscard]] bool hold_keys_for_focus(const ImGuiContext& gui);

// Whether a text field has the keyboard in this frame: it had it when the frame began (the
// frame's keys were meant for it, also when it loses the keyboard during the frame), it took it
// during the frame, or it was asked to take it in the next frame. The program's own key handlers
// leave the frame's keys alone then.
[[nodiscard]] bool text_field_has_keyboard();

} // namespace kovra::app::platform
