#pragma once
// Sketch profiles turned into the planar profile data of the kernel bridge (format in
// kovra-occt/src/wire_data.hpp). Splines go through kovra::core::spline_to_beziers.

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

} // namespace kovra::features
