#pragma once
// Curves and closed loops as they cross to the kernel bridge: flat lists of 64-bit floats.
// OpenCASCADE-free; the readers are in wire_kernel.hpp.
//
// Counts, kind codes, tags and flags are floats holding whole numbers, read as the nearest 32-bit
// integer (halves away from zero); a flag is true when not zero. Readers never check that a list
// is used up: numbers behind what they consume stay for the caller.
//
// WireData: `count` segments, each its kind code followed by its numbers (3D points):
//   0 line:     start (3), end (3)
//   1 arc:      centre (3), normal (3), start (3), end (3); counterclockwise about the normal;
//               start == end (closer than 1e-9) is the full circle
//   2 B-spline: degree d, pole count p, p poles (3 each), knot count k, k knots,
//               k multiplicities, rational flag, then p weights only when rational
//   3 helix:    origin (3), axis (3), x direction (3), radius, pitch, turns,
//               taper angle in degrees, left-handed flag
//   4 spiral:   centre (3), axis (3), x direction (3), start radius, radius growth per turn,
//               turns, clockwise flag
// Its flat form, as handed to the kernel, is the count followed by the numbers.
//
// LoopData: `count` closed loops, each in the flat form of a WireData; the first loop is the
// outer boundary, the others are holes (by position; no orientation is imposed).
//
// ProfileData (planar profiles, written by the shape operations' `profile_loops`): loop count L,
// then L loops; a loop is its segment count n, then n segments, each: tag (the segment's position
// in its source loop), kind code and numbers, as (x, y) points in the profile's plane:
//   0 line: x0, y0, x1, y1      1 arc: x0, y0, x1, y1, cx, cy, ccw
//   2 circle: cx, cy, r, reversed (the only segment of its loop)
//   3 spline: m, then m points: cubic Bézier control points, m = 3k + 1
// Every segment except a circle ends where the next one starts; the stored end points are not
// used by the reader. The outer loop runs counterclockwise about the plane normal, holes
// clockwise. A plane is given as nine numbers: origin, normal, x direction.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <vector>

namespace kovra::occt {

struct WireData {
  std::vector<double> numbers;
  std::uint64_t count = 0;
  bool operator==(const WireData&) const = default;
};

struct LoopData {
  std::vector<double> numbers;
  std::uint64_t count = 0;
  bool operator==(const LoopData&) const = default;
};

void wire_push_line(WireData& wire, const Vec3& start, const Vec3& end);
void wire_push_arc(WireData& wire, const Vec3& centre, const Vec3& normal, const Vec3& start,
                   const Vec3& end);
// A cubic Bézier part as a kind 2 segment: degree 3, 4 poles, knots 0 and 1 of multiplicity 4.
void wire_push_bezier(WireData& wire, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);
void wire_push_helix(WireData& wire, const Vec3& origin, const Vec3& axis, const Vec3& x_dir, double radius,
                     double pitch, double turns, double taper_deg, bool left_handed);
void wire_push_spiral(WireData& wire, const Vec3& centre, const Vec3& axis, const Vec3& x_dir,
                      double start_radius, double growth_per_turn, double turns, bool clockwise);

// The flat form: the count as a float, then the numbers.
[[nodiscard]] std::vector<double> profile_data_from_loop(const LoopData& loops);
[[nodiscard]] std::vector<double> profile_data_from_loop(const WireData& wire);
// Appends one wire as a loop.
void profile_data_append_loop(LoopData& loops, const WireData& wire);

} // namespace kovra::occt
