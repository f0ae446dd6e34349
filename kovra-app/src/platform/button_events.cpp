/*
 * Splits the queued mouse button events over frames, at most one event for each button in a frame,
 * and works out the GUI's time step from when the first event of a frame came.
 */
#include "kovra-app/src/platform/button_events.hpp"

#include <algorithm>
#include <array>

#include <imgui.h>

namespace kovra::app::platform {

namespace {

// The toolkit asserts a positive step.
constexpr double kMinStep = 1e-4;
constexpr int kButtons = 3;

} // namespace

void ButtonEventQueue::push(ButtonEvent event) {
  if (event.button >= 0 && event.button < kButtons)
    events_.push_back(event);
}

std::optional<double> ButtonEventQueue::begin_frame(ImGuiIO& io, InputFrame& input) {
  std::optional<double> first;
  std::array<bool, kButtons> touched{};
  while (!events_.empty()) {
    const ButtonEvent e = events_.front();
    const auto b = static_cast<std::size_t>(e.button);
    if (touched[b])
      break;
    touched[b] = true;
    if (!first)
      first = e.time;
    input.pointer.buttons[b] = e.down;
    input.pointer.pressed[b] = input.pointer.pressed[b] || e.down;
    events_.pop_front();
  }
  for (std::size_t b = 0; b < kButtons; ++b)
    io.MouseDown[b] = input.pointer.buttons[b] || input.pointer.pressed[b];
  return first;
}

float GuiClock::step(double now, std::optional<double> first_event) {
  if (!last_) {
    last_ = now;
    return 1.0f / 60.0f;
  }
  // With the last frame at 10.00 and an event at 10.05, a frame at 10.40 steps 0.05; a frame at
  // 10.50 without events then steps 0.45. An event no later than the last frame steps kMinStep.
  const double at = std::max(first_event ? std::min(now, *first_event) : now, *last_ + kMinStep);
  const auto step = static_cast<float>(at - *last_);
  last_ = at;
  return step;
}

} // namespace kovra::app::platform
