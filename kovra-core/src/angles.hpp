#pragma once

// The circle constants the geometry code measures angles with, named once for every component.

#include <numbers>

namespace kovra::core {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * std::numbers::pi;
// One degree in radians.
inline constexpr double kDegree = std::numbers::pi / 180;
// Pi in the single precision the view and the icons draw with.
inline constexpr float kPiF = std::numbers::pi_v<float>;

} // namespace kovra::core
