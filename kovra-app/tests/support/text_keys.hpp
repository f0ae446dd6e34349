#pragma once

// The editing keys every value field takes as a text field does, as one table of key sequences
// and the texts they leave, shared by the tests of each kind of field. The keys arrive as quick
// taps, pressed and released between two frames, as a user's and a script's keys reach the
// window. Each case starts on an empty field that has the keyboard.

#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/platform/input.hpp"

namespace kovra::app::test {

struct TextKey {
  platform::Key key;
  platform::Modifiers mods;
};
using TextKeyStep = std::variant<std::string, TextKey>;

struct TextKeyCase {
  std::vector<TextKeyStep> steps;
  std::string text;
};

inline std::span<const TextKeyCase> text_key_cases() {
  using platform::Key;
  static const platform::Modifiers ctrl{.ctrl = true}, shift{.shift = true};
  static const std::vector<TextKeyCase> cases = {
      {{"abc", TextKey{Key::A, ctrl}, "1e400"}, "1e400"},
      {{"abc", TextKey{Key::Home, {}}, "x"}, "xabc"},
      {{"abc", TextKey{Key::Home, {}}, TextKey{Key::End, {}}, "x"}, "abcx"},
      {{"abc", TextKey{Key::Left, {}}, TextKey{Key::Left, shift}, "x"}, "axc"},
      {{"abc", TextKey{Key::Home, {}}, TextKey{Key::Right, shift}, TextKey{Key::Right, shift},
        TextKey{Key::C, ctrl}, TextKey{Key::End, {}}, TextKey{Key::V, ctrl}},
       "abcab"},
      {{"abc", TextKey{Key::A, ctrl}, TextKey{Key::X, ctrl}, "7", TextKey{Key::V, ctrl}}, "7abc"},
      {{"12", TextKey{Key::Z, ctrl}}, "1"},
      {{"5", TextKey{Key::Backspace, {}}, TextKey{Key::Z, ctrl}, TextKey{Key::A, ctrl}, "8"}, "8"},
  };
  return cases;
}

// Plays the case's steps through `type` and `tap`; returns them written out for a failure message.
inline std::string play_text_keys(const TextKeyCase& c, const std::function<void(const std::string&)>& type,
                                  const std::function<void(const TextKey&)>& tap) {
  std::string written;
  for (const TextKeyStep& step : c.steps) {
    if (const auto* t = std::get_if<std::string>(&step)) {
      type(*t);
      written += *t + " ";
    } else {
      const auto& k = std::get<TextKey>(step);
      tap(k);
      written += std::string(k.mods.ctrl ? "Ctrl+" : "") + (k.mods.shift ? "Shift+" : "") +
                 std::string(platform::key_name(k.key)) + " ";
    }
  }
  return written;
}

} // namespace kovra::app::test
