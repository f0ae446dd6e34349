#pragma once

// A closed profile of a sketch as the features consume it and the cache of evaluated sketches
// stores it: loops of exact segments in sketch-plane coordinates, the outer loop first, with the
// entity id every segment was cut from.

#include <cstdint>
#include <variant>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch {

struct CSegLine {
  Vec2 a; // start
  Vec2 b; // end
  friend bool operator==(const CSegLine&, const CSegLine&) = default;
};
struct CSegArc {
  Vec2 a;          // start
  Vec2 b;          // end
  Vec2 c;          // centre
  bool ccw = true; // counter-clockwise from a to b
  friend bool operator==(const CSegArc&, const CSegArc&) = default;
};
// A whole circle; always the only segment of its loop, so it has no direction.
struct CSegCircle {
  Vec2 c;
  double r = 0.0;
  friend bool operator==(const CSegCircle&, const CSegCircle&) = default;
};
// The through-points of a uniform Catmull-Rom curve, in the direction of travel.
struct CSegSpline {
  std::vector<Vec2> pts;
  friend bool operator==(const CSegSpline&, const CSegSpline&) = default;
};

// The variant order is part of the stored form (tag "t": line, arc, circle, spline).
using CSeg = std::variant<CSegLine, CSegArc, CSegCircle, CSegSpline>;

struct CProfile {
  Plane plane{};
  // Loop 0 is the outer boundary (counter-clockwise), the others are holes (clockwise).
  std::vector<std::vector<CSeg>> loops;
  // Parallel to `loops` and to their segments: the entity id of each segment.
  std::vector<std::vector<std::uint32_t>> sources;
  friend bool operator==(const CProfile&, const CProfile&) = default;
};

} // namespace kovra::sketch
