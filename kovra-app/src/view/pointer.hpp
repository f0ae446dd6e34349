#pragma once

// The pointer in the 3D view, once per frame before anything is drawn: the running tool's
// handles and click points, what lies under the cursor (the hover item, the snap point of a
// point input, an offered origin plane), navigation, grabbing and dragging tool handles,
// rectangle selections and clicks. The placement of a handle's grip on the screen and the two
// ray tests that drive handle drags are here too, since the handle drawing shares them.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/view/camera.hpp"
#include "kovra-app/src/view/geometry.hpp"

namespace kovra::app {

// The primary drag the view is carrying out.
struct DragNone {
  friend bool operator==(const DragNone&, const DragNone&) = default;
};
struct DragRectangle {
  std::array<float, 2> start{}; // the press position, points
  friend bool operator==(const DragRectangle&, const DragRectangle&) = default;
};
struct DragHandle {
  std::size_t index = 0;
  friend bool operator==(const DragHandle&, const DragHandle&) = default;
};
using DragState = std::variant<DragNone, DragRectangle, DragHandle>;

// Handle kinds of HandleInfo::drag_kind (0, 1 and 2 are linear and differ only in drawing).
inline constexpr std::uint8_t kHandleRotation = 3;
inline constexpr std::uint8_t kHandlePlanar = 4;

// Grips lie this close to the pointer to be hovered or grabbed; click points and snap points are
// taken within their own distance.
inline constexpr float kGripRadius = 12.0f;
inline constexpr float kClickPointRadius = 10.0f;
inline constexpr float kSnapRadius = 10.0f;
// A linear handle of a short or zero value still has its grip this far from its base.
inline constexpr float kLinearGripOffset = 40.0f;

// Where a handle sits on the screen: its base, its grip and the screen direction in which its
// value grows (unit length).
struct HandleGrip {
  ScreenPoint base{};
  ScreenPoint grip{};
  ScreenPoint direction{};
  friend bool operator==(const HandleGrip&, const HandleGrip&) = default;
};
// None when a point the grip depends on lies behind the eye.
[[nodiscard]] std::optional<HandleGrip> handle_grip(const ViewportMatrices& m, const ToolHandle& handle,
                                                    const HandleInfo& info);

// The parameter s of the point origin + s · direction nearest the ray; none for parallel lines.
[[nodiscard]] std::optional<double> handle_axis_param(const Vec3f& origin, const Vec3f& direction,
                                                      const Ray& ray);
// The angle in degrees at which the ray meets the handle's plane, measured from `reference`
// about the handle's direction; none when the ray runs along the plane.
[[nodiscard]] std::optional<double> handle_angle_at_ray(const ToolHandle& handle, const Vec3f& reference,
                                                        const Ray& ray);

// The value a dragged linear handle takes: rounded to the snap step when there is one.
[[nodiscard]] double linear_drag_value(double axis_param, double grab_offset, double snap_step) noexcept;
// The value a dragged rotation handle takes from the angle under the pointer: the nearest
// multiple of 15° after turning the shortest way from the current value.
[[nodiscard]] double rotation_drag_value(double angle, double grab_offset, double value) noexcept;

} // namespace kovra::app
