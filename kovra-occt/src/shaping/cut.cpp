/*
 * Subtracts all the tools from the body by handing them to shape_boolean_tools in one call.
 */
#include "kovra-occt/src/shaping/cut.hpp"

#include "kovra-occt/src/boolean.hpp"

namespace kovra::occt {

KernelResult<ShapeHandle> shape_cut_tools(ShapeRef body, std::span<const ShapeRef> tools, bool simplify) {
  return shape_boolean_tools(body, tools, kBooleanCut, simplify);
}

} // namespace kovra::occt
