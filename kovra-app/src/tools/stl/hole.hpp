#pragma once

// Where a feature sits on a flat face of a mesh: the face's in-plane frame, taken from its normal
// alone so that the same face always gives the same directions, and the point at the face's
// centroid moved by two offsets along that frame.

#include "kovra-mesh/src/lib.hpp"

namespace kovra::app::tools::stl {

struct FaceFrame {
  mesh::Vec3 u{}; // unit, in the face's plane
  mesh::Vec3 v{}; // n × u
};

// u from X, or from Y when the normal lies within about 25° of X.
[[nodiscard]] FaceFrame face_frame(const mesh::Vec3& normal);
// The group's area-weighted centroid moved by x along u and y along v.
[[nodiscard]] mesh::Vec3 face_point(const mesh::FaceGroup& group, double x, double y);

} // namespace kovra::app::tools::stl
