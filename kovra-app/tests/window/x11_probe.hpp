#pragma once

// What the X server knows of a GLFW window (kept apart: Xlib's macros clash with other headers).

#include <string>

struct GLFWwindow;

namespace kovra::app::test {

struct X11WindowInfo {
  std::string title;
  std::string res_class;
};

[[nodiscard]] X11WindowInfo x11_window_info(GLFWwindow* window);

// The window's X11 id, as tools that send input to a window name it.
[[nodiscard]] unsigned long x11_window_id(GLFWwindow* window);

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void x11_request_close(GLFWwindow* window);

} // namespace kovra::app::test
