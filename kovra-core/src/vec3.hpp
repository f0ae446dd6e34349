#pragma once

// Arithmetic on three-component double vectors (positions, directions, normals), shared by the
// geometry code of the kernel bridge users and the mesh bodies.

#include <array>
#include <cmath>

namespace kovra::core {

using Vec3d = std::array<double, 3>;

[[nodiscard]] inline double dot(const Vec3d& a, const Vec3d& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
[[nodiscard]] inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
[[nodiscard]] inline Vec3d add(const Vec3d& a, const Vec3d& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
[[nodiscard]] inline Vec3d sub(const Vec3d& a, const Vec3d& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
[[nodiscard]] inline Vec3d scaled(const Vec3d& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
[[nodiscard]] inline double length(const Vec3d& a) {
  return std::sqrt(dot(a, a));
}

} // namespace kovra::core
