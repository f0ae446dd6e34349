#pragma once

// The bounding box of a closed polygon, used to skip the full containment test for points that
// cannot be inside.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

struct LoopBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline LoopBox loop_box(std::span<const Vec2> loop) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  LoopBox b{inf, inf, -inf, -inf};
  for (Vec2 p : loop) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// A point outside the box of a polygon is outside it, so the box only saves work: the margin covers
// the rounding of the crossing abscissa, and a NaN point fails the crossing test as well.
inline bool loop_box_may_contain(const LoopBox& b, Vec2 q) {
  const double margin = 1e-9 * std::max({std::abs(b.x0), std::abs(b.x1), std::abs(q.x), 1.0});
  return q.x >= b.x0 - margin && q.x <= b.x1 + margin && q.y >= b.y0 && q.y <= b.y1;
}

} // namespace kovra::sketch
