/*
 * Translates characters to keys and keys to menu names, matches presses against shortcuts, and
 * holds one frame's presses for the handlers to take. The name table and the character conversion
 * both lean on the order of the Key enum. A consume call marks the first matching press in arrival
 * order, and that mark hides the press from later calls until begin_next_frame drops the whole
 * list.
 */
#include "kovra-app/src/platform/input.hpp"

#include <array>

namespace kovra::app::platform {

namespace {

// Indexed by the numeric value of Key, so the entries must stand in the enum's order; the size
// check below does not notice two swapped names.
constexpr std::array<std::string_view, 64> kKeyNames = {
    "",     "A",     "B",  "C",    "D",    "E",     "F",      "G",         "H",      "I",      "J",
    "K",    "L",     "M",  "N",    "O",    "P",     "Q",      "R",         "S",      "T",      "U",
    "V",    "W",     "X",  "Y",    "Z",    "0",     "1",      "2",         "3",      "4",      "5",
    "6",    "7",     "8",  "9",    "Esc",  "Enter", "Tab",    "Backspace", "Delete", "Insert", "Space",
    "Left", "Right", "Up", "Down", "Home", "End",   "PageUp", "PageDown",  "F1",     "F2",     "F3",
    "F4",   "F5",    "F6", "F7",   "F8",   "F9",    "F10",    "F11",       "F12"};
static_assert(kKeyNames.size() == static_cast<std::size_t>(Key::F12) + 1);

bool wants_ctrl(const Modifiers& m) noexcept {
  return m.ctrl || m.command;
}

} // namespace

Key key_from_char(char c) noexcept {
  // Both cases land on one key: 'c' and 'C' each give Key::A + 2, which is Key::C.
  if (c >= 'a' && c <= 'z')
    return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
  if (c >= 'A' && c <= 'Z')
    return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
  if (c >= '0' && c <= '9')
    return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
  return Key::None;
}

std::string_view key_name(Key key) noexcept {
  const auto i = static_cast<std::size_t>(key);
  return i < kKeyNames.size() ? kKeyNames[i] : std::string_view{};
}

bool shortcut_matches(const Shortcut& shortcut, Key key, const Modifiers& pressed) noexcept {
  const Modifiers& want = shortcut.modifiers;
  // Alt and Shift must agree exactly, so Ctrl+Shift+Z does not match Ctrl+Z. Ctrl is compared
  // through wants_ctrl, so a shortcut that sets only command matches a press that sets only ctrl.
  return shortcut.key == key && want.alt == pressed.alt && want.shift == pressed.shift &&
         want.mac_cmd == pressed.mac_cmd && wants_ctrl(want) == wants_ctrl(pressed);
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  const Modifiers& m = shortcut.modifiers;
  if (wants_ctrl(m))
    out += "Ctrl+";
  if (m.alt)
    out += "Alt+";
  if (m.shift)
    out += "Shift+";
  out += key_name(shortcut.key);
  return out;
}

bool InputFrame::consume_shortcut(const Shortcut& shortcut) {
  for (KeyPress& k : keys) {
    if (!k.consumed && shortcut_matches(shortcut, k.key, k.modifiers)) {
      // One call takes one press: two queued presses of a shortcut answer two calls.
      k.consumed = true;
      return true;
    }
  }
  return false;
}

bool InputFrame::consume_key(Key key) {
  for (KeyPress& k : keys) {
    if (!k.consumed && k.key == key) {
      k.consumed = true;
      return true;
    }
  }
  return false;
}

bool InputFrame::pressed(Key key) const {
  for (const KeyPress& k : keys) {
    if (!k.consumed && k.key == key)
      return true;
  }
  return false;
}

void InputFrame::begin_next_frame() {
  keys.clear();
  text.clear();
  copy = false;
  cut = false;
  paste.reset();
  pointer.scroll_x = 0.0f;
  pointer.scroll_y = 0.0f;
  for (bool& p : pointer.pressed)
    p = false;
}

} // namespace kovra::app::platform
