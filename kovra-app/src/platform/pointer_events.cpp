#include "kovra-app/src/platform/pointer_events.hpp"

#include <algorithm>
#include <array>

#include <imgui.h>

namespace kovra::app::platform {

namespace {

// The toolkit asserts a positive step.
constexpr double kMinStep = 1e-4;
constexpr int kButtons = 3;

} // namespace

void PointerEventQueue::push(PointerEvent event) {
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

float GuiClock::step(double now, std::optional<double> first_event) {
  if (!last_) {
    last_ = now;
    return 1.0f / 60.0f;
  }
  const double at = std::max(first_event ? std::min(now, *first_event) : now, *last_ + kMinStep);
  const auto step = static_cast<float>(at - *last_);
  last_ = at;
  return step;
}

} // namespace kovra::app::platform
