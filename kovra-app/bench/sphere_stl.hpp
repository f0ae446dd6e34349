#pragma once

// A UV sphere of radius 10 as binary STL, the large mesh body of the shell's benchmarks, a binary
// STL of any triangles, and a binary STL moved.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app {

// Binary STL of the triangles (three corners each), normals left zero.
inline doc::FileBytes binary_stl(const std::vector<std::array<std::array<float, 3>, 3>>& triangles) {
  doc::FileBytes out(84 + 50 * triangles.size(), 0);
  const auto count = static_cast<std::uint32_t>(triangles.size());
  std::memcpy(out.data() + 80, &count, 4);
  for (std::size_t i = 0; i < triangles.size(); ++i)
    std::memcpy(out.data() + 84 + 50 * i + 12, triangles[i].data(), 36);
  return out;
}

// `rings` × `segments` quads, two triangles each (one at the poles).
inline doc::FileBytes sphere_stl(int rings, int segments) {
  auto at = [&](int r, int s) {
    const double theta = std::numbers::pi * r / rings, phi = 2 * std::numbers::pi * s / segments;
    return std::array<float, 3>{static_cast<float>(10 * std::sin(theta) * std::cos(phi)),
                                static_cast<float>(10 * std::sin(theta) * std::sin(phi)),
                                static_cast<float>(10 * std::cos(theta))};
  };
  std::vector<std::array<std::array<float, 3>, 3>> triangles;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const auto a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
      if (r > 0)
        triangles.push_back({a, b, d});
      if (r + 1 < rings)
        triangles.push_back({b, c, d});
    }
  return binary_stl(triangles);
}

// The STL's triangles moved by `by`.
inline doc::FileBytes moved_stl(doc::FileBytes stl, std::array<float, 3> by) {
  std::uint32_t count = 0;
  std::memcpy(&count, stl.data() + 80, 4);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t corner = 0; corner < 3; ++corner)
      for (std::size_t k = 0; k < 3; ++k) {
        float c = 0;
        std::uint8_t* at = stl.data() + 84 + 50 * i + 12 + 12 * corner + 4 * k;
        std::memcpy(&c, at, 4);
        c += by[k];
        std::memcpy(at, &c, 4);
      }
  return stl;
}

} // namespace kovra::app
