#pragma once

// What the view paints over its image for the running tool: its drag handles with their hover
// labels, its click points, the snap points and picked points of point inputs, and the origin
// planes offered while the sketch command waits for a plane. Each drawing is first made as a list of plain
// shapes in screen points (which the tests read), then emitted onto the panel's painter by one thin routine.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"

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
// A rectangle with rounded corners.
struct MarkRect {
  ScreenPoint min{}, max{};
  float rounding = 0.0f;
  ImU32 fill = 0;
  ImU32 stroke = 0;
  float width = 0.0f;
  friend bool operator==(const MarkRect&, const MarkRect&) = default;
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
using Mark = std::variant<MarkPath, MarkCircle, MarkRect, MarkText>;
// A deque: marks are only appended, and none is ever moved when more come.
using Marks = std::deque<Mark>;

// The extent of a text as emit_marks paints it.
[[nodiscard]] ImVec2 mark_text_extent(const platform::Fonts* fonts, float size, std::string_view text);
// Paints the marks in order, the texts in the proportional font of their size.
void emit_marks(ImDrawList& painter, const Marks& marks, const platform::Fonts* fonts);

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

// Colours of the tool's marks.
inline constexpr ImU32 kMarkOrange = IM_COL32(255, 160, 32, 255);
inline constexpr ImU32 kMarkBlue = IM_COL32(31, 111, 197, 255);
inline constexpr ImU32 kMarkGrey = IM_COL32(154, 154, 154, 255);
inline constexpr ImU32 kMarkWhite = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kAxisRed = IM_COL32(208, 64, 64, 255);
inline constexpr ImU32 kAxisGreen = IM_COL32(58, 160, 58, 255);
inline constexpr std::string_view kLockedHandleLabel = "zamčeno: pole má vzorec";

// The handles of the tool (up to the shorter of the two lists) with the label of the
// highlighted one: dragged (`dragged` is its index) or within 12 points of the pointer.
[[nodiscard]] Marks handle_marks(const ViewportMatrices& m, std::span<const ToolHandle> handles,
                                 std::span<const HandleInfo> infos, std::optional<ScreenPoint> pointer,
                                 std::optional<std::size_t> dragged);
// The click points; the first within 10 points of the pointer is orange, the others blue.
[[nodiscard]] Marks click_point_marks(const ViewportMatrices& m, std::span<const ClickPoint> points,
                                      std::optional<ScreenPoint> pointer);
// One snap or picked point's marker of size r by its feature kind, around its screen point.
void point_marker(Marks& out, const ViewportMatrices& m, const Vec3f& point, const Vec3f& direction,
                  std::uint8_t feature, float r, ImU32 fill, ImU32 outline);

// What the point markers read of the App's state.
struct PointMarkerInputs {
  std::span<const std::size_t> point_slots;
  std::span<const ToolInput> inputs;
  std::size_t active_slot = 0;
  const SnapCache* snap = nullptr;
  SelectionItem hover;
  std::optional<ScreenPoint> pointer;
  std::span<const BodyView* const> bodies;
  const DocViewCache* cache = nullptr;
};
// Only while the tool has point slots: the snap points while the active slot takes points (the
// hovered one near the pointer orange), then the points picked into every point slot.
[[nodiscard]] Marks point_markers(const ViewportMatrices& m, const PointMarkerInputs& in);

} // namespace kovra::app
