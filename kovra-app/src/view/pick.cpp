// Ray casting by the Möller–Trumbore test over every triangle of the visible bodies; the box of
// each body is tested first so that bodies the ray misses cost six comparisons. Region and
// polyline measures for picking under the cursor: they run on every pointer move, so they
// allocate nothing, and the region test runs the cheap plane conditions before the
// point-in-region test.

#include "kovra-app/src/view/pick.hpp"

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-eval/src/region/region.hpp"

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

std::optional<RegionHit> pick_profile_region(const PickRay& pick, const std::optional<Vec3f>& face_hit) {
  if (!pick.cache)
    return std::nullopt;
  const Vec3f& q = pick.ray.origin;
  const Vec3f& r = pick.ray.direction;
  std::optional<float> face_distance;
  if (face_hit) {
    const Vec3f e = vsub(*face_hit, q);
    face_distance = std::sqrt(vdot(e, e));
  }
  const bool cut = pick.section && pick.section->enabled;
  const SectionPlane plane = cut ? section_plane(*pick.section) : SectionPlane{};

  const ProfileRegionEntry* best = nullptr;
  Vec3f best_point{};
  for (const ProfileRegionEntry& entry : pick.cache->regions) {
    const Vec3f m = vcross(entry.u, entry.v);
    const float rm = vdot(r, m);
    if (std::abs(rm) < 1e-9f) // seen edge-on
      continue;
    const float t = vdot(vsub(entry.origin, q), m) / rm;
    if (!(t > 0.0f))
      continue;
    if (face_distance && t > *face_distance + 0.05f + 0.002f * std::abs(t))
      continue;
    const Vec3f p = vadd(q, vscale(r, t));
    if (cut && vdot(plane.n, p) > plane.d)
      continue;
    // Only a strictly smaller area can win, so larger ones skip the containment test.
    if (best && !(entry.area < best->area))
      continue;
    const Vec3f w = vsub(p, entry.origin);
    const eval::RegionPoint at{static_cast<double>(vdot(w, entry.u)), static_cast<double>(vdot(w, entry.v))};
    if (!eval::region_contains_point(entry.loops, at))
      continue;
    best = &entry;
    best_point = p;
  }
  if (!best)
    return std::nullopt;
  return RegionHit{kSelectionRegion, best->index, best->step, best_point};
}

std::optional<PolylineHit> polyline_screen_hit(std::span<const Vec3f> points, const PickRay& pick) {
  if (points.size() < 2)
    return std::nullopt;
  const Vec3f& q = pick.ray.origin;
  const Vec3f& r = pick.ray.direction;
  const ViewportRect& rect = pick.matrices.rect;
  std::optional<PolylineHit> best;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec3f& p0 = points[i];
    const Vec3f s = vsub(points[i + 1], p0);
    const float ss = vdot(s, s);
    Vec3f candidate = p0;
    if (!(ss < 1e-12f)) {
      const float j = vdot(r, s);
      const Vec3f w = vsub(p0, q);
      const float denominator = ss - j * j;
      if (ss * 1e-9f > std::abs(denominator)) {
        // Along the ray: the end nearer the eye.
        candidate = j > 0.0f ? p0 : points[i + 1];
      } else {
        const float k = std::clamp((vdot(w, r) * j - vdot(w, s)) / denominator, 0.0f, 1.0f);
        candidate = vadd(p0, vscale(s, k));
      }
    }
    const Vec4f clip = mat_apply(pick.matrices.view_proj, {candidate[0], candidate[1], candidate[2], 1.0f});
    if (!(clip[3] > 1e-6f))
      continue;
    const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * (rect.max_x - rect.min_x) + rect.min_x;
    const float y = (1.0f - clip[1] / clip[3]) * 0.5f * (rect.max_y - rect.min_y) + rect.min_y;
    const float distance = std::hypot(x - pick.cursor[0], y - pick.cursor[1]);
    if (!best || distance < best->distance)
      best = PolylineHit{distance, candidate};
  }
  return best;
}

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
