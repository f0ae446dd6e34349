#pragma once
// Helpers of the bridge's tests: direct kernel measurements to check results against.

#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/primitives.hpp"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GProp_GProps.hxx>
#include <gp_Ax2.hxx>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numbers>
#include <random>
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

// The same boolean at a random place on two bodies, each with a tool of its own (the kernel's boolean
// changes its operands' edges in place): a round or square pocket or a box fused beside the body,
// some flush with its faces so that faces and edges may merge. Meant for chains of steps on a
// 40 × 40 × 10 block. `prepare` is given each tool before its boolean.
struct TwinBooleans {
  std::unique_ptr<BRepAlgoAPI_BooleanOperation> first;
  std::unique_ptr<BRepAlgoAPI_BooleanOperation> second;
};

inline TwinBooleans random_twin_booleans(std::mt19937& random, const TopoDS_Shape& first,
                                         const TopoDS_Shape& second,
                                         const std::function<void(const TopoDS_Shape&)>& prepare = {}) {
  std::uniform_real_distribution<double> place(-5, 45), size(1, 12);
  const double x = place(random), y = place(random), a = size(random), b = size(random);
  // Flush tools end on the body's top face or stand beside a side face.
  const bool flush = random() % 2 == 0;
  const unsigned kind = random() % 3;
  const auto made_tool = [&]() -> TopoDS_Shape {
    switch (kind) {
    case 0:
      return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, flush ? 4 : -1), gp_Dir(0, 0, 1)), a / 2, 12)
          .Shape();
    case 1:
      return BRepPrimAPI_MakeBox(gp_Pnt(x, y, flush ? 10 - b / 4 : 3), a, b, flush ? b / 4 : 20).Shape();
    default:
      return BRepPrimAPI_MakeBox(gp_Pnt(flush ? 40 : x, y, 0), a, b, flush ? 10 : 4 + b).Shape();
    }
  };
  const auto make_tool = [&] {
    TopoDS_Shape tool = made_tool();
    if (prepare) {
      prepare(tool);
    }
    return tool;
  };
  TwinBooleans twins;
  if (kind == 2) {
    twins.first = std::make_unique<BRepAlgoAPI_Fuse>(first, make_tool());
    twins.second = std::make_unique<BRepAlgoAPI_Fuse>(second, make_tool());
  } else {
    twins.first = std::make_unique<BRepAlgoAPI_Cut>(first, make_tool());
    twins.second = std::make_unique<BRepAlgoAPI_Cut>(second, make_tool());
  }
  return twins;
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
