#pragma once

// Ray casting against the display meshes of the visible bodies: the nearest hit along a ray,
// hits in the part a section removes skipped.

#include <optional>
#include <span>

#include "kovra-app/src/view/camera.hpp"
#include "kovra-app/src/view/scene.hpp"

namespace kovra::app {

// Distance along the (unit) ray direction to the nearest triangle hit, or none.
[[nodiscard]] std::optional<float> ray_cast_bodies(std::span<const BodyView> bodies,
                                                   std::span<const std::uint64_t> hidden, const Ray& ray,
                                                   const SectionView& section);

} // namespace kovra::app
