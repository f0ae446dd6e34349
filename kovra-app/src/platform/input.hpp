#pragma once

// The input of one frame, as the window layer collected it from the system's callbacks: key
// presses with their modifiers, typed characters, copy, cut and paste requests and the pointer.
// Handlers run in a fixed order during the frame; a handler that acts on a key press consumes
// it, so that a later handler (a panel's shortcuts after an open sketch's) does not act twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::app::platform {

// The keys that shortcuts and panels name. Letters and digits are the keys as the keyboard
// layout labels them, so that Ctrl+Z means the key that reads "Z" on any layout.
enum class Key : std::uint8_t {
  None,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  Escape,
  Enter,
  Tab,
  Backspace,
  Delete,
  Insert,
  Space,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// The key of a letter or digit ('a'-'z', 'A'-'Z', '0'-'9'); None for any other character.
[[nodiscard]] Key key_from_char(char c) noexcept;
// "A", "5", "Esc", "F6" ...: the key as menus show it in a shortcut text.
[[nodiscard]] std::string_view key_name(Key key) noexcept;

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  // The platform's primary modifier (Ctrl here and on Windows, Cmd on a Mac).
  bool command = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// A key with the modifiers it needs: a press matches when its modifiers are exactly these
// (command and ctrl are one key on this platform, so either flag asks for Ctrl).
struct Shortcut {
  Modifiers modifiers;
  Key key = Key::None;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
[[nodiscard]] bool shortcut_matches(const Shortcut& shortcut, Key key, const Modifiers& pressed) noexcept;
// "Ctrl+Z", "Shift+J", "J".
[[nodiscard]] std::string shortcut_text(const Shortcut& shortcut);

struct KeyPress {
  Key key = Key::None;
  Modifiers modifiers;
  bool repeat = false;
  bool consumed = false;
};

struct PointerState {
  float x = 0.0f, y = 0.0f;
  bool inside = false;
  bool buttons[3] = {false, false, false}; // primary, secondary, middle
  // A button that went down during the frame's events counts as down for this frame even when
  // it came up again before the frame began (a touchpad tap), so the press is not lost.
  bool pressed[3] = {false, false, false};
  float scroll_x = 0.0f, scroll_y = 0.0f; // accumulated over the frame
};

struct InputFrame {
  std::vector<KeyPress> keys;
  std::string text; // typed characters, UTF-8
  bool copy = false;
  bool cut = false;
  std::optional<std::string> paste; // the clipboard text of a paste request
  PointerState pointer;
  Modifiers modifiers; // held at the end of the frame's events

  // Takes the first press of the shortcut that no handler has consumed yet.
  [[nodiscard]] bool consume_shortcut(const Shortcut& shortcut);
  // Takes the first unconsumed press of the key with whatever modifiers.
  [[nodiscard]] bool consume_key(Key key);
  // Whether an unconsumed press of the key is left (it stays unconsumed).
  [[nodiscard]] bool pressed(Key key) const;

  // Starts the next frame: events go, the pointer position and held buttons stay.
  void begin_next_frame();
};

} // namespace kovra::app::platform
