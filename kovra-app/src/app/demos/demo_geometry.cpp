/*
 * Computes ring points and flat triangle normals for display meshes; neither function depends on
 * the other or keeps state.
 */
#include "kovra-app/src/app/demos/demo_geometry.hpp"

#include <cmath>

namespace kovra::app {

std::vector<Vec3f> circle_points(std::uint32_t first, std::uint32_t last, std::uint32_t n, float radius,
                                 float cx, float cy, float z) {
  std::vector<Vec3f> out;
  if (first > last || n == 0)
    return out;
  constexpr float kTwoPi = 6.2831855f;
  out.reserve(static_cast<std::size_t>(last - first) + 1);
  // The 64-bit counter lets the loop end even when last is the largest 32-bit value, where a
  // 32-bit one would wrap to 0.
  for (std::uint64_t i = first; i <= last; ++i) {
    // Reducing i first gives index n exactly the angle of index 0, so a closed ring ends on an
    // identical point; with n = 4, index 5 is a quarter turn.
    const float a = static_cast<float>(i % n) / static_cast<float>(n) * kTwoPi;
    out.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), z});
  }
  return out;
}

// Every index must lie within positions, as none is checked here. Each triangle yields one entry,
// even a degenerate one, so normal t belongs to triangle t.
std::vector<Vec3f> triangle_normals(std::span<const Vec3f> positions,
                                    std::span<const std::array<std::uint32_t, 3>> triangles) {
  std::vector<Vec3f> out;
  out.reserve(triangles.size());
  for (const auto& t : triangles) {
    const Vec3f& a = positions[t[0]];
    const Vec3f& b = positions[t[1]];
    const Vec3f& c = positions[t[2]];
    const Vec3f u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec3f v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3f n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A NaN corner gives a NaN length, which no comparison catches: such a triangle faces up too.
    if (!(len >= 1e-12f) || !std::isfinite(len))
      out.push_back({0.0f, 0.0f, 1.0f});
    else
      out.push_back({n[0] / len, n[1] / len, n[2] / len});
  }
  return out;
}

} // namespace kovra::app
