#pragma once

// The closed profiles of a solved sketch: every bounded region as an outer loop
// (counter-clockwise) with the loops of its holes (clockwise), every segment tagged with the id
// of the entity it was cut from. The order is fixed by entity ids and geometry alone, so that
// references to regions find the same profile again after a recompute or a reopen.

#include <vector>

#include "kovra-sketch/src/profile/cprofile.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch {

// Loops with a signed area above this are bounded regions.
inline constexpr double kProfileAreaThreshold = 1e-12;

// Never fails: what forms no closed region yields no profile. Order: discs of standalone circles
// (by entity id), closed splines (by entity id), then the faces of the graph.
[[nodiscard]] std::vector<CProfile> sketch_profiles(const SolvedSketch& sketch);

} // namespace kovra::sketch
