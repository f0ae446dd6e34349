#pragma once
// The one affine-transform format of the system and the direction helpers around it.
//
// `Matrix12` maps p to A·p + t: m0..m2, m3..m5 and m6..m8 are the columns of A (the images of the
// x, y and z axes), m9..m11 the translation t. Angles are in degrees.

#include "kovra-features/src/result.hpp"

#include <array>
#include <initializer_list>
#include <span>
#include <vector>

namespace kovra::features {

using Matrix12 = std::array<double, 12>;

inline constexpr Matrix12 kIdentityMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// An axis: a point and a direction.
using Axis6 = std::array<double, 6>;

[[nodiscard]] Matrix12 translation_matrix(const occt::Vec3& t);

// The turn by the angle about the axis, counterclockwise when looking against the direction
// (right-hand rule); points of the axis stay. A direction shorter than 1e-12: "nulový směr".
[[nodiscard]] FeatureResult<Matrix12> rotation_about_axis(const Axis6& axis, double angle_deg);

// The map that applies `first`, then `second`.
[[nodiscard]] Matrix12 compose_matrices(const Matrix12& first, const Matrix12& second);

// Component i is m_i·x + m_(i+3)·y + m_(i+6)·z + m_(i+9)·w: w = 1 for a point, 0 for a vector.
[[nodiscard]] occt::Vec3 matrix_apply(const Matrix12& m, double x, double y, double z, double w);

// The vector scaled to length 1; shorter than 1e-12: "nulový směr".
[[nodiscard]] FeatureResult<occt::Vec3> unit_direction(const occt::Vec3& v);
// The axis with its direction scaled to length 1; its point is kept.
[[nodiscard]] FeatureResult<Axis6> unit_axis(const occt::Vec3& point, const occt::Vec3& direction);

// The lists joined in order.
[[nodiscard]] std::vector<double> concat_numbers(std::initializer_list<std::span<const double>> lists);

} // namespace kovra::features
