#pragma once

// The window's mouse button events, handed to the frames in the order they came. The GUI toolkit
// (before its input queue) reads a button as held or not when a frame begins, so a press and
// release between two frames read as one press at most, and two clicks within one slow frame
// read as one click: the double click that opens a folder was lost on a loaded machine. The
// queue gives each frame the events up to the first one on a button that already changed in it,
// so every press and every release reaches the toolkit in a frame of its own, and the frame's own
// input (the pointer's buttons) gets the same events in the same frames.
//
// The toolkit tells a double click by the time between two presses on its own clock, the sum of
// its frames' time steps. Frames that hand on queued presses would stretch that gap to several
// slow frames, so the toolkit's clock stands at the time an event came for the frame that hands
// it on, and catches up with the real clock in the first frame without queued events.

#include <deque>
#include <optional>
#include <vector>

#include "kovra-app/src/platform/input.hpp"

struct ImGuiIO;

namespace kovra::app::platform {

struct ButtonEvent {
  int button = 0; // 0 primary, 1 secondary, 2 middle
  bool down = false;
  double time = 0.0; // on the window's clock, when the event came
};

class ButtonEventQueue {
public:
  void push(ButtonEvent event);
  // Before the toolkit's frame begins: applies the events that belong to this frame to the
  // frame's input and the toolkit's buttons (held buttons stay held). Answers when the first of
  // them came, nullopt when the frame takes none.
  std::optional<double> begin_frame(ImGuiIO& io, InputFrame& input);
  // Events wait for a later frame.
  [[nodiscard]] bool waiting() const noexcept { return !events_.empty(); }

private:
  std::deque<ButtonEvent> events_;
};

// The toolkit's clock: one time step for each frame.
class GuiClock {
public:
  // The step of a frame that begins at `now` and hands on events that came at `first_event`.
  [[nodiscard]] float step(double now, std::optional<double> first_event);

private:
  std::optional<double> last_;
};

} // namespace kovra::app::platform
