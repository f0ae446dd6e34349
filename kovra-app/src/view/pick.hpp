#pragma once

// Ray casting against the display meshes of the visible bodies: the nearest hit along a ray,
// hits in the part a section removes skipped. And the measures the view's picking compares under
// the cursor: how far an edge or sketch line lies from the cursor on the screen, and which sketch
// profile region the cursor ray meets first where regions nest.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/view/camera.hpp"
#include "kovra-app/src/view/scene.hpp"

namespace kovra::app {

// Distance along the (unit) ray direction to the nearest triangle hit, or none.
[[nodiscard]] std::optional<float> ray_cast_bodies(std::span<const BodyView> bodies,
                                                   std::span<const std::uint64_t> hidden, const Ray& ray,
                                                   const SectionView& section);

// What one pick under the cursor reads: the frame's matrices and view rectangle, the cursor ray
// (unit direction), the cursor in points, the document's pick data and the view's section.
struct PickRay {
  ViewportMatrices matrices;
  Ray ray;
  std::array<float, 2> cursor{};
  const DocViewCache* cache = nullptr;
  const SectionView* section = nullptr;
};

// A profile region under the cursor: kind 6 (a region), its index within its sketch, the
// sketch's step and where the ray meets the region's plane.
struct RegionHit {
  std::uint8_t kind = 6;
  std::uint32_t index = 0;
  std::uint64_t step = 0;
  Vec3f point{};
  friend bool operator==(const RegionHit&, const RegionHit&) = default;
};

// The region of the cache's regions that the ray meets in front of the eye, not cut away by an
// enabled section and, given the point of a face already hit, not behind that face by more than
// 0.05 mm plus 0.2 % of the distance (so a sketch lying on the face is still found). Of regions
// that contain the point, the smallest wins (the first of equal areas): nested regions give the
// innermost one.
[[nodiscard]] std::optional<RegionHit> pick_profile_region(const PickRay& pick,
                                                           const std::optional<Vec3f>& face_hit);

struct PolylineHit {
  float distance = 0.0f; // points
  Vec3f point{};
  friend bool operator==(const PolylineHit&, const PolylineHit&) = default;
};

// How far the polyline lies from the cursor on the screen, measured per segment at its point
// nearest the cursor ray (a segment along the ray at its end nearer the eye), with that point;
// the first of equal distances. None for fewer than two points or when every candidate lies
// behind the eye.
[[nodiscard]] std::optional<PolylineHit> polyline_screen_hit(std::span<const Vec3f> points,
                                                             const PickRay& pick);

} // namespace kovra::app
