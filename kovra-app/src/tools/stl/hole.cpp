// The in-plane frame of a flat mesh face and the point an offset names on it.

#include "kovra-app/src/tools/stl/hole.hpp"

#include <algorithm>
#include <cmath>

namespace kovra::app::tools::stl {

FaceFrame face_frame(const mesh::Vec3& n) {
  const mesh::Vec3 r = std::abs(n[0]) < 0.9 ? mesh::Vec3{1, 0, 0} : mesh::Vec3{0, 1, 0};
  const double rn = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
  mesh::Vec3 u{r[0] - rn * n[0], r[1] - rn * n[1], r[2] - rn * n[2]};
  const double len = std::max(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), 1e-12);
  for (double& c : u)
    c /= len;
  const mesh::Vec3 v{n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  return FaceFrame{u, v};
}

mesh::Vec3 face_point(const mesh::FaceGroup& group, double x, double y) {
  const FaceFrame f = face_frame(group.normal);
  mesh::Vec3 p = group.centroid;
  for (int i = 0; i < 3; ++i)
    p[i] += x * f.u[i] + y * f.v[i];
  return p;
}

} // namespace kovra::app::tools::stl
