#pragma once

// What the view paints over its image for the running tool: the origin planes offered while the
// sketch command waits for a plane. Each drawing is first made as a list of plain shapes in screen
// points (which the tests read), then emitted onto the panel's painter by one thin routine.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/view/camera.hpp"
#include "kovra-app/src/view/geometry.hpp"

namespace kovra::app {

namespace platform {
struct Fonts;
}

// A polygon (closed) or a polyline (open); a colour of 0 leaves the fill or the outline out.
struct MarkPath {
  std::vector<ScreenPoint> points;
  ImU32 fill = 0;
  ImU32 stroke = 0;
  float width = 0.0f;
  bool closed = true;
  friend bool operator==(const MarkPath&, const MarkPath&) = default;
};
struct MarkCircle {
  ScreenPoint centre{};
  float radius = 0.0f;
  ImU32 fill = 0;
  ImU32 stroke = 0;
  float width = 0.0f;
  friend bool operator==(const MarkCircle&, const MarkCircle&) = default;
};
// Text placed by a pivot of its extent: (0.5, 0.5) centred, (0, 0.5) left centre.
struct MarkText {
  ScreenPoint at{};
  std::array<float, 2> pivot{0.5f, 0.5f};
  float size = 12.0f;
  ImU32 colour = 0;
  std::string text;
  friend bool operator==(const MarkText&, const MarkText&) = default;
};
using Mark = std::variant<MarkPath, MarkCircle, MarkText>;
// A deque: marks are only appended, and none is ever moved when more come.
using Marks = std::deque<Mark>;

// Paints the marks in order, the texts in the proportional font of their size.
void emit_marks(ImDrawList& painter, const Marks& marks, const platform::Fonts* fonts);

// The origin planes, by index: "XY", "XZ", "YZ".
inline constexpr std::uint8_t kNoOriginPlane = 255;
// Colours of the offered planes.
inline constexpr std::array<std::uint8_t, 4> kOriginPlaneHoverFill{25, 62, 100, 110}; // premultiplied
inline constexpr std::array<std::uint8_t, 4> kOriginPlaneFill{43, 30, 9, 46};         // premultiplied
inline constexpr std::array<std::uint8_t, 3> kOriginPlaneHoverOutline{26, 111, 216};
inline constexpr std::array<std::uint8_t, 3> kOriginPlaneOutline{208, 138, 32};

// The three origin planes as translucent squares about the origin with their names, the most
// face-on one last; then the axes with their letters and the origin's dot. The squares keep their
// size on the screen at any zoom; a square with a corner behind the eye is left out.
[[nodiscard]] Marks origin_plane_marks(const OrbitCamera& camera, const ViewportRect& rect,
                                       std::uint8_t hovered_plane);

} // namespace kovra::app
