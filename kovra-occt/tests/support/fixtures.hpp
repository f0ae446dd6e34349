#pragma once
// Shapes for the tests of the components above the kernel bridge, made with kernel calls that no
// bridge operation offers. OpenCASCADE-free header; test builds only.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <vector>

namespace kovra::occt::fixtures {

// A solid bounded by one face of a box: fails the validity analysis.
ShapeHandle invalid_solid();
// A compound without any element: valid, no faces.
ShapeHandle empty_compound();
// A copy of the handle's shape with the given face-origin table.
ShapeHandle with_table(ShapeRef shape, std::vector<std::int32_t> table);
// A 20 mm cube with every edge rounded by 3 mm.
ShapeHandle filleted_cube();
// A compound of the two handles' shapes (no table).
ShapeHandle compound(ShapeRef a, ShapeRef b);

} // namespace kovra::occt::fixtures
