#pragma once

// Key points of the align and joint steps: a point, axis or plane reference turned into a point
// with its direction. A circular edge, which has no line, stands for the plane of its circle, so
// a hole's rim or a shaft's end can be picked as a key point.

#include <cstdint>
#include <expected>
#include <string>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/records.hpp"

namespace kovra::eval {

enum class KeyPointKind : std::uint8_t {
  plane = 0, // a plane or a circle: the point on it and its unit normal
  axis = 1,  // a point of the axis and its unit direction
  point = 2, // no direction
};

struct KeyPoint {
  KeyPointKind kind = KeyPointKind::point;
  doc::Vec3d point{};
  doc::Vec3d dir{}; // unit; zero for a point
  friend bool operator==(const KeyPoint&, const KeyPoint&) = default;
};

// The key point of a reference: a point through the point resolver; an axis with its direction
// scaled to unit length, or, for an edge that is no line, the centre and normal of the edge as a
// circle (when that fails too, the axis's error); a face through its planar face frame, any
// other plane through the plane resolver. A direction shorter than 1e-12 is "nulový směr".
[[nodiscard]] std::expected<KeyPoint, std::string> resolve_keypoint(const doc::EvalContext& ctx,
                                                                    const doc::GeomRef& ref);

} // namespace kovra::eval
