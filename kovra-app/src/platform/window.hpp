#pragma once

// The window and its frame loop, over GLFW, Dear ImGui and OpenGL 3.3 core. `run` opens one
// window, creates the application through its creator and calls it once per painted frame until
// the application confirms a close request or closes the window itself.
//
// Frames are painted only when asked for (input, a repaint request, the next due delayed
// repaint) and at most 60 times a second; in between the loop sleeps in the system's event wait.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/platform/image.hpp"

namespace kovra::app::platform {

struct WindowOptions {
  std::string title = "Kovra";
  std::string app_id = "Kovra"; // the X11 class of the window
  int width = 1600;             // inner size in points
  int height = 900;
  int min_width = 800;
  int min_height = 500;
  std::optional<Image> icon;
  // Whether a frame that no capture reads back is painted and shown. Off only where nobody
  // watches the window (the tests' virtual display): there the software renderer spends most of
  // a run painting frames that nobody sees. KOVRA_PAINT_CAPTURES_ONLY=1 turns it off too, for
  // the tests' runs of the program.
  bool paint_uncaptured_frames = true;
};

inline constexpr double kMaxFramesPerSecond = 60.0;

struct PlatformError {
  std::string message;
  // The error as the program prints it after "Error: ".
  [[nodiscard]] std::string debug_text() const;
};

[[nodiscard]] std::expected<void, PlatformError> run(std::string_view app_name, const WindowOptions& options,
                                                     AppCreator creator);

// The key of a GLFW key event. Letters and digits go by the name the keyboard layout gives the key
// (`glfwGetKeyName`, here `layout_name`), so that Ctrl+Z is the key labelled Z on a Czech
// keyboard too, where it sits in the place of the US Y; a key whose name is no letter or digit
// ("ě" on the Czech number row) and every other key go by GLFW's key code.
[[nodiscard]] Key key_from_glfw(int glfw_key, const char* layout_name) noexcept;

// The framebuffer of the current GL context read back (rows flipped to top first, opaque).
[[nodiscard]] Image read_framebuffer(int width, int height);

} // namespace kovra::app::platform
