// Ray casting by the Möller–Trumbore test over every triangle of the visible bodies; the box of
// each body is tested first so that bodies the ray misses cost six comparisons.

#include "kovra-app/src/view/pick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovra::app {

namespace {

bool ray_hits_box(const Ray& r, const Box3& b) {
  float t0 = 0.0f, t1 = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 3; ++k) {
    const float inv = 1.0f / r.direction[k];
    float a = (b.min[k] - r.origin[k]) * inv, c = (b.max[k] - r.origin[k]) * inv;
    if (a > c)
      std::swap(a, c);
    if (std::isnan(a) || std::isnan(c)) // a zero direction component on the box's face
      continue;
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
  }
  return t0 <= t1;
}

std::optional<float> ray_triangle(const Ray& r, const Vec3f& a, const Vec3f& b, const Vec3f& c) {
  const Vec3f e1 = vsub(b, a), e2 = vsub(c, a);
  const Vec3f p = vcross(r.direction, e2);
  const float det = vdot(e1, p);
  if (std::abs(det) < 1e-12f)
    return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3f s = vsub(r.origin, a);
  const float u = vdot(s, p) * inv;
  if (u < 0.0f || u > 1.0f)
    return std::nullopt;
  const Vec3f q = vcross(s, e1);
  const float v = vdot(r.direction, q) * inv;
  if (v < 0.0f || u + v > 1.0f)
    return std::nullopt;
  const float t = vdot(e2, q) * inv;
  if (!(t > 0.0f))
    return std::nullopt;
  return t;
}

} // namespace

std::optional<float> ray_cast_bodies(std::span<const BodyView> bodies, std::span<const std::uint64_t> hidden,
                                     const Ray& ray, const SectionView& section) {
  const SectionPlane plane = section_plane(section);
  std::optional<float> best;
  for (const BodyView& b : bodies) {
    if (b.visible != 1 || std::find(hidden.begin(), hidden.end(), b.id) != hidden.end() ||
        b.positions.empty())
      continue;
    Box3 box{b.positions.front(), b.positions.front()};
    for (const Vec3f& p : b.positions)
      for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], p[k]);
        box.max[k] = std::max(box.max[k], p[k]);
      }
    if (!ray_hits_box(ray, box))
      continue;
    for (std::size_t t = 0; t + 2 < b.triangles.size(); t += 3) {
      const auto hit = ray_triangle(ray, b.positions[b.triangles[t]], b.positions[b.triangles[t + 1]],
                                    b.positions[b.triangles[t + 2]]);
      if (!hit || (best && *hit >= *best))
        continue;
      const Vec3f at = vadd(ray.origin, vscale(ray.direction, *hit));
      if (section.enabled && vdot(plane.n, at) > plane.d)
        continue;
      best = hit;
    }
  }
  return best;
}

} // namespace kovra::app
