#pragma once
// Sweeping a closed profile (an outer loop and optional holes, placed in 3D where the sweep
// starts) along a path wire into a solid. Every loop is swept by itself and the hole solids are
// cut out. Face origins: (4, loop, edge position in the loop) for side faces, (5, 0, 0) for the
// end face at the start of the outer loop, (6, 0, 0) for the other end face.

#include "kovra-occt/src/wire_data.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace kovra::occt {

// How the profile turns along the path (the alternative's index is the stored mode number).
struct SweepFrenet {}; // corrected Frenet trihedron; with a twist, about an auxiliary spine
struct SweepFixed {};  // fixed trihedron at the path start
struct SweepBinormal { // constant binormal direction
  Vec3 direction{0, 0, 1};
};
struct SweepGuideCurve {}; // the guide curve as auxiliary spine
struct SweepGuideScale {}; // scaled by the guide curve's distance from the path
struct SweepGuideFace {};  // the guide face as the spine's support
using SweepMode =
    std::variant<SweepFrenet, SweepFixed, SweepBinormal, SweepGuideCurve, SweepGuideScale, SweepGuideFace>;

struct SweepOptions {
  SweepMode mode;
  double twist = 0;    // total rotation of the profile over the path, degrees
  double taper = 0;    // half-angle by which the profile grows along the path, degrees
  double fraction = 1; // share of the path length to sweep along, 0 < fraction ≤ 1
};

// Label "tažení".
[[nodiscard]] KernelResult<ShapeHandle> shape_sweep(const LoopData& profile, const WireData& path,
                                                    const std::optional<WireData>& guide,
                                                    const SweepOptions& options);

// The sweep along a path lying on a face of the body (mode guide face, no twist). A face id
// outside the body's faces: "tažení: vodicí plocha N neexistuje".
[[nodiscard]] KernelResult<ShapeHandle> shape_sweep_guide_face(const LoopData& profile, const WireData& path,
                                                               ShapeRef body, std::int32_t face_id,
                                                               const SweepOptions& options);

} // namespace kovra::occt
