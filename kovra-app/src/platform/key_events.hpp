#pragma once

// The window's key and character events, handed to the frames in the order they came. The GUI
// toolkit reads a key as held or not when a frame begins, so a key pressed and released between
// two frames (a quick Ctrl+A, Home or Ctrl+Z, and every key a script sends) never reached its
// text fields, while the application's own shortcuts, which count presses, saw it. The queue
// gives each frame the events up to the first one that would undo one it took (the release of a
// key that went down in it), so every key is down for at least one frame; that release follows
// right after the frame. A typed character comes with the press of its own key, but after any
// other key press it waits for the next frame, because the toolkit handles a frame's characters
// before its keys. The frame's own input (presses, typed text, clipboard requests) gets the same
// events in the same frames, so the toolkit and the shortcuts always agree on which frame a key
// belongs to.
//
// The toolkit hands the keyboard to another field (after Tab, or when the program asks it to) as
// the frame after the request begins, and that field reads no key in the frame it takes the
// keyboard: what was typed then went nowhere. A frame that begins so gets the releases and the
// modifier keys up to the first key press or character; that event and all after it wait for the
// next frame, in which the field has the keyboard.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "kovra-app/src/platform/input.hpp"

struct ImGuiIO;

namespace kovra::app::platform {

struct KeyEvent {
  // The toolkit's key index (its key map points there), or -1 for a typed character.
  int gui_key = -1;
  bool down = false;
  bool repeat = false;
  // The application's key of a press (None: the toolkit's only, as a modifier key itself).
  Key key = Key::None;
  Modifiers modifiers; // of the press, as shortcuts match them
  Modifiers held;      // the modifier keys held after the event, as the toolkit reads them
  char32_t character = 0;
  // Clipboard requests that came with a press: copy, cut, and the clipboard text of a paste.
  bool copy = false;
  bool cut = false;
  std::optional<std::string> paste;
};

class KeyEventQueue {
public:
  void push(KeyEvent event) { events_.push_back(std::move(event)); }
  // Before the toolkit's frame begins: applies the events that belong to this frame to the
  // toolkit's key state and characters and to the frame's input. `keyboard_moving`: the toolkit
  // hands the keyboard to another widget as this frame begins (keyboard_focus_on_its_way); keys
  // then wait, two frames in a row at most, so that a request made in every frame cannot keep
  // them away for good.
  void begin_frame(ImGuiIO& io, InputFrame& input, bool keyboard_moving = false);
  // After the frame: the releases of keys that went down in it.
  void end_frame(ImGuiIO& io);
  // Events wait for a later frame.
  [[nodiscard]] bool waiting() const noexcept { return !events_.empty(); }

private:
  std::deque<KeyEvent> events_;
  std::vector<int> touched_; // the toolkit keys that changed in the frame
  int held_frames_ = 0;      // frames in a row whose keys waited for the keyboard to move
};

} // namespace kovra::app::platform
