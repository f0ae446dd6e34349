#pragma once
// Planar profile data and small helpers for the shaping tests (no kernel headers).

#include "kovra-occt/src/shape.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kovra::occt::shaping_test {

// The plane z = 0 with x along x.
inline const std::array<double, 9> kXY = {0, 0, 0, 0, 0, 1, 1, 0, 0};

// One loop of line segments through the points, counterclockwise as given; tags 0, 1, ...
inline void push_polygon(std::vector<double>& out, const std::vector<std::array<double, 2>>& pts,
                         bool reversed = false) {
  std::vector<std::array<double, 2>> p = pts;
  if (reversed) {
    p.assign(pts.rbegin(), pts.rend());
  }
  out.push_back(static_cast<double>(p.size()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    out.insert(out.end(), {static_cast<double>(i), 0, a[0], a[1], b[0], b[1]});
  }
}

// A rectangle [x0, x1] × [y0, y1] as a profile of one loop.
inline std::vector<double> rect_profile(double x0, double y0, double x1, double y1) {
  std::vector<double> out{1};
  push_polygon(out, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  return out;
}

// A square [0, a]² with a round hole of radius r at (cx, cy).
inline std::vector<double> square_with_hole(double a, double cx, double cy, double r) {
  std::vector<double> out{2};
  push_polygon(out, {{0, 0}, {a, 0}, {a, a}, {0, a}});
  out.insert(out.end(), {1, 0, 2, cx, cy, r, 1});
  return out;
}

// A full circle profile.
inline std::vector<double> circle_profile(double cx, double cy, double r) {
  return {1, 1, 0, 2, cx, cy, r, 0};
}

inline ShapeHandle must(KernelResult<ShapeHandle> result) {
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error();
    return nullptr;
  }
  return std::move(*result);
}

// Relative tolerance of volumes whose truth is exact.
inline constexpr double kExact = 1e-6;

template <class T> std::string error_text(const KernelResult<T>& result) {
  return result ? std::string("(no error)") : result.error();
}

// The face-origin triples of a handle, as a list of triples.
inline std::vector<std::array<std::int32_t, 3>> triples(ShapeRef shape) {
  const std::vector<std::int32_t> t = shape_face_origins(shape);
  std::vector<std::array<std::int32_t, 3>> out;
  for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
    out.push_back({t[i], t[i + 1], t[i + 2]});
  }
  return out;
}

} // namespace kovra::occt::shaping_test
