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
//
// When an event came is the window system's own stamp of it (SystemEventTimes): the window reads
// its events only between frames, and a click read after a slow frame may have come at its start
// or at its end. Dated by when it was read, or by the start of the frame it came in, the first
// click of a double click late in a slow frame and the second early in the next were as far apart
// as a frame, past the double-click time, and two single clicks far apart within one slow frame
// read as a double click.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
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

// An input event as the window system queued it: its stamp, the system's clock in milliseconds
// (which starts where the system chose and wraps after 2^32), and which button it moved, if any.
struct StampedEvent {
  std::uint32_t stamp = 0;
  int button = -1; // 0 primary, 1 secondary, 2 middle; -1 for any other event
  bool down = false;
};

// The window system's stamps on the window's clock. The system's clock runs behind the window's
// by an offset nobody tells; every event read is a bound on it (it came before it was read), and
// the least seen is taken, which events read while the window waited bring to within a
// millisecond or two. The bound is let up by a millisecond a second, so that a system clock that
// runs slower than ours (another machine's) is followed.
class SystemEventTimes {
public:
  // The events the system had queued when the window looked, in order, read at `read_at`; the
  // button events among them wait for their callbacks (those of an earlier look that none took
  // are dropped: the window reads all of a look before it looks again).
  void read(std::span<const StampedEvent> events, double read_at);
  // When the button event a callback reports came, on the window's clock: the first waiting one
  // of that button and direction (waiting ones before it go), or `read_at` when none waits (the
  // event came after the look, while the window read).
  [[nodiscard]] double take_button(int button, bool down, double read_at);

private:
  struct Waiting {
    int button = 0;
    bool down = false;
    double at = 0.0;
  };
  // The stamp in milliseconds since the first one seen, across the wrap.
  std::int64_t unwrap(std::uint32_t stamp);

  std::deque<Waiting> waiting_;
  std::optional<std::uint32_t> last_stamp_;
  std::int64_t last_ms_ = 0;
  std::optional<double> offset_; // the window's clock minus the system's, in seconds
  double offset_read_at_ = 0.0;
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
