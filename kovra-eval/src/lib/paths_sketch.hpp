#pragma once

// What point, axis and path references read of an evaluated sketch: its plane, the solved
// points and lines in model space, and the curve segments in plane coordinates.
//
// Stand-in: the sketch step's own record takes this place once it is built; the readers below
// only go through evaluated_sketch_of().

#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-features/src/profile.hpp"

namespace kovra::eval {

struct SketchRefData final : doc::ExtraResult {
  std::array<double, 9> plane{}; // origin, normal, x direction
  std::vector<std::pair<std::uint64_t, std::array<double, 3>>> points;
  std::vector<std::tuple<std::uint64_t, std::array<double, 3>, std::array<double, 3>>> lines;
  std::vector<std::pair<std::uint64_t, features::CSeg>> segs; // ascending entity id
};

[[nodiscard]] inline const SketchRefData* evaluated_sketch_of(const doc::COut& out) noexcept {
  return dynamic_cast<const SketchRefData*>(out.extra.get());
}

} // namespace kovra::eval
