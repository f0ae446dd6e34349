#pragma once
// Kernel side of the validity analysis (validity.cpp), for the bridge's own sources and tests.

#include <TopoDS_Shape.hxx>

#include <cstddef>
#include <cstdint>

namespace kovra::occt {

// Faces with at most this many wires have their wires' nesting checked pair by pair, as the
// kernel's analyzer checks it; faces with more take the bounded test.
inline constexpr int kPairwiseWires = 8;

// Shapes with at least this many faces to check have their faces and edges checked on several
// threads; fewer are checked on the calling thread, where handing the work out costs more than
// it saves.
inline constexpr int kParallelValidityFaces = 24;

// Whether the kernel's validity analysis accepts the shape: the same answer as its analyzer with
// geometric controls on. A null shape is not valid.
[[nodiscard]] bool occt_analysis_valid(const TopoDS_Shape& shape, int pairwise_wires = kPairwiseWires,
                                       int parallel_faces = kParallelValidityFaces);

// The same answer, leaving out the checks of every face that passed in a shape found valid before
// (by this function, on any thread) and that reaches this shape unchanged: the same
// kernel face, place and orientation, its edges and vertices holding the same data. The faces of
// a shape found valid are recorded for the next call.
[[nodiscard]] bool occt_analysis_valid_reusing(const TopoDS_Shape& shape, int pairwise_wires = kPairwiseWires,
                                               int parallel_faces = kParallelValidityFaces);

// How many faces the reusing analysis has left out in this process, for tests and benchmarks.
[[nodiscard]] std::uint64_t occt_validity_reused_faces() noexcept;

// The most face records the reusing analysis keeps; beyond it those least recently used go.
inline constexpr std::size_t kValidityRecordLimit = 20000;
// How many it keeps now.
[[nodiscard]] std::size_t occt_validity_kept_faces();

} // namespace kovra::occt
