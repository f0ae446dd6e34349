/*
 * Maps plane coordinates into space and turns a point sequence into joined cubic curves; neither
 * function keeps state.
 */
#include "kovra-core/src/geom.hpp"

namespace kovra::core {

Point3d plane_to_world(const PlaneFrame& p, double u, double v) noexcept {
  const double ox = p[0], oy = p[1], oz = p[2];
  const double nx = p[3], ny = p[4], nz = p[5];
  const double xx = p[6], xy = p[7], xz = p[8];
  // The y axis is normal × x, so its length and its angle to x depend on the frame given.
  const double yx = ny * xz - nz * xy;
  const double yy = nz * xx - nx * xz;
  const double yz = nx * xy - ny * xx;
  return {ox + u * xx + v * yx, oy + u * xy + v * yy, oz + u * xz + v * yz};
}

std::vector<Point2d> spline_to_beziers(std::span<const Point2d> pts) {
  const std::size_t n = pts.size();
  if (n == 0)
    return {};
  if (n == 1)
    return {pts[0]};
  // P(i) for -1 <= i <= n, the ends reflected: P(-1) = 2·p0 − p1, P(n) = 2·p(n−1) − p(n−2).
  auto at = [&](std::ptrdiff_t i) -> Point2d {
    // Both reflections read a second point, hence the early returns for fewer than two.
    if (i < 0)
      return {2.0 * pts[0][0] - pts[1][0], 2.0 * pts[0][1] - pts[1][1]};
    if (static_cast<std::size_t>(i) >= n)
      return {2.0 * pts[n - 1][0] - pts[n - 2][0], 2.0 * pts[n - 1][1] - pts[n - 2][1]};
    return pts[static_cast<std::size_t>(i)];
  };
  std::vector<Point2d> out;
  out.reserve(3 * n - 2);
  out.push_back(pts[0]);
  for (std::ptrdiff_t j = 0; j + 1 < static_cast<std::ptrdiff_t>(n); ++j) {
    const Point2d pm = at(j - 1), p0 = at(j), p1 = at(j + 1), p2 = at(j + 2);
    // Controls sit a third of the tangent away: for x = 0, 3, 6 the first segment gets 0, 1, 2, 3.
    out.push_back({p0[0] + (p1[0] - pm[0]) * 0.5 / 3.0, p0[1] + (p1[1] - pm[1]) * 0.5 / 3.0});
    out.push_back({p1[0] - (p2[0] - p0[0]) * 0.5 / 3.0, p1[1] - (p2[1] - p0[1]) * 0.5 / 3.0});
    out.push_back(p1);
  }
  return out;
}

} // namespace kovra::core
