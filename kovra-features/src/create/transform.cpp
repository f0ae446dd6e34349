/*
 * Computes affine maps and normalised directions with plain arithmetic, without calling the
 * kernel. Rotation and axis building both normalise through unit_direction, so a zero direction
 * gives the same input error on either path. Composition is built on matrix_apply, which carries
 * the columns of the first map through the second.
 */
#include "kovra-features/src/create/transform.hpp"
#include "kovra-core/src/angles.hpp"

#include <cmath>

namespace kovra::features {

namespace {
using kovra::core::kDegree;
}

Matrix12 translation_matrix(const occt::Vec3& t) {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, t[0], t[1], t[2]};
}

FeatureResult<occt::Vec3> unit_direction(const occt::Vec3& v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The negated comparison also refuses a NaN length, which `len < 1e-12` would let through.
  if (!(len >= 1e-12)) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  return occt::Vec3{v[0] / len, v[1] / len, v[2] / len};
}

FeatureResult<Axis6> unit_axis(const occt::Vec3& point, const occt::Vec3& direction) {
  FeatureResult<occt::Vec3> d = unit_direction(direction);
  if (!d) {
    return std::unexpected(std::move(d.error()));
  }
  return Axis6{point[0], point[1], point[2], (*d)[0], (*d)[1], (*d)[2]};
}

// Rodrigues' formula for R, then a translation that pins the axis. For the z direction through (1,
// 0, 0) and 90°, R·o is (0, 1, 0), so t = (1, −1, 0).
FeatureResult<Matrix12> rotation_about_axis(const Axis6& axis, double angle_deg) {
  FeatureResult<occt::Vec3> k = unit_direction({axis[3], axis[4], axis[5]});
  if (!k) {
    return std::unexpected(std::move(k.error()));
  }
  const double kx = (*k)[0], ky = (*k)[1], kz = (*k)[2];
  const double theta = angle_deg * kDegree;
  const double c = std::cos(theta), s = std::sin(theta), C = 1 - c;
  // Rows of R.
  const double r[3][3] = {{c + kx * kx * C, kx * ky * C - kz * s, kx * kz * C + ky * s},
                          {ky * kx * C + kz * s, c + ky * ky * C, ky * kz * C - kx * s},
                          {kz * kx * C - ky * s, kz * ky * C + kx * s, c + kz * kz * C}};
  Matrix12 m{};
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) {
      // The indices swap because r is written by rows while the matrix is stored by columns.
      m[static_cast<std::size_t>(col * 3 + row)] = r[row][col];
    }
  }
  // t = o − R·o keeps the axis in place.
  for (int row = 0; row < 3; ++row) {
    const double ro = r[row][0] * axis[0] + r[row][1] * axis[1] + r[row][2] * axis[2];
    m[static_cast<std::size_t>(9 + row)] = axis[static_cast<std::size_t>(row)] - ro;
  }
  return m;
}

occt::Vec3 matrix_apply(const Matrix12& m, double x, double y, double z, double w) {
  occt::Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = m[i] * x + m[i + 3] * y + m[i + 6] * z + m[i + 9] * w;
  }
  return out;
}

Matrix12 compose_matrices(const Matrix12& first, const Matrix12& second) {
  Matrix12 out{};
  for (std::size_t j = 0; j < 4; ++j) {
    // The fourth column is the first map's translation, a point, so w = 1 adds the second
    // translation to it; the axis columns are vectors and must not receive it.
    const occt::Vec3 v =
        matrix_apply(second, first[j * 3], first[j * 3 + 1], first[j * 3 + 2], j == 3 ? 1.0 : 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
      out[j * 3 + i] = v[i];
    }
  }
  return out;
}

std::vector<double> concat_numbers(std::initializer_list<std::span<const double>> lists) {
  std::vector<double> out;
  for (const std::span<const double> list : lists) {
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

} // namespace kovra::features
