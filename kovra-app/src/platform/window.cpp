#include "kovra-app/src/platform/window.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/platform/font_baker.hpp"
#include "kovra-app/src/platform/key_events.hpp"
#include "kovra-app/src/platform/keyboard_focus.hpp"
#include "kovra-app/src/platform/pointer_events.hpp"
#include "kovra-app/src/platform/system_queue.hpp"
#include "kovra-app/src/platform/wake.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app::platform {

namespace {

constexpr std::string_view kWindowLog = "kovra_app::platform";
// How many frames in a row the loop paints only because the frame before changed what is shown.
constexpr int kMaxSettlingFrames = 20;

std::string g_last_glfw_error;

void on_glfw_error(int code, const char* description) {
  g_last_glfw_error = fmt::format("GLFW {:#x}: {}", code, description ? description : "");
}

// Everything the callbacks reach through the window's user pointer.
struct WindowState {
  InputFrame input;
  KeyEventQueue keys;
  PointerEventQueue pointer;
  GuiClock gui_clock;
  std::array<bool, GLFW_KEY_LAST + 1> held{}; // keys down, by GLFW key code
  CloseLatch close;
  std::shared_ptr<RepaintSignal> repaint;
  bool had_events = false;
  SystemEventTimes stamps; // of the button events the window system has queued
};

double clock_seconds() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

WindowState& state_of(GLFWwindow* w) {
  return *static_cast<WindowState*>(glfwGetWindowUserPointer(w));
}

Modifiers modifiers_of(int mods) {
  Modifiers m;
  m.alt = (mods & GLFW_MOD_ALT) != 0;
  m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
  m.shift = (mods & GLFW_MOD_SHIFT) != 0;
  m.command = m.ctrl; // the primary modifier on this platform
  return m;
}

Key key_of(int key, int scancode) {
  const bool printable = key == GLFW_KEY_UNKNOWN || (key > GLFW_KEY_SPACE && key <= GLFW_KEY_WORLD_2);
  return key_from_glfw(key, printable ? glfwGetKeyName(key, scancode) : nullptr);
}

void note_event(WindowState& s) {
  s.had_events = true;
  s.repaint->request_repaint();
}

// Keys and characters go through the queue, which hands them to the GUI and to the frame's input
// one frame at a time (see key_events.hpp); the toolkit's modifiers follow the modifier keys as
// its own callback would set them.
void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  WindowState& s = state_of(w);
  if (key >= 0 && key < static_cast<int>(s.held.size()))
    s.held[static_cast<std::size_t>(key)] = action != GLFW_RELEASE;
  const auto held = [&](int a, int b) {
    return s.held[static_cast<std::size_t>(a)] || s.held[static_cast<std::size_t>(b)];
  };
  s.input.modifiers = modifiers_of(mods);
  KeyEvent e;
  e.gui_key = key;
  e.down = action == GLFW_PRESS || action == GLFW_REPEAT;
  e.repeat = action == GLFW_REPEAT;
  e.modifiers = modifiers_of(mods);
  e.held.ctrl = e.held.command = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  e.held.shift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  e.held.alt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  if (e.down) {
    const Key k = key_of(key, scancode);
    const Modifiers& m = e.modifiers;
    e.key = k;
    const bool ctrl_only = m.ctrl && !m.alt && !m.shift;
    if ((ctrl_only && k == Key::C) || (ctrl_only && k == Key::Insert))
      e.copy = true;
    else if (ctrl_only && k == Key::X)
      e.cut = true;
    else if ((ctrl_only && k == Key::V) || (m.shift && !m.ctrl && !m.alt && k == Key::Insert)) {
      const char* clip = glfwGetClipboardString(w);
      e.paste = clip ? std::string(clip) : std::string();
    }
  }
  s.keys.push(std::move(e));
  note_event(s);
}

void on_char(GLFWwindow* w, unsigned int codepoint) {
  WindowState& s = state_of(w);
  KeyEvent e;
  e.character = static_cast<char32_t>(codepoint);
  s.keys.push(std::move(e));
  note_event(s);
}

// The primary, secondary and middle buttons and the pointer's moves go through the queue, which
// hands each press and release to a frame of its own, at the place it happened (see
// pointer_events.hpp), and replaces what the toolkit's backend reads of them; further buttons stay
// with the backend alone.
void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  WindowState& s = state_of(w);
  const bool down = action == GLFW_PRESS;
  s.pointer.push(PointerEvent{PointerEvent::Kind::button, button, down, 0.0f, 0.0f,
                              s.stamps.take_button(button, down, clock_seconds())});
  s.input.modifiers = modifiers_of(mods);
  note_event(s);
}

void on_scroll(GLFWwindow* w, double dx, double dy) {
  ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
  WindowState& s = state_of(w);
  s.input.pointer.scroll_x += static_cast<float>(dx);
  s.input.pointer.scroll_y += static_cast<float>(dy);
  note_event(s);
}

void on_cursor_pos(GLFWwindow* w, double x, double y) {
  WindowState& s = state_of(w);
  s.pointer.push(PointerEvent{PointerEvent::Kind::move, 0, false, static_cast<float>(x),
                              static_cast<float>(y), clock_seconds()});
  note_event(s);
}

void on_cursor_enter(GLFWwindow* w, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  WindowState& s = state_of(w);
  s.input.pointer.inside = entered != 0;
  note_event(s);
}

void on_focus(GLFWwindow* w, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  note_event(state_of(w));
}

void on_close(GLFWwindow* w) {
  // The application decides; the system's request stays latched until it does.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  WindowState& s = state_of(w);
  s.close.request();
  note_event(s);
}

void on_refresh(GLFWwindow* w) {
  state_of(w).repaint->request_repaint();
}

// What the frame put on the screen, as one number: the GUI's draw lists (vertices, indices,
// clip rectangles and textures) and the place, size and visibility of its windows, the open
// popups among them. A window the GUI keeps hidden while it measures its first frame changes it
// too, so the frame that finally shows the window is painted.
std::uint64_t shown_fingerprint(const ImDrawData& data, const ImGuiContext& g) {
  core::Fnv1a64 h;
  const auto bytes = [&](const void* p, std::size_t n) {
    h.update(std::span(static_cast<const std::uint8_t*>(p), n));
  };
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list.CmdBuffer) {
      bytes(&c.ClipRect, sizeof c.ClipRect);
      h.update_u64_le(reinterpret_cast<std::uintptr_t>(c.TextureId));
      h.update_u32_le(c.ElemCount);
    }
  }
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active)
      continue;
    h.update_u32_le(w->ID);
    bytes(&w->Pos, sizeof w->Pos);
    bytes(&w->Size, sizeof w->Size);
    h.update_u32_le(w->Hidden ? 1u : 0u);
  }
  for (const ImGuiPopupData& popup : g.OpenPopupStack)
    h.update_u32_le(popup.PopupId);
  return h.value();
}

// A switch of the environment for runs without a user: on only when set to "1".
bool env_switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

std::optional<GpuState> gpu_state(bool core) {
  if (!core || env_switch_on("KOVRA_NO_GPU"))
    return std::nullopt;
  const int version = epoxy_gl_version();
  GpuState gpu;
  gpu.major = version / 10;
  gpu.minor = version % 10;
  if (const auto* r = glGetString(GL_RENDERER))
    gpu.renderer = reinterpret_cast<const char*>(r);
  if (const auto* v = glGetString(GL_VERSION))
    gpu.version = reinterpret_cast<const char*>(v);
  if (version < 33)
    return std::nullopt;
  return gpu;
}

void set_context_hints(const WindowOptions& options, bool core) {
  glfwDefaultWindowHints();
  if (core) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, 0); // captures are opaque
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
}

void save_all(Application& app, Storage* storage) {
  if (!storage)
    return;
  app.save(*storage);
  if (app.persist_ui_memory()) {
    std::size_t size = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&size);
    storage->set(kUiMemoryKey, std::string(ini, size));
  }
  if (auto r = storage->flush(); !r)
    core::log_error(kWindowLog, "ulozeni stavu selhalo: {}", r.error());
}

std::optional<Storage> open_storage(std::string_view app_name) {
  const auto folder = app_data_folder(app_name);
  if (!folder)
    return std::nullopt;
  const std::filesystem::path file = *folder / "storage.txt";
  auto storage = Storage::open(file);
  if (storage)
    return std::move(*storage);
  // Keep the unreadable file for the user instead of overwriting it at the next save.
  core::log_warn(kWindowLog, "{}", storage.error());
  std::error_code ec;
  std::filesystem::path aside = file;
  aside += ".poskozeny";
  std::filesystem::rename(file, aside, ec);
  return Storage(file);
}

} // namespace

Key key_from_glfw(int key, const char* layout_name) noexcept {
  if (layout_name && layout_name[0] && !layout_name[1]) {
    if (Key k = key_from_char(layout_name[0]); k != Key::None)
      return k;
  }
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (key - GLFW_KEY_A));
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
    return static_cast<Key>(static_cast<int>(Key::Num0) + (key - GLFW_KEY_0));
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
    return static_cast<Key>(static_cast<int>(Key::Num0) + (key - GLFW_KEY_KP_0));
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (key - GLFW_KEY_F1));
  switch (key) {
  case GLFW_KEY_ESCAPE:
    return Key::Escape;
  case GLFW_KEY_ENTER:
  case GLFW_KEY_KP_ENTER:
    return Key::Enter;
  case GLFW_KEY_TAB:
    return Key::Tab;
  case GLFW_KEY_BACKSPACE:
    return Key::Backspace;
  case GLFW_KEY_DELETE:
    return Key::Delete;
  case GLFW_KEY_INSERT:
    return Key::Insert;
  case GLFW_KEY_SPACE:
    return Key::Space;
  case GLFW_KEY_LEFT:
    return Key::Left;
  case GLFW_KEY_RIGHT:
    return Key::Right;
  case GLFW_KEY_UP:
    return Key::Up;
  case GLFW_KEY_DOWN:
    return Key::Down;
  case GLFW_KEY_HOME:
    return Key::Home;
  case GLFW_KEY_END:
    return Key::End;
  case GLFW_KEY_PAGE_UP:
    return Key::PageUp;
  case GLFW_KEY_PAGE_DOWN:
    return Key::PageDown;
  default:
    return Key::None;
  }
}

std::string PlatformError::debug_text() const {
  return fmt::format("Platform(\"{}\")", message);
}

Image read_framebuffer(int width, int height) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> tmp(row);
  for (int y = 0; y < height / 2; ++y) {
    std::uint8_t* a = image.rgba.data() + row * y;
    std::uint8_t* b = image.rgba.data() + row * (height - 1 - y);
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    image.rgba[i] = 255;
  return image;
}

std::expected<void, PlatformError> run(std::string_view app_name, const WindowOptions& options,
                                       AppCreator creator) {
  IMGUI_CHECKVERSION();
  ImGuiContext* gui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr; // UI memory lives in the storage
  // The glyphs of every size are rasterised while the window system opens the window and its GL
  // context, which takes as long again: neither needs the other. Until the baker is joined this
  // thread calls nothing of the GUI's, so the atlas is the baker's alone.
  FontBaker baker(*io.Fonts);
  const auto fail = [&](std::string why) {
    (void)baker.join();
    ImGui::DestroyContext(gui);
    return std::unexpected(PlatformError{fmt::format("okno nelze otevřít: {}", why)});
  };

  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit())
    return fail(g_last_glfw_error);

  bool core = true;
  set_context_hints(options, true);
  GLFWwindow* window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    // Without OpenGL 3.3 core the GUI still runs on whatever context the system offers.
    core::log_warn(kWindowLog, "OpenGL 3.3 core neni k dispozici ({}), zkousi se vychozi kontext",
                   g_last_glfw_error);
    core = false;
    set_context_hints(options, false);
    window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  }
  if (!window) {
    const std::string why = g_last_glfw_error;
    glfwTerminate();
    return fail(why);
  }
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (options.icon) {
    GLFWimage icon{options.icon->width, options.icon->height,
                   const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &icon);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0); // the loop paces itself

  WindowState ws;
  // Every wake-up of the loop, a repaint request as much as a worker's or a signal's wake, goes
  // through the one pipe of `wake_ui`; its listener posts the window system's empty event.
  ws.repaint = std::make_shared<RepaintSignal>(clock_seconds, [] { wake_ui_for_deadline(); });
  std::optional<WakeListener> waker(std::in_place, [] { glfwPostEmptyEvent(); });
  glfwSetWindowUserPointer(window, &ws);

  const Fonts fonts = baker.join();
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetCursorEnterCallback(window, on_cursor_enter);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetWindowCloseCallback(window, on_close);
  glfwSetWindowRefreshCallback(window, on_refresh);
  ImGui_ImplOpenGL3_Init(core ? "#version 330 core" : "#version 130");

  std::optional<Storage> storage = open_storage(app_name);
  const std::shared_ptr<TextureStore> textures = gl_texture_store();
  CreationContext creation{gui, &fonts, gpu_state(core), storage ? &*storage : nullptr, ws.repaint, textures};
  std::unique_ptr<Application> app = creator(creation);
  if (app->persist_ui_memory() && storage) {
    if (auto ini = storage->get(kUiMemoryKey))
      ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
  }

  const bool paint_uncaptured =
      options.paint_uncaptured_frames && !env_switch_on("KOVRA_PAINT_CAPTURES_ONLY");
  const double min_interval = 1.0 / kMaxFramesPerSecond;
  double last_frame = -min_interval;
  double last_save = clock_seconds();
  std::uint64_t frame_index = 0;
  std::uint64_t last_shown = 0;
  int settling = 0; // frames in a row painted because the one before changed what is shown
  bool woken = false;
  ws.repaint->request_repaint(); // the first frame
  for (;;) {
    double now = clock_seconds();
    const auto due = [&] {
      return std::max(woken ? now : ws.repaint->deadline(), last_frame + min_interval);
    };
    woken = woken || waker->take();
    // What came while the last frame ran, with the system's stamps, before GLFW reads it; what
    // comes while the loop waits is read as it comes.
    ws.stamps.read(queued_system_events(), clock_seconds());
    if (now < due()) {
      if (due() == RepaintSignal::kNever)
        glfwWaitEvents();
      else
        glfwWaitEventsTimeout(std::min(due() - now, 3600.0));
    } else {
      glfwPollEvents();
    }
    now = clock_seconds();
    woken = woken || waker->take();
    if (now < due())
      continue;
    woken = false;
    ws.repaint->begin_frame(now);
    last_frame = now;

    // (The state the last frame left tells whether the keyboard moves as this one begins.)
    ws.keys.begin_frame(io, ws.input, keyboard_focus_on_its_way(*gui));
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // After the backend, which reads the pointer and the buttons as they are now and steps by the
    // real clock.
    io.DeltaTime = ws.gui_clock.step(now, ws.pointer.begin_frame(io, ws.input));
    ws.pointer.place_pointer(io, ws.input);
    ImGui::NewFrame();
    FrameContext frame;
    frame.gui = gui;
    frame.fonts = &fonts;
    frame.input = &ws.input;
    frame.close = &ws.close;
    frame.repaint = ws.repaint;
    frame.textures = textures;
    frame.time = now;
    frame.frame_index = frame_index++;
    frame.width = io.DisplaySize.x;
    frame.height = io.DisplaySize.y;
    app->update(frame);
    ImGui::Render();

    // A frame that nobody sees (see WindowOptions) is not painted; one that is read back is.
    if (paint_uncaptured || frame.capture) {
      int fb_w = 0, fb_h = 0;
      glfwGetFramebufferSize(window, &fb_w, &fb_h);
      const auto cc = app->clear_color();
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(cc[0], cc[1], cc[2], cc[3]);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      if (frame.before_gui)
        frame.before_gui(fb_w, fb_h);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame.capture && fb_w > 0 && fb_h > 0)
        (*frame.capture)(read_framebuffer(fb_w, fb_h));
      glfwSwapBuffers(window);
    }
    // Textures dropped during the frame were still drawn by it.
    textures->end_frame();
    ws.keys.end_frame(io);

    // A frame that changed what is shown is followed by another until one changes nothing: what
    // the frame's queued actions opened, a window the GUI measured while hidden and a window
    // that resized itself to its content all come out in later frames, with no input needed.
    // The GUI also settles hover and focus changes one frame after the input that caused them.
    // A window whose content changes in every frame by itself stops being followed after a few
    // frames, so that an idle window paints nothing.
    const std::uint64_t shown = shown_fingerprint(*ImGui::GetDrawData(), *gui);
    const bool changed = shown != last_shown;
    last_shown = shown;
    settling = ws.had_events || !changed ? 0 : settling + 1;
    if (ws.had_events || ws.keys.waiting() || ws.pointer.waiting() ||
        (changed && settling <= kMaxSettlingFrames))
      ws.repaint->request_repaint();
    ws.had_events = false;
    ws.input.begin_next_frame();

    if (frame.close_now || ws.close.confirmed())
      break;
    if (now - last_save >= app->auto_save_interval()) {
      save_all(*app, storage ? &*storage : nullptr);
      last_save = now;
    }
  }

  save_all(*app, storage ? &*storage : nullptr);
  app->on_exit();
  app.reset();
  waker.reset();         // before the window system goes
  textures->end_frame(); // while the GL context still exists
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(gui);
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

} // namespace kovra::app::platform
