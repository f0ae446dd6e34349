#pragma once

// What the window layer and the application see of each other: the application object that the
// layer creates once and calls every frame, the creation context it is built from, the frame
// context of one frame (input, clock, repaint requests, capture and close commands), and the
// thread-safe repaint signal that background work uses to wake the frame loop.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/platform/texture.hpp"

struct ImGuiContext;

namespace kovra::app::platform {

// When the next frame is due, as a time on the layer's clock (seconds). Any thread may ask for a
// repaint; the request wakes the frame loop from its wait. The frame loop consumes due requests
// when a frame begins, so a request made while a frame runs asks for the next frame.
class RepaintSignal {
public:
  using Clock = std::function<double()>;
  using Wake = std::function<void()>;
  RepaintSignal(Clock clock, Wake wake);

  void request_repaint();
  void request_repaint_after(double seconds);

  [[nodiscard]] double now() const { return clock_(); }
  // +infinity when nothing is requested.
  [[nodiscard]] double deadline() const noexcept { return deadline_.load(std::memory_order_acquire); }
  // Frame loop: takes the requests that are due at `now`.
  void begin_frame(double now) noexcept;

  static constexpr double kNever = std::numeric_limits<double>::infinity();

private:
  void lower_deadline(double at) noexcept;
  Clock clock_;
  Wake wake_;
  std::atomic<double> deadline_{kNever};
};

// A close request of the window (its close button, the window manager) waits here until the
// application confirms it, which ends the run, or cancels it. Nothing closes the window behind
// the application's back, so unsaved documents are always asked about.
class CloseLatch {
public:
  void request() noexcept { requested_ = true; }
  [[nodiscard]] bool requested() const noexcept { return requested_; }
  void confirm() noexcept {
    if (requested_)
      confirmed_ = true;
  }
  void cancel() noexcept { requested_ = false; }
  [[nodiscard]] bool confirmed() const noexcept { return confirmed_; }

private:
  bool requested_ = false;
  bool confirmed_ = false;
};

// Runs once with the framebuffer as it looks after the frame's GUI was drawn (rows top first).
using CaptureCallback = std::function<void(Image)>;

// What the GPU side offers when the window got an OpenGL 3.3 core context (and KOVRA_NO_GPU is
// not set); the GL entry points themselves come from libepoxy.
struct GpuState {
  int major = 0;
  int minor = 0;
  std::string renderer;
  std::string version;
};

struct FrameContext {
  ImGuiContext* gui = nullptr;
  const Fonts* fonts = nullptr;
  InputFrame* input = nullptr;
  CloseLatch* close = nullptr;
  std::shared_ptr<RepaintSignal> repaint;
  std::shared_ptr<TextureStore> textures;
  double time = 0.0;                 // seconds on the layer's clock
  std::uint64_t frame_index = 0;     // 0 for the first frame
  float width = 0.0f, height = 0.0f; // display size in points

  // Viewport commands, carried out after the frame's GUI was drawn.
  void request_capture(CaptureCallback callback) { capture = std::move(callback); }
  // A paint step that runs after the frame's GUI was built and before it is drawn, with the GL
  // context current and the framebuffer size in pixels: the 3D view renders its own image and
  // copies it under the GUI. The fake frame driver only counts it.
  void paint_before_gui(std::function<void(int, int)> paint) { before_gui = std::move(paint); }
  void close_window() noexcept { close_now = true; }

  std::optional<CaptureCallback> capture;
  std::function<void(int, int)> before_gui;
  bool close_now = false;
};

struct CreationContext {
  ImGuiContext* gui = nullptr;
  const Fonts* fonts = nullptr;
  std::optional<GpuState> gpu;
  Storage* storage = nullptr; // none when no data folder is known
  std::shared_ptr<RepaintSignal> repaint;
  std::shared_ptr<TextureStore> textures;
};

// The application side of the layer.
class Application {
public:
  virtual ~Application() = default;
  virtual void update(FrameContext& frame) = 0;
  // Called at the auto-save interval and once more before the application is dropped.
  virtual void save(Storage& /*storage*/) {}
  [[nodiscard]] virtual double auto_save_interval() const { return 30.0; }
  [[nodiscard]] virtual std::array<float, 4> clear_color() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  // Whether the GUI's own memory (window positions and sizes) is kept in the storage.
  [[nodiscard]] virtual bool persist_ui_memory() const { return true; }
  virtual void on_exit() {}
};

using AppCreator = std::function<std::unique_ptr<Application>(CreationContext&)>;

// The key under which the GUI's own memory is stored.
inline constexpr const char* kUiMemoryKey = "imgui";

} // namespace kovra::app::platform
