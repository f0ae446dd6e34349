#pragma once

// The first stage of profile building: the entities of a solved sketch that can bound a region
// become curves, the curves are intersected pairwise and cut at the crossings into parts.
// Splines take part whole: they neither cut nor are cut.

#include <map>
#include <variant>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch {

// Base tolerance of the profile geometry, in sketch units.
inline constexpr double kProfileTolerance = 1e-6;
// Points closer than this are one vertex (one ulp below 1e-5: the product is computed, not written).
inline constexpr double kProfileMergeDistance = 10.0 * kProfileTolerance;

namespace curve {
struct Circle {
  Vec2 c;
  double r = 0.0;
  friend bool operator==(const Circle&, const Circle&) = default;
};
struct Line {
  Vec2 a;
  Vec2 b;
  friend bool operator==(const Line&, const Line&) = default;
};
// Counter-clockwise from `start` through `sweep` (radians, 0 < sweep < 2π).
struct Arc {
  double r = 0.0;
  double start = 0.0;
  double sweep = 0.0;
  Vec2 c;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// Through-points of a Catmull-Rom curve, at least two.
struct Spline {
  std::vector<Vec2> points;
  friend bool operator==(const Spline&, const Spline&) = default;
};
} // namespace curve

using PartGeom = std::variant<curve::Line, curve::Arc, curve::Spline>;

// One edge of the planar graph, with the entity it was cut from.
struct CurvePiece {
  PartGeom geom;
  EntityId id = 0;
  friend bool operator==(const CurvePiece&, const CurvePiece&) = default;
};

// A circle not cut at two distinct places: it becomes a loop of its own.
struct UncutCircle {
  Vec2 c;
  double r = 0.0;
  EntityId id = 0;
  friend bool operator==(const UncutCircle&, const UncutCircle&) = default;
};

struct Arrangement {
  // By entity id, and along each curve by increasing parameter.
  std::vector<CurvePiece> pieces;
  // By entity id.
  std::vector<UncutCircle> circles;
  friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

// Normalises an angle into [0, 2π).
[[nodiscard]] double normalize_angle(double a);

// Never fails: unusable entities (construction, non-finite points, degenerate curves, splines of
// fewer than two points) are left out.
[[nodiscard]] Arrangement arrange_curves(const std::map<EntityId, SolvedEntity>& entities);

} // namespace kovra::sketch
