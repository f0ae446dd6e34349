#pragma once

// Plain curves resolved from sketch entities at their current point positions, and the
// intersections that trimming, extending and offset corners cut at. Angles are radians measured
// counter-clockwise from the sketch's +x direction; lengths are millimetres.

#include <optional>
#include <variant>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

namespace skcurve {
// A line from p1 (its point a) to p2 (its point b).
struct Segment {
  Vec2 p1, p2;
  friend bool operator==(const Segment&, const Segment&) = default;
};
struct Circle {
  double r = 0.0;
  Vec2 center;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// Counter-clockwise from angle `start` through `sweep` (in (0, 2π]); r is |a - c|.
struct Arc {
  double r = 0.0;
  double start = 0.0;
  double sweep = 0.0;
  Vec2 center;
  friend bool operator==(const Arc&, const Arc&) = default;
};
} // namespace skcurve

using SkCurve = std::variant<skcurve::Segment, skcurve::Circle, skcurve::Arc>;

// The curve of a line, circle or arc; none for points, splines, tombstones, ids outside the list
// and curves that name a point id which is not a point (id 0 is the origin).
[[nodiscard]] std::optional<SkCurve> sketch_curve_of_entity(const SketchData& s, SkId id);

// The curves of every live entity except `excluded`, in id order; construction geometry cuts too.
[[nodiscard]] std::vector<SkCurve> sketch_collect_curve_params(const SketchData& s, SkId excluded);

// Parameters t of p + t·(q − p) where the unbounded line through p and q meets the curve: at most
// one for a segment (within its length), two for a circle (equal when tangent), those on the arc
// for an arc.
[[nodiscard]] std::vector<double> sk_line_curve_params(Vec2 p, Vec2 q, const SkCurve& curve);

// Direction angles (atan2, seen from `center`) where the circle meets the curve.
[[nodiscard]] std::vector<double> sk_circle_curve_angles(Vec2 center, double r, const SkCurve& curve);

// Cut angles in [0, 2π) of a whole circle against the cutting curves, unfiltered.
[[nodiscard]] std::vector<double> sketch_trim_part(const skcurve::Circle& circle,
                                                   const std::vector<SkCurve>& cutters);
// Cut offsets from the arc's start angle, strictly inside the arc (1e-7 from its ends).
[[nodiscard]] std::vector<double> sketch_trim_part2(const skcurve::Arc& arc,
                                                    const std::vector<SkCurve>& cutters);
// Cut parameters strictly inside the line (1e-7 from its ends).
[[nodiscard]] std::vector<double> sketch_trim_part3(const skcurve::Segment& line,
                                                    const std::vector<SkCurve>& cutters);
// Every crossing parameter of the unbounded line, before and beyond its ends.
[[nodiscard]] std::vector<double> sketch_extend_line_part(const skcurve::Segment& line,
                                                          const std::vector<SkCurve>& cutters);
// Sorted ascending, each value within 1e-7 of the last one kept dropped.
[[nodiscard]] std::vector<double> sketch_trim_part4(std::vector<double> values);

} // namespace kovra::sketch
