#pragma once
// Kernel side of the validity analysis (validity.cpp), for the bridge's own sources and tests.

#include <TopoDS_Shape.hxx>

namespace kovra::occt {

// Faces with at most this many wires have their wires' nesting checked pair by pair, as the
// kernel's analyzer checks it; faces with more take the bounded test.
inline constexpr int kPairwiseWires = 8;

// Whether the kernel's validity analysis accepts the shape: the same answer as its analyzer with
// geometric controls on. A null shape is not valid.
[[nodiscard]] bool occt_analysis_valid(const TopoDS_Shape& shape, int pairwise_wires = kPairwiseWires);

} // namespace kovra::occt
