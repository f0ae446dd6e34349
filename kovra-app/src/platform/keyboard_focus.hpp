#pragma once

// Who has the keyboard, as the frame's key handlers must know it. The GUI toolkit moves the
// keyboard to a text field over two frames, the one that asks for it and the one in which the
// field activates; the keys of both belong to the field, not to the program's shortcuts. The field
// reads no key in the frame it activates: the window's key queue keeps them for the frame after
// (key_events.hpp).

struct ImGuiContext;

namespace kovra::app::platform {

// Whether the frame just built asked the toolkit to give a widget the keyboard in the next one: Tab,
// or a request of the program's.
[[nodiscard]] bool keyboard_focus_on_its_way(const ImGuiContext& gui) noexcept;

// Whether a text field has the keyboard in this frame: it had it when the frame began (the
// frame's keys were meant for it, also when it loses the keyboard during the frame), it took it
// during the frame, or it was asked to take it in the next frame. The program's own key handlers
// leave the frame's keys alone then.
[[nodiscard]] bool text_field_has_keyboard();

} // namespace kovra::app::platform
