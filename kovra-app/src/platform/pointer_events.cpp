/*
 * Spreads queued pointer events over frames and dates them, so that the toolkit sees each button
 * change and measures the time between clicks correctly. SystemEventTimes turns the system's
 * stamps into times on the window's clock, and PointerEventQueue answers with the time of the
 * first button event a frame takes. GuiClock accepts such a time and ends the frame's step there
 * instead of at the present.
 */
#include "kovra-app/src/platform/pointer_events.hpp"

#include <algorithm>
#include <array>

#include <imgui.h>

namespace kovra::app::platform {

namespace {

// The toolkit asserts a positive step.
constexpr double kMinStep = 1e-4;
constexpr int kButtons = 3;
// How fast the bound on the system clock's offset is let up (seconds a second).
constexpr double kStampDrift = 1e-3;

} // namespace

void PointerEventQueue::push(PointerEvent event) {
  // begin_frame uses the button as an array index without checking it again, so other buttons must
  // be dropped here.
  if (event.kind == PointerEvent::Kind::move || (event.button >= 0 && event.button < kButtons))
    events_.push_back(event);
}

std::optional<double> PointerEventQueue::begin_frame(ImGuiIO& io, InputFrame& input) {
  std::optional<double> first;
  std::array<bool, kButtons> touched{};
  bool buttons_changed = false;
  bool dragged = false; // a move with a button held
  const auto any_held = [&] { return std::ranges::any_of(input.pointer.buttons, [](bool b) { return b; }); };
  while (!events_.empty()) {
    const PointerEvent e = events_.front();
    if (e.kind == PointerEvent::Kind::move) {
      if (buttons_changed)
        break;
      dragged = dragged || any_held();
      input.pointer.x = e.x;
      input.pointer.y = e.y;
      moved_ = true;
    } else {
      const auto b = static_cast<std::size_t>(e.button);
      // A press and release of one button queued together take two frames: the press goes now, and
      // the release stops the loop and stays at the front for the next frame.
      if (touched[b] || dragged)
        break;
      touched[b] = true;
      buttons_changed = true;
      if (!first)
        first = e.time;
      input.pointer.buttons[b] = e.down;
      input.pointer.pressed[b] = input.pointer.pressed[b] || e.down;
    }
    events_.pop_front();
  }
  for (std::size_t b = 0; b < kButtons; ++b)
    io.MouseDown[b] = input.pointer.buttons[b] || input.pointer.pressed[b];
  return first;
}

void PointerEventQueue::place_pointer(ImGuiIO& io, const InputFrame& input) const {
  if (moved_ && ImGui::IsMousePosValid(&io.MousePos))
    io.MousePos = ImVec2(input.pointer.x, input.pointer.y);
}

std::int64_t SystemEventTimes::unwrap(std::uint32_t stamp) {
  // The unsigned difference survives the wrap: stamp 5 after 4294967290 gives 11 ms. The signed
  // cast lets a slightly older stamp step back instead of jumping ahead by almost 2^32.
  if (last_stamp_)
    last_ms_ += static_cast<std::int32_t>(stamp - *last_stamp_);
  last_stamp_ = stamp;
  return last_ms_;
}

void SystemEventTimes::read(std::span<const StampedEvent> events, double read_at) {
  waiting_.clear();
  std::vector<std::int64_t> ms;
  ms.reserve(events.size());
  for (const StampedEvent& e : events) {
    ms.push_back(unwrap(e.stamp));
    // An event at 4.000 s read at 10.000 bounds the offset at 6.000; one at 4.100 read at 10.050
    // lowers it to 5.950.
    const double bound = read_at - static_cast<double>(ms.back()) / 1000.0;
    if (offset_)
      offset_ = *offset_ + kStampDrift * std::max(0.0, read_at - offset_read_at_);
    offset_ = offset_ ? std::min(*offset_, bound) : bound;
    offset_read_at_ = read_at;
  }
  // A second pass, so that every button event is dated with the offset left after the whole batch.
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].button >= 0 && events[i].button < kButtons)
      waiting_.push_back(
          Waiting{events[i].button, events[i].down, static_cast<double>(ms[i]) / 1000.0 + *offset_});
}

double SystemEventTimes::take_button(int button, bool down, double read_at) {
  const auto found =
      std::ranges::find_if(waiting_, [&](const Waiting& w) { return w.button == button && w.down == down; });
  if (found == waiting_.end())
    return read_at;
  const double at = std::min(found->at, read_at);
  waiting_.erase(waiting_.begin(), std::next(found));
  return at;
}

float GuiClock::step(double now, std::optional<double> first_event) {
  if (!last_) {
    last_ = now;
    return 1.0f / 60.0f;
  }
  // With the last step at 10.00, a click at 10.05 and now at 10.30, this frame steps 0.05 s; an
  // eventless frame at 10.35 then steps the remaining 0.30 s.
  const double at = std::max(first_event ? std::min(now, *first_event) : now, *last_ + kMinStep);
  const auto step = static_cast<float>(at - *last_);
  last_ = at;
  return step;
}

} // namespace kovra::app::platform
