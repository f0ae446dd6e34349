#include "kovra-app/src/platform/key_events.hpp"

#include <algorithm>
#include <iterator>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/platform/keyboard_focus.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app::platform {

namespace {

void apply_held(ImGuiIO& io, const Modifiers& held) {
  io.KeyCtrl = held.ctrl || held.command;
  io.KeyShift = held.shift;
  io.KeyAlt = held.alt;
}

bool valid_key(const ImGuiIO& io, int key) {
  return key >= 0 && key < static_cast<int>(std::size(io.KeysDown));
}

constexpr int kMaxHeldFrames = 2;

// A key press the application names, or a typed character: what a field that takes the
// keyboard in this frame would not see. Releases and modifier keys (the application names none)
// change nothing a field reads as typed.
bool typing_event(const KeyEvent& e) {
  return e.gui_key < 0 || (e.down && e.key != Key::None);
}

} // namespace

bool keyboard_focus_on_its_way(const ImGuiContext& gui) noexcept {
  // Tabbing: Tab itself; a request of the program's (focus API) tabs to its widget as well.
  return gui.NavMoveSubmitted &&
         (gui.NavMoveFlags & (ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi)) != 0;
}

bool text_field_has_keyboard() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // (The toolkit's flag tells how the last frame ended, that is how this one began.)
  if (g.IO.WantTextInput)
    return true;
  if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId)
    return true;
  return keyboard_focus_on_its_way(g);
}

void KeyEventQueue::begin_frame(ImGuiIO& io, InputFrame& input, bool keyboard_moving) {
  touched_.clear();
  const bool hold = keyboard_moving && held_frames_ < kMaxHeldFrames;
  bool held = false;
  // A character comes with the press of its own key, the event just before it; after any other
  // press of this frame it waits.
  int presses = 0;
  bool after_press = false;
  while (!events_.empty()) {
    KeyEvent& e = events_.front();
    const bool is_char = e.gui_key < 0;
    const bool own_press = presses == 1 && after_press;
    if (is_char ? presses > 0 && !own_press : std::ranges::find(touched_, e.gui_key) != touched_.end())
      break;
    if (hold && typing_event(e)) {
      held = true;
      break;
    }
    // Modifier keys have no key of the application's and type nothing.
    after_press = !is_char && e.down && e.key != Key::None;
    if (is_char) {
      core::utf8_append(input.text, e.character);
      io.AddInputCharacter(static_cast<unsigned int>(e.character));
    } else {
      touched_.push_back(e.gui_key);
      if (valid_key(io, e.gui_key))
        io.KeysDown[e.gui_key] = e.down;
      apply_held(io, e.held);
      if (e.down) {
        if (e.key != Key::None) {
          ++presses;
          input.keys.push_back(KeyPress{e.key, e.modifiers, e.repeat, false});
        }
        input.copy = input.copy || e.copy;
        input.cut = input.cut || e.cut;
        if (e.paste)
          input.paste = std::move(e.paste);
      }
    }
    events_.pop_front();
  }
  held_frames_ = held ? held_frames_ + 1 : 0;
}

void KeyEventQueue::end_frame(ImGuiIO& io) {
  while (!events_.empty()) {
    const KeyEvent& e = events_.front();
    if (e.gui_key < 0 || e.down || std::ranges::find(touched_, e.gui_key) == touched_.end())
      break;
    if (valid_key(io, e.gui_key))
      io.KeysDown[e.gui_key] = false;
    apply_held(io, e.held);
    events_.pop_front();
  }
  touched_.clear();
}

} // namespace kovra::app::platform
