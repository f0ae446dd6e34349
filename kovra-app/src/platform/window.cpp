#include "kovra-app/src/platform/window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app::platform {

namespace {

constexpr std::string_view kLog = "kovra_app::platform";

std::string g_last_glfw_error;

void on_glfw_error(int code, const char* description) {
  g_last_glfw_error = fmt::format("GLFW {:#x}: {}", code, description ? description : "");
}

// Everything the callbacks reach through the window's user pointer.
struct WindowState {
  InputFrame input;
  CloseLatch close;
  std::shared_ptr<RepaintSignal> repaint;
  bool had_events = false;
};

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

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
  WindowState& s = state_of(w);
  s.input.modifiers = modifiers_of(mods);
  if (action == GLFW_PRESS || action == GLFW_REPEAT) {
    const Key k = key_of(key, scancode);
    const Modifiers m = modifiers_of(mods);
    if (k != Key::None)
      s.input.keys.push_back(KeyPress{k, m, action == GLFW_REPEAT, false});
    const bool ctrl_only = m.ctrl && !m.alt && !m.shift;
    if ((ctrl_only && k == Key::C) || (ctrl_only && k == Key::Insert))
      s.input.copy = true;
    else if (ctrl_only && k == Key::X)
      s.input.cut = true;
    else if ((ctrl_only && k == Key::V) || (m.shift && !m.ctrl && !m.alt && k == Key::Insert)) {
      const char* clip = glfwGetClipboardString(w);
      s.input.paste = clip ? std::string(clip) : std::string();
    }
  }
  note_event(s);
}

void on_char(GLFWwindow* w, unsigned int codepoint) {
  ImGui_ImplGlfw_CharCallback(w, codepoint);
  WindowState& s = state_of(w);
  core::utf8_append(s.input.text, static_cast<char32_t>(codepoint));
  note_event(s);
}

void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  WindowState& s = state_of(w);
  const int index = button == GLFW_MOUSE_BUTTON_LEFT ? 0 : button == GLFW_MOUSE_BUTTON_RIGHT ? 1 : 2;
  if (button <= GLFW_MOUSE_BUTTON_MIDDLE) {
    s.input.pointer.buttons[index] = action == GLFW_PRESS;
    s.input.pointer.pressed[index] = s.input.pointer.pressed[index] || action == GLFW_PRESS;
  }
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
  s.input.pointer.x = static_cast<float>(x);
  s.input.pointer.y = static_cast<float>(y);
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

double clock_seconds() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

std::optional<GpuState> gpu_state(bool core) {
  const char* no_gpu = std::getenv("KOVRA_NO_GPU");
  if (!core || (no_gpu && std::strcmp(no_gpu, "1") == 0))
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
    core::log_error(kLog, "ulozeni stavu selhalo: {}", r.error());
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
  core::log_warn(kLog, "{}", storage.error());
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
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit())
    return std::unexpected(PlatformError{fmt::format("okno nelze otevřít: {}", g_last_glfw_error)});

  bool core = true;
  set_context_hints(options, true);
  GLFWwindow* window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    // Without OpenGL 3.3 core the GUI still runs on whatever context the system offers.
    core::log_warn(kLog, "OpenGL 3.3 core neni k dispozici ({}), zkousi se vychozi kontext",
                   g_last_glfw_error);
    core = false;
    set_context_hints(options, false);
    window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  }
  if (!window) {
    const std::string why = g_last_glfw_error;
    glfwTerminate();
    return std::unexpected(PlatformError{fmt::format("okno nelze otevřít: {}", why)});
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
  ws.repaint = std::make_shared<RepaintSignal>(clock_seconds, [] { glfwPostEmptyEvent(); });
  glfwSetWindowUserPointer(window, &ws);

  IMGUI_CHECKVERSION();
  ImGuiContext* gui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr; // UI memory lives in the storage
  const Fonts fonts = bake_fonts(*io.Fonts);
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

  const double min_interval = 1.0 / kMaxFramesPerSecond;
  double last_frame = -min_interval;
  double last_save = clock_seconds();
  std::uint64_t frame_index = 0;
  ws.repaint->request_repaint(); // the first frame
  for (;;) {
    double now = clock_seconds();
    const double due = std::max(ws.repaint->deadline(), last_frame + min_interval);
    if (now < due) {
      if (due == RepaintSignal::kNever)
        glfwWaitEvents();
      else
        glfwWaitEventsTimeout(std::min(due - now, 3600.0));
    } else {
      glfwPollEvents();
    }
    now = clock_seconds();
    if (now < std::max(ws.repaint->deadline(), last_frame + min_interval))
      continue;
    ws.repaint->begin_frame(now);
    last_frame = now;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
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
    // Textures dropped during the frame were still drawn by it.
    textures->end_frame();

    // The GUI settles hover and focus changes one frame after the input that caused them.
    if (ws.had_events)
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
  textures->end_frame(); // while the GL context still exists
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(gui);
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

} // namespace kovra::app::platform
