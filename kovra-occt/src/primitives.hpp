#pragma once
// Elementary solids and the rigid move of a body.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <span>

namespace kovra::occt {

// Axis-aligned box from (0, 0, 0) to (dx, dy, dz); empty face-origin table. Label "kvádr".
[[nodiscard]] KernelResult<ShapeHandle> shape_make_box(double dx, double dy, double dz);

// A placed primitive; only the leading numbers the kind needs are read. Label "primitivum".
//   0 box:      corner x, y, z; sizes dx, dy, dz                                   (6)
//   1 cylinder: axis point (3); axis direction (3); radius; height                 (8)
//   2 cone:     axis point (3); axis direction (3); radius at the point; far radius; height (9)
//   3 sphere:   centre (3); radius                                                 (4)
//   4 torus:    axis point (3); axis direction (3); major radius; minor radius      (8)
// Fails with "neznámé primitivum" or "primitivum: málo parametrů". Empty face-origin table.
[[nodiscard]] KernelResult<ShapeHandle> shape_make_primitive(std::int32_t kind,
                                                             std::span<const double> numbers);

// A copy of the body moved by a 12-number affine matrix (3×3 linear part by columns, then the
// translation). Every face carries (1, 0, id of the body face it came from). Label "přesun";
// fewer than 12 numbers fail with "matice potřebuje 12 čísel".
[[nodiscard]] KernelResult<ShapeHandle> shape_move_by_matrix(ShapeRef body, std::span<const double> matrix);

} // namespace kovra::occt
