#include "kovra-app/src/platform/system_queue.hpp"

#include <X11/Xlib.h>

// GLFW's X11 access, declared here because its native header wants the XRandR headers too.
extern "C" Display* glfwGetX11Display(void);

namespace kovra::app::platform {

namespace {

// Button 1 is the primary, 2 the middle and 3 the secondary, as GLFW reports them; the wheel's
// buttons are not buttons to the window.
int button_of_x11(unsigned int button) {
  switch (button) {
  case Button1:
    return 0;
  case Button2:
    return 2;
  case Button3:
    return 1;
  default:
    return -1;
  }
}

// Called by Xlib for each queued event; takes none.
Bool note_queued(Display*, XEvent* event, XPointer arg) {
  auto& events = *reinterpret_cast<std::vector<StampedEvent>*>(arg);
  switch (event->type) {
  case ButtonPress:
  case ButtonRelease:
    events.push_back(StampedEvent{static_cast<std::uint32_t>(event->xbutton.time),
                                  button_of_x11(event->xbutton.button), event->type == ButtonPress});
    break;
  case MotionNotify:
    events.push_back(StampedEvent{static_cast<std::uint32_t>(event->xmotion.time), -1, false});
    break;
  case KeyPress:
  case KeyRelease:
    events.push_back(StampedEvent{static_cast<std::uint32_t>(event->xkey.time), -1, false});
    break;
  case EnterNotify:
  case LeaveNotify:
    events.push_back(StampedEvent{static_cast<std::uint32_t>(event->xcrossing.time), -1, false});
    break;
  default:
    break;
  }
  return False;
}

} // namespace

std::vector<StampedEvent> queued_system_events() {
  std::vector<StampedEvent> events;
  Display* display = glfwGetX11Display();
  if (!display)
    return events;
  XEvent unused;
  (void)XCheckIfEvent(display, &unused, note_queued, reinterpret_cast<XPointer>(&events));
  return events;
}

} // namespace kovra::app::platform
