#pragma once

// Drives an Application frame by frame without a window, for tests: a GUI context with the real
// fonts and a display size, scripted input for the next frame, a clock the test sets, and sinks
// that record what the application asked of the window (repaints, captures, closing).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/platform/key_events.hpp"
#include "kovra-app/src/platform/pointer_events.hpp"

namespace kovra::app::platform {

class FakeFrameDriver {
public:
  explicit FakeFrameDriver(float width = 1600.0f, float height = 900.0f);
  ~FakeFrameDriver();
  FakeFrameDriver(const FakeFrameDriver&) = delete;
  FakeFrameDriver& operator=(const FakeFrameDriver&) = delete;

  // A creation context over this driver's GUI, fonts, clock and the given storage.
  [[nodiscard]] CreationContext creation_context(Storage* storage = nullptr);

  // Clock.
  void set_time(double seconds) noexcept { now_.store(seconds); }
  void advance(double seconds) noexcept { now_.store(now_.load() + seconds); }
  [[nodiscard]] double time() const noexcept { return now_.load(); }

  // Scripted input, delivered with the next frame. A press holds the key down for that frame.
  void press(Key key, Modifiers modifiers = {});
  // A quick tap as the window gets one: the key goes down and up again before the frame, and
  // reaches the frames through the window's key queue (key_events.hpp), in order with other taps.
  void tap(Key key, Modifiers modifiers = {});
  void type(std::string text);
  // Text typed as the window gets it: for each character the press of its key (letters and
  // digits), the character and the release, through the window's key queue like `tap`.
  void type_keys(std::string_view text);
  void move_pointer(float x, float y);
  void set_button(int button, bool down);
  // A click as the window gets one: the button goes down and up again at the clock's time, and
  // reaches the frames through the window's pointer queue (pointer_events.hpp), in order with
  // other clicks and queued moves.
  void click(int button = 0);
  // A move and a button event as the window gets them, through the pointer queue: a press, moves
  // and a release queued before one frame reach the frames as the window's would.
  void queue_move(float x, float y);
  void queue_button(int button, bool down);
  // An event as the window system queues it, with its own stamp: the next frame reads it as the
  // window reads what came while the frame before ran, and a button event goes on through the
  // pointer queue dated by its stamp (SystemEventTimes).
  void system_event(StampedEvent event) { system_events_.push_back(event); }
  void paste(std::string text);
  // The copy request the window makes of Ctrl+C (the press itself is a separate `press`).
  void copy() { pending_.copy = true; }
  // Wheel steps of the next frame, and the modifiers held while the next frames run.
  void scroll(float dx, float dy);
  void hold(Modifiers modifiers) { held_ = modifiers; }
  void request_close() { close_.request(); }

  // Runs one frame of the application.
  void frame(Application& app);
  // Runs frames until the application closes the window or `limit` frames have run; each frame
  // advances the clock by one sixtieth of a second. Answers the number of frames run.
  std::uint64_t run_until_closed(Application& app, std::uint64_t limit);

  // Sinks.
  [[nodiscard]] RepaintSignal& repaint() noexcept { return *repaint_; }
  [[nodiscard]] std::uint64_t wakes() const noexcept { return wakes_; }
  [[nodiscard]] std::uint64_t captures() const noexcept { return captures_; }
  // Frames that asked for a paint step before the GUI (the 3D view's image).
  [[nodiscard]] std::uint64_t paints_before_gui() const noexcept { return paints_before_gui_; }
  // The image handed to capture callbacks: the display size, filled with the clear colour.
  [[nodiscard]] bool closed() const noexcept { return closed_; }
  [[nodiscard]] CloseLatch& close_latch() noexcept { return close_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return frame_index_; }
  [[nodiscard]] ImGuiContext* gui() const noexcept { return gui_; }
  [[nodiscard]] const Fonts& fonts() const noexcept { return fonts_; }
  [[nodiscard]] const CountingTextureStore& textures() const noexcept { return *textures_; }
  // The input of the last frame as the handlers left it (consumed flags included).
  [[nodiscard]] const InputFrame& last_input() const noexcept { return last_input_; }

private:
  void queue_button(int button, bool down, double at);

  ImGuiContext* gui_ = nullptr;
  Fonts fonts_;
  float width_, height_;
  std::atomic<double> now_{0.0}; // read by repaint requests from worker threads
  std::atomic<std::uint64_t> wakes_{0};
  GuiClock gui_clock_;
  std::uint64_t frame_index_ = 0;
  std::uint64_t captures_ = 0;
  std::uint64_t paints_before_gui_ = 0;
  Modifiers held_;
  bool closed_ = false;
  InputFrame pending_;
  KeyEventQueue taps_;
  PointerEventQueue pointer_events_;
  std::vector<StampedEvent> system_events_;
  SystemEventTimes stamps_;
  InputFrame last_input_;
  CloseLatch close_;
  std::shared_ptr<RepaintSignal> repaint_;
  std::shared_ptr<CountingTextureStore> textures_ = std::make_shared<CountingTextureStore>();
};

} // namespace kovra::app::platform
