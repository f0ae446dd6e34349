#include "kovra-app/src/platform/application.hpp"

#include <cmath>

namespace kovra::app::platform {

RepaintSignal::RepaintSignal(Clock clock, Wake wake) : clock_(std::move(clock)), wake_(std::move(wake)) {}

void RepaintSignal::lower_deadline(double at) noexcept {
  double current = deadline_.load(std::memory_order_acquire);
  while (at < current && !deadline_.compare_exchange_weak(current, at, std::memory_order_acq_rel)) {
  }
}

void RepaintSignal::request_repaint() {
  lower_deadline(clock_());
  if (wake_)
    wake_();
}

void RepaintSignal::request_repaint_after(double seconds) {
  if (!(seconds >= 0.0)) // NaN and negative delays mean at once
    seconds = 0.0;
  const bool sooner = clock_() + seconds < deadline();
  lower_deadline(clock_() + seconds);
  // The loop's wait must be shortened only when the new deadline comes before the old one.
  if (sooner && wake_)
    wake_();
}

void RepaintSignal::begin_frame(double now) noexcept {
  double current = deadline_.load(std::memory_order_acquire);
  while (current <= now && !deadline_.compare_exchange_weak(current, kNever, std::memory_order_acq_rel)) {
  }
}

} // namespace kovra::app::platform
