#pragma once

// The quick command box's state as the App holds it while the box is open (ui/command_palette.hpp
// draws its content).

#include <cstddef>
#include <string>

namespace kovra::app::ui {

// The App's state of the open box; it goes when the box closes, so each opening starts afresh.
struct QuickBox {
  std::string query;
  float x = 0.0f, y = 0.0f; // where the box stands, fixed when it opened
  std::size_t selected = 0; // the highlighted row
  bool focus_requested = false;
  friend bool operator==(const QuickBox&, const QuickBox&) = default;
};

} // namespace kovra::app::ui
