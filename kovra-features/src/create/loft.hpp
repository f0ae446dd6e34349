#pragma once
// A loft through planar sections given as sketch loops in their planes.

#include "kovra-features/src/profile.hpp"
#include "kovra-features/src/result.hpp"

#include <array>
#include <span>
#include <vector>

namespace kovra::features {

// One section: its closed loops (only the first is used) and its plane (origin, normal, x direction).
struct PlanarSection {
  std::vector<CLoop> loops;
  std::array<double, 9> plane{};
  bool operator==(const PlanarSection&) const = default;
};

// Lofts through the first loop of every section, smooth or ruled (consecutive sections joined by
// ruled surfaces). Errors of the loops are `Input` errors, the kernel's are `Kernel` errors.
[[nodiscard]] FeatureResult<ShapeResult> feature_loft_planar(std::span<const PlanarSection> sections,
                                                             bool ruled);

} // namespace kovra::features
