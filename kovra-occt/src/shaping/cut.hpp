#pragma once
// Cutting many tool solids (the tools of one hole feature, say) from a body in one boolean run:
// the kernel intersects all tools with the body at once instead of rebuilding the body per tool.

#include "kovra-occt/src/shape.hpp"

#include <span>

namespace kovra::occt {

// The body (operand 0) minus every tool (operand k for the k-th tool, from 1), optionally with
// faces and edges unified. Face origins as `shape_boolean`: (1, operand, face id) for kept or
// modified faces, then (2, operand, edge id) and (3, operand, vertex id) for generated faces.
// Polls cancellation. Label "kombinace"; "nejsou vybrané nástroje" for an empty tool list;
// failure "booleovská operace selhala " + kernel report.
[[nodiscard]] KernelResult<ShapeHandle> shape_cut_tools(ShapeRef body, std::span<const ShapeRef> tools,
                                                        bool simplify);

} // namespace kovra::occt
