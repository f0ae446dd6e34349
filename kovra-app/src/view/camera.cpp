/*
 * Turns an orbit camera (target, yaw, pitch, distance, field of view) into matrices and picking
 * rays, and moves it by drags, zooms, framing and timed transitions. Yaw and pitch give the
 * direction from the target back to the eye; the basis, the view matrix and the projection build
 * on it in turn, and a picking ray runs backwards through the inverse. Framing reduces the visible
 * bodies to a box, fits it into one or more parts of the view and returns a new camera, which
 * camera_move_to applies at once or leaves to camera_transition_step. The caller owns the camera
 * and the transition; no state is kept here.
 */
#include "kovra-app/src/app/view_state/camera.hpp"

#include "kovra-app/src/view/fit_area.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace kovra::app {

Vec3f vsub(const Vec3f& a, const Vec3f& b) noexcept {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3f vadd(const Vec3f& a, const Vec3f& b) noexcept {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3f vscale(const Vec3f& a, float k) noexcept {
  return {a[0] * k, a[1] * k, a[2] * k};
}
float vdot(const Vec3f& a, const Vec3f& b) noexcept {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f vcross(const Vec3f& a, const Vec3f& b) noexcept {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A vector whose length is zero or NaN comes back unchanged instead of being divided.
Vec3f vnormalize(const Vec3f& a) noexcept {
  const float len = std::sqrt(vdot(a, a));
  return len > 0.0f ? vscale(a, 1.0f / len) : a;
}

// Matrices are column-major: the element at (row, c) sits at index c * 4 + row. The product
// applies b first, then a, to a column vector.
Mat4 mat_mul(const Mat4& a, const Mat4& b) noexcept {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k)
        s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

Vec4f mat_apply(const Mat4& m, const Vec4f& v) noexcept {
  Vec4f r{};
  for (int row = 0; row < 4; ++row)
    r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
  return r;
}

// The inverse as the matrix of cofactors over the determinant. The terms are summed in double
// because they are products of three elements that can nearly cancel, which costs float too many
// digits.
Mat4 mat_inverse(const Mat4& mf) noexcept {
  std::array<double, 16> m{};
  for (int i = 0; i < 16; ++i)
    m[i] = mf[i];
  std::array<double, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The determinant reuses the cofactors already in inv[0], inv[4], inv[8] and inv[12], so it has
  // to come after them.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Mat4 r{};
  // A singular or non-finite matrix gives the identity, so callers get no division by zero but
  // also no sign of the failure.
  if (det == 0.0 || !std::isfinite(det)) {
    r[0] = r[5] = r[10] = r[15] = 1.0f;
    return r;
  }
  for (int i = 0; i < 16; ++i)
    r[i] = static_cast<float>(inv[i] / det);
  return r;
}

namespace {

constexpr Vec3f kUp{0.0f, 0.0f, 1.0f};

// At a pitch of ±90° the view direction is parallel to kUp and camera_basis finds no right vector,
// so the methods here that change the pitch by a drag or a direction pass it through this clamp.
float clamp_pitch(float pitch) noexcept {
  return std::clamp(pitch, -kPitchLimit, kPitchLimit);
}

// Unit vector from the target towards the eye: yaw turns about Z from the X axis, pitch lifts
// towards Z. Yaw 0 and pitch 0 give (1, 0, 0), an eye on the +X side.
Vec3f back_of(float yaw, float pitch) noexcept {
  return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
}

float lerp(float a, float b, float t) noexcept {
  return a + (b - a) * t;
}

} // namespace

Vec3f camera_back(const OrbitCamera& cam) noexcept {
  return back_of(cam.yaw, cam.pitch);
}

Vec3f camera_eye(const OrbitCamera& cam) noexcept {
  return vadd(cam.target, vscale(camera_back(cam), cam.distance));
}

// Right, up and forward, in that order. The up vector needs no normalizing, since it is the cross
// product of two perpendicular unit vectors.
CameraBasis camera_basis(const OrbitCamera& cam) noexcept {
  const Vec3f f = vscale(camera_back(cam), -1.0f);
  const Vec3f s = vnormalize(vcross(f, kUp));
  const Vec3f u = vcross(s, f);
  return {s, u, f};
}

// Each group of four values is a column, so s, u and −f form the rows of the rotation. The view
// looks along −Z, and the last column moves the eye to the origin.
Mat4 camera_view_matrix(const OrbitCamera& cam) noexcept {
  const auto [s, u, f] = camera_basis(cam);
  const Vec3f eye = camera_eye(cam);
  return Mat4{s[0], u[0], -f[0], 0.0f, s[1],          u[1],          -f[1],        0.0f,
              s[2], u[2], -f[2], 0.0f, -vdot(s, eye), -vdot(u, eye), vdot(f, eye), 1.0f};
}

Mat4 camera_view_proj(const OrbitCamera& cam, float aspect) noexcept {
  const float a = std::max(aspect, 0.001f);
  const float h = std::cos(cam.fov / 2.0f) / std::sin(cam.fov / 2.0f);
  // Both planes scale with the distance, so depth precision follows the zoom: distance 100 gives 1
  // and 4000. The constant parts keep the near plane above zero and leave depth behind a target
  // seen from close by.
  const float n = std::max(0.01f * cam.distance, 0.01f);
  const float far = 20.0f * cam.distance + 2000.0f;
  // Depth runs from 0 on the near plane to 1 on the far plane, and the −1 puts the distance in
  // front of the eye into w. viewport_ray relies on this 0 to 1 range.
  const Mat4 proj{h / a,
                  0.0f,
                  0.0f,
                  0.0f,
                  0.0f,
                  h,
                  0.0f,
                  0.0f,
                  0.0f,
                  0.0f,
                  far / (n - far),
                  -1.0f,
                  0.0f,
                  0.0f,
                  n * far / (n - far),
                  0.0f};
  return mat_mul(proj, camera_view_matrix(cam));
}

// The height counts as at least 1, so a collapsed view does not divide by zero.
float viewport_aspect(const ViewportRect& rect) noexcept {
  return (rect.max_x - rect.min_x) / std::max(rect.max_y - rect.min_y, 1.0f);
}

ViewportMatrices viewport_camera_matrices(const OrbitCamera& cam, const ViewportRect& rect) noexcept {
  return {camera_view_proj(cam, viewport_aspect(rect)), rect};
}

// Unprojects the same view position at both ends of the depth range. The ray therefore starts on
// the near plane, not at the eye, and a distance along it is measured from there. The rectangle
// must have a width and a height.
Ray viewport_ray(const OrbitCamera& cam, const ViewportRect& rect, float x, float y) noexcept {
  const float nx = 2.0f * (x - rect.min_x) / (rect.max_x - rect.min_x) - 1.0f;
  // Flipped because y grows downwards in the view but upwards in clip space.
  const float ny = 1.0f - 2.0f * (y - rect.min_y) / (rect.max_y - rect.min_y);
  const Mat4 inv = mat_inverse(camera_view_proj(cam, viewport_aspect(rect)));
  const auto unproject = [&](float z) {
    const Vec4f p = mat_apply(inv, {nx, ny, z, 1.0f});
    return Vec3f{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
  };
  const Vec3f near = unproject(0.0f);
  const Vec3f far = unproject(1.0f);
  return {near, vnormalize(vsub(far, near))};
}

// Yaw is left to grow past a full turn; camera_transition_step copes with that when it takes the
// difference of two yaws.
void camera_orbit(OrbitCamera& cam, float dx, float dy) noexcept {
  cam.yaw -= kOrbitPerPoint * dx;
  cam.pitch = clamp_pitch(cam.pitch + kOrbitPerPoint * dy);
}

// Keeps the pivot at the same place on screen. The target's offset from the pivot is measured
// along the camera's axes before the turn and rebuilt along the turned axes, so the pivot keeps
// its position relative to the eye.
void camera_orbit_about(OrbitCamera& cam, float dx, float dy, const Vec3f& pivot) noexcept {
  const auto [s, u, f] = camera_basis(cam);
  const Vec3f b = vscale(f, -1.0f);
  const Vec3f tp = vsub(cam.target, pivot);
  const float alpha = vdot(tp, s), beta = vdot(tp, u), gamma = vdot(tp, b);
  camera_orbit(cam, dx, dy);
  // Read again after the orbit rather than computed from dx and dy, so the offset still fits when
  // the pitch was stopped at its limit.
  const auto [s2, u2, f2] = camera_basis(cam);
  const Vec3f b2 = vscale(f2, -1.0f);
  cam.target = vadd(pivot, vadd(vscale(s2, alpha), vadd(vscale(u2, beta), vscale(b2, gamma))));
}

void camera_pan(OrbitCamera& cam, float dx, float dy, float viewport_height) noexcept {
  // World units per point at the target's depth: the visible height there is 2 · distance ·
  // tan(fov / 2). With a visible height of 100 and a view 500 points high, one point is 0.2 units.
  const float k = std::tan(cam.fov / 2.0f) * 2.0f * cam.distance / std::max(viewport_height, 1.0f);
  const auto [s, u, f] = camera_basis(cam);
  // The target moves against the drag, so what lies at its depth follows the pointer; dy has the
  // opposite sign to dx because y grows downwards.
  cam.target = vadd(cam.target, vscale(vsub(vscale(u, dy), vscale(s, dx)), k));
}

// Scales the target's offset from the point and the distance by the same ratio, which moves the
// eye on a straight line through the point and keeps the point in place on screen.
void camera_zoom_about(OrbitCamera& cam, float factor, const Vec3f& point) noexcept {
  const float d = std::clamp(cam.distance * std::clamp(factor, 0.2f, 5.0f), 0.5f, 100000.0f);
  // Uses the ratio really reached, not the factor: distance 1 with factor 0.2 stops at 0.5, so the
  // ratio is 0.5. At a limit the target stays put. It must run before the distance is overwritten.
  cam.target = vadd(point, vscale(vsub(cam.target, point), d / cam.distance));
  cam.distance = d;
}

// The direction points from the target to the eye, so (0, 0, 1) looks down from above. Target and
// distance are kept.
void camera_look_along(OrbitCamera& cam, const Vec3f& direction) noexcept {
  const float len = std::sqrt(vdot(direction, direction));
  const float inv = 1.0f / len;
  // A zero, infinite or NaN length fails this test, and the view from above is taken instead.
  const Vec3f v = (std::isfinite(inv) && inv > 0.0f) ? vscale(direction, inv) : kUp;
  cam.pitch = clamp_pitch(std::asin(std::clamp(v[2], -1.0f, 1.0f)));
  // Straight up or down leaves the yaw undefined; −π/2 is chosen, which puts +X to the right on
  // screen.
  cam.yaw = std::abs(v[0]) + std::abs(v[1]) > 0.0001f ? std::atan2(v[1], v[0]) : -1.5707964f;
}

bool within_view_reach(const Vec3f& p) noexcept {
  // Also false for NaN.
  return std::abs(p[0]) <= kViewReach && std::abs(p[1]) <= kViewReach && std::abs(p[2]) <= kViewReach;
}

namespace {

// What framing and the section take when no body gives a box.
constexpr Box3 kEmptySceneBox{{-50.0f, -50.0f, -50.0f}, {50.0f, 50.0f, 50.0f}};

// None when no visible body has a position within reach.
std::optional<Box3> reachable_bounds(std::span<const BodyView> bodies,
                                     std::span<const std::uint64_t> hidden) {
  // Starts inverted, so the first accepted point sets both corners.
  constexpr float inf = std::numeric_limits<float>::infinity();
  Box3 box{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const BodyView& body : bodies) {
    if (!body.visible || std::ranges::find(hidden, body.id) != hidden.end())
      continue;
    for (const Vec3f& p : body.positions) {
      if (!within_view_reach(p))
        continue;
      for (int i = 0; i < 3; ++i) {
        box.min[i] = std::min(box.min[i], p[i]);
        box.max[i] = std::max(box.max[i], p[i]);
      }
    }
  }
  // Checking X is enough: an accepted point updates all three axes, so the box is still inverted
  // only when there was none.
  if (!(box.min[0] <= box.max[0]))
    return std::nullopt;
  return box;
}

} // namespace

Box3 visible_bodies_bounds(std::span<const BodyView> bodies, std::span<const std::uint64_t> hidden) {
  return reachable_bounds(bodies, hidden).value_or(kEmptySceneBox);
}

OrbitCamera camera_fit_box(const OrbitCamera& cam, const Box3& box, float aspect, bool refine) noexcept {
  return camera_fit_box_in(cam, box, aspect, refine, ViewPart{});
}

// Keeps the yaw, pitch and field of view and finds the target and distance that show the whole box
// inside the part. Distances are solved per corner, then the centre is corrected.
OrbitCamera camera_fit_box_in(const OrbitCamera& cam, const Box3& box, float aspect, bool refine,
                              const ViewPart& part) noexcept {
  const float a = std::max(aspect, 0.1f);
  // The part in the view's tangent plane (x right, y up), its centre and its half sizes with the
  // margin.
  const float half_v = std::tan(cam.fov / 2.0f), half_h = a * half_v;
  const float left = half_h * (2.0f * part.x0 - 1.0f), right = half_h * (2.0f * part.x1 - 1.0f);
  const float top = half_v * (1.0f - 2.0f * part.y0), bottom = half_v * (1.0f - 2.0f * part.y1);
  const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
  // The 0.95 leaves a margin of 5 %, and the floor keeps a part without extent from dividing by
  // zero below.
  const float th = std::max((right - left) / 2.0f, 1e-4f) * 0.95f;
  const float tv = std::max((top - bottom) / 2.0f, 1e-4f) * 0.95f;
  // The point that shows at the part's centre; the target lies beside it when the part is off
  // the view's centre.
  Vec3f c = vscale(vadd(box.min, box.max), 0.5f);
  const auto [s, u, f] = camera_basis(cam);
  const Vec3f b = vscale(f, -1.0f);
  std::array<Vec3f, 8> corners{};
  // The bits of i choose max or min for x, y and z: 5 is max x, min y, max z.
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                  (i & 4) ? box.max[2] : box.min[2]};
  // The smallest distance, at least 1, at which each corner lies within th and tv of the part's
  // centre. A corner at sideways offset 10 and 2 towards the eye, with th 0.5 and cx 0, needs 2 +
  // 10 / 0.5 = 22, and 10 / (22 − 2) is indeed 0.5.
  const auto distance_pass = [&] {
    float d = 1.0f;
    for (const Vec3f& k : corners) {
      const Vec3f r = vsub(k, c);
      const float rb = vdot(r, b);
      d = std::max({d, rb + std::abs(vdot(r, s) + cx * rb) / th, rb + std::abs(vdot(r, u) + cy * rb) / tv});
    }
    return d;
  };
  OrbitCamera out = cam;
  float d = distance_pass();
  // Perspective enlarges the near corners, so a box centred in space can look off centre. Each
  // pass measures the box's extent on screen and shifts c by the error, scaled by d because c lies
  // at that depth.
  if (refine) {
    for (int pass = 0; pass < 6; ++pass) {
      if (pass > 0)
        d = distance_pass();
      float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
      for (const Vec3f& k : corners) {
        const Vec3f r = vsub(k, c);
        const float depth = std::max(d - vdot(r, b), 0.001f);
        const float x = (vdot(r, s) + d * cx) / depth, y = (vdot(r, u) + d * cy) / depth;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
      const float mx = (min_x + max_x) / 2.0f - cx, my = (min_y + max_y) / 2.0f - cy;
      c = vadd(c, vadd(vscale(s, d * mx), vscale(u, d * my)));
    }
  }
  // Steps from c back to the target, which shows at the view's centre, so that c shows at the
  // part's centre. For a centred part both are the same point.
  out.target = vsub(c, vadd(vscale(s, d * cx), vscale(u, d * cy)));
  out.distance = d;
  return out;
}

OrbitCamera camera_fit_bodies(const OrbitCamera& cam, std::span<const BodyView> bodies,
                              std::span<const std::uint64_t> hidden, float aspect) {
  return camera_fit_bodies_in(cam, bodies, hidden, aspect, {});
}

OrbitCamera camera_fit_box_in_parts(const OrbitCamera& cam, const Box3& box, float aspect, bool refine,
                                    std::span<const ViewPart> parts) {
  if (parts.empty())
    return camera_fit_box_in(cam, box, aspect, refine, ViewPart{});
  // The nearest camera shows the box largest; a part must bring it nearer by more than a
  // rounding step to win over an earlier (larger) one.
  std::optional<OrbitCamera> best;
  for (const ViewPart& part : parts) {
    const OrbitCamera fitted = camera_fit_box_in(cam, box, aspect, refine, part);
    // With a best distance of 100, a later part has to come below 99.99.
    if (!best || fitted.distance < best->distance * (1.0f - 1e-4f))
      best = fitted;
  }
  return *best;
}

OrbitCamera camera_fit_bodies_in(const OrbitCamera& cam, std::span<const BodyView> bodies,
                                 std::span<const std::uint64_t> hidden, float aspect,
                                 std::span<const ViewPart> parts) {
  const std::optional<Box3> box = reachable_bounds(bodies, hidden);
  return camera_fit_box_in_parts(cam, box.value_or(kEmptySceneBox), aspect, box.has_value(), parts);
}

// Finds the largest rectangles that no cover overlaps, as fractions of the view, largest first. A
// view of 900 × 600 with a cover of 300 × 300 in its top left corner gives the right part (600 ×
// 600), then the bottom part (900 × 300). With nothing covered or nothing large enough free, the
// result is one default part, so it is never empty.
std::vector<ViewPart> free_view_parts(const ViewportRect& view, std::span<const ViewportRect> covers) {
  const float w = view.max_x - view.min_x, h = view.max_y - view.min_y;
  if (!(w > 0.0f) || !(h > 0.0f))
    return {ViewPart{}};
  // The covers clipped to the view; a part's edges lie on the view's edges or on theirs.
  std::vector<ViewportRect> inside;
  std::vector<float> xs{view.min_x, view.max_x}, ys{view.min_y, view.max_y};
  for (const ViewportRect& c : covers) {
    const ViewportRect r{std::max(c.min_x, view.min_x), std::max(c.min_y, view.min_y),
                         std::min(c.max_x, view.max_x), std::min(c.max_y, view.max_y)};
    // Drops covers that lie outside the view or have no area.
    if (!(r.min_x < r.max_x) || !(r.min_y < r.max_y))
      continue;
    inside.push_back(r);
    xs.insert(xs.end(), {r.min_x, r.max_x});
    ys.insert(ys.end(), {r.min_y, r.max_y});
  }
  if (inside.empty())
    return {ViewPart{}};
  std::ranges::sort(xs);
  std::ranges::sort(ys);
  const auto free = [&](const ViewportRect& r) {
    return std::ranges::none_of(inside, [&](const ViewportRect& c) {
      // Strict comparisons, so a part may touch a cover's edge.
      return r.min_x < c.max_x && c.min_x < r.max_x && r.min_y < c.max_y && c.min_y < r.max_y;
    });
  };
  std::vector<ViewportRect> found;
  // Tries every pair of x edges with every pair of y edges, so the work grows with the fourth
  // power of the number of covers. A part must span at least a third of the view each way.
  for (std::size_t a = 0; a < xs.size(); ++a)
    for (std::size_t b = a + 1; b < xs.size(); ++b)
      for (std::size_t c = 0; c < ys.size(); ++c)
        for (std::size_t d = c + 1; d < ys.size(); ++d) {
          const ViewportRect r{xs[a], ys[c], xs[b], ys[d]};
          if (r.max_x - r.min_x >= w / 3.0f && r.max_y - r.min_y >= h / 3.0f && free(r) &&
              std::ranges::find(found, r) == found.end())
            found.push_back(r);
        }
  // Only the parts that no other free part holds.
  const auto holds = [](const ViewportRect& o, const ViewportRect& r) {
    // Equal rectangles do not hold each other, so duplicates, which arise when covers share an
    // edge, have to be kept out of found above.
    return o != r && o.min_x <= r.min_x && o.min_y <= r.min_y && o.max_x >= r.max_x && o.max_y >= r.max_y;
  };
  std::vector<ViewportRect> largest;
  for (const ViewportRect& r : found)
    if (std::ranges::none_of(found, [&](const ViewportRect& o) { return holds(o, r); }))
      largest.push_back(r);
  if (largest.empty())
    return {ViewPart{}};
  const auto area = [](const ViewportRect& r) { return (r.max_x - r.min_x) * (r.max_y - r.min_y); };
  // The order matters to camera_fit_box_in_parts, where the earlier part wins a near tie.
  std::ranges::stable_sort(largest, std::greater{}, area);
  std::vector<ViewPart> out;
  for (const ViewportRect& r : largest)
    out.push_back(ViewPart{(r.min_x - view.min_x) / w, (r.min_y - view.min_y) / h, (r.max_x - view.min_x) / w,
                           (r.max_y - view.min_y) / h});
  return out;
}

void camera_move_to(OrbitCamera& cam, std::optional<CameraTransition>& transition, const OrbitCamera& goal,
                    bool animate) {
  if (animate) {
    // The camera itself does not move yet. The −1 marks a start time not yet set, and a move begun
    // during another one starts from where the camera is now.
    transition = CameraTransition{cam, goal, -1.0};
  } else {
    cam = goal;
    transition.reset();
  }
}

// Moves the camera to its place at time now and returns true while the move goes on. The last step
// returns false, having set the goal exactly and cleared the transition.
bool camera_transition_step(OrbitCamera& cam, std::optional<CameraTransition>& transition, double now) {
  if (!transition)
    return false;
  // The clock starts at the first step, not at the request, so a delay between them skips nothing.
  // This needs a now that is not negative.
  if (transition->start < 0.0)
    transition->start = now;
  const auto p = static_cast<float>((now - transition->start) / kTransitionSeconds);
  const OrbitCamera& from = transition->from;
  const OrbitCamera& to = transition->to;
  if (p >= 1.0f) {
    cam = to;
    transition.reset();
    return false;
  }
  // Eases in and out: a quarter of the time covers about 0.16 of the way, half the time covers
  // half.
  const float e = (3.0f - 2.0f * p) * p * p;
  constexpr float pi = std::numbers::pi_v<float>;
  float delta = to.yaw - from.yaw;
  // Into [−π, π], so the move turns the shorter way about Z; a non-finite difference stays.
  if (std::isfinite(delta))
    delta = std::remainder(delta, 2.0f * pi);
  // After the remainder, a turn from 170° to −170° runs 20° forwards instead of 340° back.
  for (int i = 0; i < 3; ++i)
    cam.target[i] = lerp(from.target[i], to.target[i], e);
  cam.yaw = from.yaw + e * delta;
  cam.pitch = lerp(from.pitch, to.pitch, e);
  cam.distance = lerp(from.distance, to.distance, e);
  // The field of view is not blended; it changes to the goal's value at the end.
  cam.fov = from.fov;
  return true;
}

} // namespace kovra::app
