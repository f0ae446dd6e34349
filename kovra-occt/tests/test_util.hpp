#pragma once
// Helpers of the bridge's tests: direct kernel measurements to check results against.

#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/primitives.hpp"

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace kovra::occt::test {

inline double kernel_volume(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  return props.Mass();
}

inline double kernel_area(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

inline ShapeHandle must(KernelResult<ShapeHandle> result) {
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error();
    return nullptr;
  }
  return std::move(*result);
}

inline ShapeHandle box(double dx, double dy, double dz, double x = 0, double y = 0, double z = 0) {
  const double n[] = {x, y, z, dx, dy, dz};
  return must(shape_make_primitive(0, n));
}

inline ShapeHandle cylinder(double x, double y, double z, double dx, double dy, double dz, double r,
                            double h) {
  const double n[] = {x, y, z, dx, dy, dz, r, h};
  return must(shape_make_primitive(1, n));
}

// The triple of face id n (1-based) of a table.
inline std::vector<std::int32_t> triple(const std::vector<std::int32_t>& table, int n) {
  const auto at = static_cast<std::size_t>(n - 1) * 3;
  if (at + 3 > table.size()) {
    return {};
  }
  return {table[at], table[at + 1], table[at + 2]};
}

} // namespace kovra::occt::test

namespace kovra::occt::test {

// The error text of a kernel-side call run inside a labelled guard ("" when it succeeded).
template <class F> std::string error_of(F&& body, std::string_view label = "test") {
  const auto r = occt_guarded_op(label, [&] { (void)body(); });
  return r ? std::string() : r.error();
}

} // namespace kovra::occt::test
