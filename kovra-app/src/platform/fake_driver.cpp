/*
 * Runs an Application through whole GUI frames with no window behind them: input calls gather
 * state or queue events, and `frame` feeds these to ImGui, lets the application update and records
 * what it asked for. Input takes two routes. Direct calls such as `press`, `type` and `scroll`
 * write into `pending_`, while taps, typed keys, clicks and queued moves wait in `taps_` and
 * `pointer_events_`, which `frame` starts before ImGui's own new frame. Time is whatever `now_`
 * holds, so two frames run without advancing the clock see the same time.
 */
#include "kovra-app/src/platform/fake_driver.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "kovra-app/src/platform/keyboard_focus.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app::platform {

namespace {

int imgui_key_index(Key key) {
  return static_cast<int>(key);
}

void map_legacy_keys(ImGuiIO& io) {
  // ImGui 1.86 reads named keys through the key map into KeysDown; the fake uses Key's values.
  io.KeyMap[ImGuiKey_Tab] = imgui_key_index(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = imgui_key_index(Key::Left);
  io.KeyMap[ImGuiKey_RightArrow] = imgui_key_index(Key::Right);
  io.KeyMap[ImGuiKey_UpArrow] = imgui_key_index(Key::Up);
  io.KeyMap[ImGuiKey_DownArrow] = imgui_key_index(Key::Down);
  io.KeyMap[ImGuiKey_PageUp] = imgui_key_index(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = imgui_key_index(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = imgui_key_index(Key::Home);
  io.KeyMap[ImGuiKey_End] = imgui_key_index(Key::End);
  io.KeyMap[ImGuiKey_Insert] = imgui_key_index(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = imgui_key_index(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = imgui_key_index(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = imgui_key_index(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = imgui_key_index(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = imgui_key_index(Key::Escape);
  io.KeyMap[ImGuiKey_A] = imgui_key_index(Key::A);
  io.KeyMap[ImGuiKey_C] = imgui_key_index(Key::C);
  io.KeyMap[ImGuiKey_V] = imgui_key_index(Key::V);
  io.KeyMap[ImGuiKey_X] = imgui_key_index(Key::X);
  io.KeyMap[ImGuiKey_Y] = imgui_key_index(Key::Y);
  io.KeyMap[ImGuiKey_Z] = imgui_key_index(Key::Z);
}

// Baking the fonts was most of what setting up a driver cost, and a test program sets up many:
// their GUI contexts share one atlas, baked once in the process and kept until it ends (nothing
// adds to it after the baking).
struct BakedAtlas {
  ImFontAtlas atlas;
  Fonts fonts;
};

// The pointer is static and never deleted, so the atlas outlives every driver's context whatever
// the order of destruction.
BakedAtlas& baked_atlas() {
  static BakedAtlas* const baked = [] {
    auto* b = new BakedAtlas;
    b->fonts = bake_fonts(b->atlas);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    b->atlas.GetTexDataAsRGBA32(&pixels, &w, &h); // no renderer: the atlas only has to exist
    b->atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    return b;
  }();
  return *baked;
}

} // namespace

FakeFrameDriver::FakeFrameDriver(float width, float height) : width_(width), height_(height) {
  // The caller's current context is put back at the end, so setting up a second driver does not
  // redirect GUI calls meant for the first. When none was current, the new one stays current.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  BakedAtlas& baked = baked_atlas();
  gui_ = ImGui::CreateContext(&baked.atlas);
  ImGui::SetCurrentContext(gui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  // As the window's renderer does: a draw list may pass 65,536 vertices, each command then
  // counting its indices from its own vertex offset. It must be known before the first frame.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  map_legacy_keys(io);
  fonts_ = baked.fonts;
  // Both callbacks reach into this driver, so whoever shares the signal must stop using it before
  // the driver is destroyed.
  repaint_ = std::make_shared<RepaintSignal>([this] { return now_.load(); }, [this] { ++wakes_; });
  if (previous)
    ImGui::SetCurrentContext(previous);
}

FakeFrameDriver::~FakeFrameDriver() {
  ImGui::DestroyContext(gui_);
}

// Unlike the constructor, this leaves the driver's context current, so GUI calls made while the
// application is being created land in it.
CreationContext FakeFrameDriver::creation_context(Storage* storage) {
  ImGui::SetCurrentContext(gui_);
  return CreationContext{gui_, &fonts_, std::nullopt, storage, repaint_, textures_};
}

void FakeFrameDriver::press(Key key, Modifiers modifiers) {
  // Ctrl and command mirror each other: giving either one sets both, so a handler may test
  // whichever it likes.
  if (modifiers.command)
    modifiers.ctrl = true;
  if (modifiers.ctrl)
    modifiers.command = true;
  pending_.keys.push_back(KeyPress{key, modifiers, false, false});
}

// The press reports only the tap's own modifiers in `modifiers`, but the union with the held ones
// in `held`; the release goes back to `held_`. With shift held, a tap with ctrl goes down with
// `held` = shift, ctrl and command, and comes up with `held` = shift alone.
void FakeFrameDriver::tap(Key key, Modifiers modifiers) {
  if (modifiers.command || modifiers.ctrl)
    modifiers.ctrl = modifiers.command = true;
  KeyEvent down;
  down.gui_key = imgui_key_index(key);
  down.down = true;
  down.key = key;
  down.modifiers = modifiers;
  down.held = modifiers;
  down.held.ctrl = down.held.command = held_.ctrl || held_.command || modifiers.ctrl;
  down.held.shift = held_.shift || modifiers.shift;
  down.held.alt = held_.alt || modifiers.alt;
  KeyEvent up = down;
  up.down = false;
  up.key = Key::None;
  up.held = held_;
  taps_.push(std::move(down));
  taps_.push(std::move(up));
}

void FakeFrameDriver::type(std::string text) {
  pending_.text += text;
}

// Decodes one UTF-8 character at a time and stops at the first invalid sequence, keeping what was
// queued up to there. A character without a key queues no press or release: "ač" gives down,
// character and up for the "a", then just the character for the "č".
void FakeFrameDriver::type_keys(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = core::utf8_decode(text, at);
    if (!c)
      return;
    at += c->length;
    const Key key = c->code < 0x80 ? key_from_char(static_cast<char>(c->code)) : Key::None;
    KeyEvent down;
    down.gui_key = imgui_key_index(key);
    down.down = true;
    down.key = key;
    down.held = held_;
    KeyEvent typed;
    typed.character = c->code;
    KeyEvent up = down;
    up.down = false;
    up.key = Key::None;
    if (key != Key::None)
      taps_.push(std::move(down));
    taps_.push(std::move(typed));
    if (key != Key::None)
      taps_.push(std::move(up));
  }
}

void FakeFrameDriver::move_pointer(float x, float y) {
  pending_.pointer.x = x;
  pending_.pointer.y = y;
  pending_.pointer.inside = true;
}

// A release does not clear `pressed`, so a button set down and up again before one frame still
// shows as down in it. Button numbers outside 0 to 2 are ignored.
void FakeFrameDriver::set_button(int button, bool down) {
  if (button >= 0 && button < 3) {
    pending_.pointer.buttons[button] = down;
    pending_.pointer.pressed[button] = pending_.pointer.pressed[button] || down;
  }
}

void FakeFrameDriver::click(int button) {
  queue_button(button, true);
  queue_button(button, false);
}

// The position travels in the event and not in `pending_`, which keeps it in order with button
// events queued around it.
void FakeFrameDriver::queue_move(float x, float y) {
  pending_.pointer.inside = true;
  pointer_events_.push(PointerEvent{PointerEvent::Kind::move, 0, false, x, y, now_.load()});
}

void FakeFrameDriver::queue_button(int button, bool down) {
  queue_button(button, down, now_.load());
}

void FakeFrameDriver::queue_button(int button, bool down, double at) {
  pointer_events_.push(PointerEvent{PointerEvent::Kind::button, button, down, 0.0f, 0.0f, at});
}

// A second paste before the frame replaces the first, whereas typed text and wheel steps add up.
void FakeFrameDriver::paste(std::string text) {
  pending_.paste = std::move(text);
}

void FakeFrameDriver::scroll(float dx, float dy) {
  pending_.pointer.scroll_x += dx;
  pending_.pointer.scroll_y += dy;
}

void FakeFrameDriver::frame(Application& app) {
  ImGui::SetCurrentContext(gui_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width_, height_);
  // The clock is read once, so that the queues, the repaint signal and the application all work
  // with the same time in this frame.
  const double now = now_.load();
  // Keys set by the frame before are released first; this is what limits a `press` to a single
  // frame.
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  io.KeyCtrl = held_.ctrl || held_.command;
  io.KeyShift = held_.shift;
  io.KeyAlt = held_.alt;
  pending_.modifiers = held_;
  io.MouseWheel = pending_.pointer.scroll_y;
  io.MouseWheelH = pending_.pointer.scroll_x;
  for (const KeyPress& k : pending_.keys) {
    io.KeysDown[imgui_key_index(k.key)] = true;
    io.KeyCtrl |= k.modifiers.ctrl;
    io.KeyShift |= k.modifiers.shift;
    io.KeyAlt |= k.modifiers.alt;
  }
  for (int b = 0; b < 3; ++b)
    io.MouseDown[b] = pending_.pointer.buttons[b] || pending_.pointer.pressed[b];
  if (!pending_.text.empty())
    io.AddInputCharactersUTF8(pending_.text.c_str());
  // (The state the last frame left tells whether the keyboard moves as this one begins.)
  taps_.begin_frame(io, pending_, keyboard_focus_on_its_way(*gui_));
  // System events are dated and moved to the pointer queue before that queue begins its frame
  // below, so a button event can take part in this very frame. Events with a negative button are
  // read for their stamps but not queued.
  stamps_.read(system_events_, now);
  for (const StampedEvent& e : system_events_)
    if (e.button >= 0)
      queue_button(e.button, e.down, stamps_.take_button(e.button, e.down, now));
  system_events_.clear();
  io.DeltaTime = gui_clock_.step(now, pointer_events_.begin_frame(io, pending_));
  // The position is taken after the pointer queue has had `pending_`, so a queued move counts in
  // the frame that delivers it. ImGui takes −FLT_MAX to mean that there is no mouse.
  io.MousePos =
      pending_.pointer.inside ? ImVec2(pending_.pointer.x, pending_.pointer.y) : ImVec2(-FLT_MAX, -FLT_MAX);

  repaint_->begin_frame(now);
  ImGui::NewFrame();
  FrameContext frame;
  frame.gui = gui_;
  frame.fonts = &fonts_;
  frame.input = &pending_;
  frame.close = &close_;
  frame.repaint = repaint_;
  frame.textures = textures_;
  frame.time = now;
  frame.frame_index = frame_index_++;
  frame.width = width_;
  frame.height = height_;
  app.update(frame);
  ImGui::Render();

  if (frame.before_gui)
    ++paints_before_gui_;
  // Nothing is drawn, so the capture is an opaque image of the clear colour. Each channel is
  // clamped and rounded: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
  if (frame.capture) {
    ++captures_;
    const auto cc = app.clear_color();
    Image image{static_cast<int>(width_), static_cast<int>(height_), {}};
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      for (int c = 0; c < 3; ++c)
        image.rgba[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(cc[c], 0.0f, 1.0f) * 255.0f));
      image.rgba[i + 3] = 255;
    }
    (*frame.capture)(std::move(image));
  }
  textures_->end_frame();
  taps_.end_frame(io);
  // Once set, `closed_` stays set, even when later frames are run.
  closed_ = closed_ || frame.close_now || close_.confirmed();
  // The copy must come before `pending_` is made ready for the next frame, or the flags left by
  // the handlers would be lost to `last_input`.
  last_input_ = pending_;
  pending_.begin_next_frame();
}

// The closing frame counts and advances the clock too: an application that closes in its third
// frame gives 3 and 0.05 s. A driver already closed, or a limit of 0, runs nothing and gives 0.
std::uint64_t FakeFrameDriver::run_until_closed(Application& app, std::uint64_t limit) {
  std::uint64_t n = 0;
  while (!closed_ && n < limit) {
    frame(app);
    advance(1.0 / 60.0);
    ++n;
  }
  return n;
}

} // namespace kovra::app::platform
