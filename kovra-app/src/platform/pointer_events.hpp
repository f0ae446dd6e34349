#pragma once

// The window's pointer events, moves and the primary, secondary and middle buttons, handed to the
// frames in the order they came. The GUI toolkit (before its input queue) reads a button as held
// or not and the pointer where it is when a frame begins, so a press and release between two
// frames read as one press at most, two clicks within one slow frame read as one click (the
// double click that opens a folder was lost on a loaded machine), and a quick drag whose press,
// moves and release fell within one slow frame read as a click where it ended.
//
// The queue gives each frame the events up to the first one that would hide another from it: a
// second event of a button that already changed in the frame, a move after a button changed (the
// press or release is seen where it happened), and a button event after a move made with a button
// held (the drag is seen at its last place before the button changes). Moves in a row, and moves
// of a pointer with no button held that lead up to a press, go in one frame: a pointer only
// moving over the window costs no frame more than before. The frame's own input (the pointer's
// place and buttons) gets the same events in the same frames.
//
// The toolkit tells a double click by the time between two presses on its own clock, the sum of
// its frames' time steps. Frames that hand on queued presses would stretch that gap to several
// slow frames, so the toolkit's clock stands at the time an event came for the frame that hands
// it on, and catches up with the real clock in the first frame without queued button events.

#include <deque>
#include <optional>
#include <vector>

#include "kovra-app/src/platform/input.hpp"

struct ImGuiIO;

namespace kovra::app::platform {

struct PointerEvent {
  enum class Kind : unsigned char { button, move };
  Kind kind = Kind::button;
  int button = 0; // 0 primary, 1 secondary, 2 middle
  bool down = false;
  float x = 0.0f, y = 0.0f; // of a move, in window points
  double time = 0.0;        // on the window's clock, when the event came
};

class PointerEventQueue {
public:
  void push(PointerEvent event);
  // Before the toolkit's frame begins: applies the events that belong to this frame to the
  // frame's input (the pointer's place and buttons; held buttons stay held) and the toolkit's
  // buttons. Answers when the first button event among them came, nullopt when the frame takes
  // none.
  std::optional<double> begin_frame(ImGuiIO& io, InputFrame& input);
  // After the toolkit's own backend has read the pointer: the pointer is where the frame's events
  // left it (the backend reads where it is now), as long as the backend knows it to be over the
  // window and a move came through the queue.
  void place_pointer(ImGuiIO& io, const InputFrame& input) const;
  // Events wait for a later frame.
  [[nodiscard]] bool waiting() const noexcept { return !events_.empty(); }

private:
  std::deque<PointerEvent> events_;
  bool moved_ = false; // a move has come through the queue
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
