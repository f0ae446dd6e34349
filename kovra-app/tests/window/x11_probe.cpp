/*
 * Queries the X server over GLFW's own display connection for a window's name and class, and sends
 * the window a synthetic close message, so tests see what another X client would see.
 */
#include "kovra-app/tests/window/x11_probe.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// GLFW's X11 access, declared here because its native header wants the XRandR headers too.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace kovra::app::test {

unsigned long x11_window_id(GLFWwindow* window) {
  return glfwGetX11Window(window);
}

X11WindowInfo x11_window_info(GLFWwindow* window) {
  X11WindowInfo info;
  Display* display = glfwGetX11Display();
  const Window xw = glfwGetX11Window(window);
  char* name = nullptr;
  if (XFetchName(display, xw, &name) && name) {
    info.title = name;
    XFree(name);
  }
  XClassHint hint{};
  if (XGetClassHint(display, xw, &hint)) {
    // Both strings are allocated by Xlib, so the class is copied out before they are freed.
    info.res_class = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return info;
}

void x11_request_close(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window xw = glfwGetX11Window(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xw;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, xw, False, NoEventMask, &event);
  // XSendEvent may only queue the message in the client's buffer; the flush pushes it out without
  // waiting for a reply.
  XFlush(display);
}

} // namespace kovra::app::test
