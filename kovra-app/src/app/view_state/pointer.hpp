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
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"

namespace kovra::app {

class App;
struct NavInput;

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

// What the view picks from in a frame: the visible committed bodies (hidden ones are never
// picked) with their hierarchies, the frame's matrices, the eye and the accept flags of the
// running tool's active slot (none when no slot is active) or of the selection filter.
struct PickFrame {
  std::vector<const BodyView*> bodies;
  std::vector<const BodyPickIndex*> index;
  ViewportMatrices matrices;
  Vec3f eye{};
  AcceptFlags accept{};
  // A query for the ray through the screen point.
  [[nodiscard]] PickQuery query(const App& app, ScreenPoint at) const;
};
[[nodiscard]] PickFrame pick_frame(App& app);

// Origin plane codes and their axes.
inline constexpr std::uint8_t kNoOriginPlane = 255;
// The offered origin plane the ray meets first within its square of half side `half`, or none.
// The squares keep their size on the screen: half = 0.32 · distance · tan(fov / 2).
struct OriginPlaneHit {
  std::uint8_t plane = kNoOriginPlane;
  float t = 0.0f;
};
[[nodiscard]] std::optional<OriginPlaneHit> origin_plane_under_ray(const Ray& ray, float half);

// Whether the view offers the three origin planes: while no sketch is open, a running tool asks
// for them, or the create-sketch tool waits for its plane.
[[nodiscard]] bool origin_planes_offered(const App& app);

// The selection rectangle of a primary drag released at `end`: nothing for one of at most
// 3 × 3 points; otherwise what it catches goes to pick_items (crossing when dragged to the
// left).
void rectangle_selection(App& app, ScreenPoint start, ScreenPoint end, bool additive);

// One frame of the pointer flow over the viewport: the tool's handles and click points, what is
// under the cursor (the hover item, the snap point of a point input, an offered origin plane),
// navigation, handle drags, rectangle selections, clicks and keys. The caller stored the
// viewport rectangle and carried out the fit request before; the sketch session's events and the
// camera transition come after. Answers whether a click point took the frame's click (the keys
// of the frame are then left alone).
bool viewport_pointer(App& app, NavInput& in);

} // namespace kovra::app
