#pragma once

// The orbit camera of the 3D view: a target point, two angles and a distance, Z up. The matrices,
// the pointer ray, the elementary moves, framing and the animated transition between two cameras
// are closed-form functions of the record, so everything that draws or picks reads the camera
// through them. Matrices are 4 × 4 f32 stored as four columns, applied as M · (x, y, z, 1); view
// space is right-handed looking down −Z and clip depth runs from 0 (near) to 1 (far).

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"

namespace kovra::app {

using Mat4 = std::array<float, 16>; // four columns of four
using Vec4f = std::array<float, 4>;

// The camera record: seven f32 values in this order.
struct OrbitCamera {
  Vec3f target{0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;   // azimuth of the eye about Z from +X towards +Y; never wrapped
  float pitch = 0.0f; // elevation of the eye above XY, kept within ±kPitchLimit
  float distance = 250.0f;
  float fov = 0.0f; // vertical field of view
  friend bool operator==(const OrbitCamera&, const OrbitCamera&) = default;
};

// An animated move; start < 0 means the move has not run its first step.
struct CameraTransition {
  OrbitCamera from;
  OrbitCamera to;
  double start = -1.0;
  friend bool operator==(const CameraTransition&, const CameraTransition&) = default;
};

// The viewport rectangle in GUI points (y grows downwards).
struct ViewportRect {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};

struct Box3 {
  Vec3f min{0.0f, 0.0f, 0.0f};
  Vec3f max{0.0f, 0.0f, 0.0f};
  friend bool operator==(const Box3&, const Box3&) = default;
};

struct Ray {
  Vec3f origin{0.0f, 0.0f, 0.0f};
  Vec3f direction{0.0f, 0.0f, -1.0f};
};

struct CameraBasis {
  Vec3f right;
  Vec3f up;
  Vec3f forward;
};

// The matrices of one frame together with the rectangle they map onto.
struct ViewportMatrices {
  Mat4 view_proj{};
  ViewportRect rect;
};

// 89.9°: the pole itself is never reached, so the look-at basis stays defined.
inline constexpr float kPitchLimit = 1.5690511f;
// Radians of orbit per point of pointer movement.
inline constexpr float kOrbitPerPoint = 0.008f;
// Seconds an animated move takes.
inline constexpr double kTransitionSeconds = 0.25;

// Small vector and matrix helpers shared by the view.
[[nodiscard]] Vec3f vsub(const Vec3f& a, const Vec3f& b) noexcept;
[[nodiscard]] Vec3f vadd(const Vec3f& a, const Vec3f& b) noexcept;
[[nodiscard]] Vec3f vscale(const Vec3f& a, float k) noexcept;
[[nodiscard]] float vdot(const Vec3f& a, const Vec3f& b) noexcept;
[[nodiscard]] Vec3f vcross(const Vec3f& a, const Vec3f& b) noexcept;
[[nodiscard]] Vec3f vnormalize(const Vec3f& a) noexcept; // a zero vector stays zero
[[nodiscard]] Mat4 mat_mul(const Mat4& a, const Mat4& b) noexcept;
[[nodiscard]] Vec4f mat_apply(const Mat4& m, const Vec4f& v) noexcept;
// Inverse by cofactors in double precision; a singular matrix gives the identity.
[[nodiscard]] Mat4 mat_inverse(const Mat4& m) noexcept;
// A signed integer that orders like the IEEE-754 total order of the float: negative values have
// their magnitude bits flipped so that more negative sorts lower, and every NaN has its place.
[[nodiscard]] constexpr std::int32_t float_total_order_key(float f) noexcept {
  std::int32_t i = std::bit_cast<std::int32_t>(f);
  if (i < 0)
    i ^= 0x7FFFFFFF;
  return i;
}

// Unit vector from the target to the eye, and the eye itself.
[[nodiscard]] Vec3f camera_back(const OrbitCamera& cam) noexcept;
[[nodiscard]] Vec3f camera_eye(const OrbitCamera& cam) noexcept;
// Right, up and forward unit vectors.
[[nodiscard]] CameraBasis camera_basis(const OrbitCamera& cam) noexcept;
[[nodiscard]] Mat4 camera_view_matrix(const OrbitCamera& cam) noexcept;
[[nodiscard]] Mat4 camera_view_proj(const OrbitCamera& cam, float aspect) noexcept;

// width / max(height, 1).
[[nodiscard]] float viewport_aspect(const ViewportRect& rect) noexcept;
[[nodiscard]] ViewportMatrices viewport_camera_matrices(const OrbitCamera& cam,
                                                        const ViewportRect& rect) noexcept;
// The ray through the viewport point (x, y), from the near plane into the scene.
[[nodiscard]] Ray viewport_ray(const OrbitCamera& cam, const ViewportRect& rect, float x, float y) noexcept;

// Moves by pointer movement in points: orbit about the target, orbit keeping a pivot in place,
// pan so that the model follows the pointer, zoom keeping a point in place.
void camera_orbit(OrbitCamera& cam, float dx, float dy) noexcept;
void camera_orbit_about(OrbitCamera& cam, float dx, float dy, const Vec3f& pivot) noexcept;
void camera_pan(OrbitCamera& cam, float dx, float dy, float viewport_height) noexcept;
void camera_zoom_about(OrbitCamera& cam, float factor, const Vec3f& point) noexcept;
// Turns the eye onto the +direction side of the target; a direction that cannot be normalised
// is taken as +Z.
void camera_look_along(OrbitCamera& cam, const Vec3f& direction) noexcept;

// How far from the origin along any axis a position may lie and still count where the view
// frames what it shows: 2^24 mm, beyond which an f32 position no longer holds whole millimetres
// and a frame around it leaves every body of ordinary size below a pixel. A position beyond it,
// or one that is not a number, is still drawn, but never takes the frame from the others.
inline constexpr float kViewReach = 16777216.0f;
[[nodiscard]] bool within_view_reach(const Vec3f& p) noexcept;

// Box of the positions within reach of the bodies that are visible and not hidden; the ±50 cube
// when there are none.
[[nodiscard]] Box3 visible_bodies_bounds(std::span<const BodyView> bodies,
                                         std::span<const std::uint64_t> hidden);
// The camera with target and distance changed so that the box fills the view with a 5 % margin,
// seen from the camera's own direction. Refine centres the perspective image of the box.
[[nodiscard]] OrbitCamera camera_fit_box(const OrbitCamera& cam, const Box3& box, float aspect,
                                         bool refine) noexcept;
// The camera fitted to the visible bodies (refined when one of them has a position within reach).
[[nodiscard]] OrbitCamera camera_fit_bodies(const OrbitCamera& cam, std::span<const BodyView> bodies,
                                            std::span<const std::uint64_t> hidden, float aspect);

// The one rule for jumping the view: animated (a new transition, not begun) or at once, which
// drops a running transition.
void camera_move_to(OrbitCamera& cam, std::optional<CameraTransition>& transition, const OrbitCamera& goal,
                    bool animate);
// One frame of a transition at input time now (seconds). Returns true while the move still runs,
// so the caller asks the GUI for another frame.
bool camera_transition_step(OrbitCamera& cam, std::optional<CameraTransition>& transition, double now);

} // namespace kovra::app
