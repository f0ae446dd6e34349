#pragma once
// Sketch profiles turned into the planar profile data of the kernel bridge (format in
// kovra-occt/src/wire_data.hpp), and the two plane helpers they need.

#include "kovra-features/src/result.hpp"

#include <span>
#include <variant>
#include <vector>

namespace kovra::features {

struct Point2 {
  double x = 0;
  double y = 0;
  bool operator==(const Point2&) const = default;
};

// Segments of a closed sketch loop, in plane coordinates.
struct CSegLine {
  Point2 a; // start
  Point2 b; // end
  bool operator==(const CSegLine&) const = default;
};
struct CSegArc {
  Point2 a;        // start
  Point2 b;        // end
  Point2 c;        // centre
  bool ccw = true; // counterclockwise from a to b
  bool operator==(const CSegArc&) const = default;
};
struct CSegCircle {
  Point2 c;
  double r = 0;
  bool operator==(const CSegCircle&) const = default;
};
struct CSegSpline {
  std::vector<Point2> pts; // the points the curve passes through
  bool operator==(const CSegSpline&) const = default;
};
using CSeg = std::variant<CSegLine, CSegArc, CSegCircle, CSegSpline>;
using CLoop = std::vector<CSeg>;

// Largest gap, in x and in y separately, between the end of a segment and the start of the next.
inline constexpr double kProfileGap = 1e-6;

// Checks the loops (the first is the outer boundary, the others holes) and writes them as
// profile data: outer loop counterclockwise, holes clockwise, splines as cubic Bézier control
// points, every segment tagged with its position in its source loop. Errors are `Input` errors.
[[nodiscard]] FeatureResult<std::vector<double>> profile_loops(std::span<const CLoop> loops);

// Control points of the cubic Bézier chain of the uniform Catmull-Rom spline through the points
// (3·(n − 1) + 1 of them for n ≥ 2; one point gives itself, none give none).
[[nodiscard]] std::vector<Point2> spline_to_beziers(std::span<const Point2> points);

// The point O + u·X + v·(N × X) of a plane given as origin O, normal N, x direction X (used as
// given, without normalising).
[[nodiscard]] occt::Vec3 plane_to_world(std::span<const double, 9> plane, double u, double v);

} // namespace kovra::features
