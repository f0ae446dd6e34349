#pragma once

// Model references of feature steps: a face of an exact solid, the plane of a planar face, the
// selected closed regions of an evaluated sketch and the extent of the target bodies along a
// direction. Failures are Czech texts that become the step's error; an exact solid of another
// thread is a fatal stop, never a step error.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

// A planar face: its centre point and its outward normal as the kernel reports them.
struct FacePlane {
  occt::Vec3 point{};
  occt::Vec3 normal{};
};
// "plocha neexistuje" for a face id not in the solid, "plocha není rovinná" for another surface.
[[nodiscard]] std::expected<FacePlane, std::string> face_plane_checked(occt::ShapeRef solid,
                                                                       std::int32_t face_id);

// A face of an input body's exact solid: the solid (lent, still owned by the body record) and
// its 1-based face id.
struct SolidFace {
  const ExactSolid* solid = nullptr;
  std::int32_t face_id = 0;
};
[[nodiscard]] std::expected<SolidFace, std::string> exact_solid_of_ref(const EvalContext& ctx,
                                                                       const doc::TopoRef& ref);

// One selected closed region of an evaluated sketch, copied, with the sketch step it came from.
struct SketchProfileRecord {
  sketch::CProfile profile;
  StepId sketch = 0;
};
// The regions the references select, in reference order (all regions in sketch order for an
// empty list). A stale reference adds the warning "oblast náčrtu z prvků [·] už neexistuje" and
// is left out; "náčrt nemá vybranou uzavřenou oblast" when nothing is left.
[[nodiscard]] std::expected<std::vector<SketchProfileRecord>, std::string>
resolve_profile_sel(const EvalContext& ctx, StepId sketch, std::span<const doc::RegionRef> refs);

// (lo, hi): the smallest and largest of (p − anchor)·direction over the corners of the bounding
// boxes of the extra solids and the exact target bodies (mesh targets are skipped); none when no
// box was used. A target that cannot be found is the error.
using TargetRange = std::optional<std::pair<double, double>>;
[[nodiscard]] std::expected<TargetRange, std::string>
targets_range_along_direction(const EvalContext& ctx, std::span<const BodyId> targets,
                              std::span<const occt::ShapeRef> extra, const occt::Vec3& anchor,
                              const occt::Vec3& direction);

// The accumulator of results built part by part: the new result itself when nothing is
// accumulated yet, else the two fused and named from both maps. Both inputs are consumed.
[[nodiscard]] std::expected<NamedShape, std::string>
sweep_fuse_results(const EvalContext& ctx, std::optional<NamedShape> accumulated, NamedShape next);

// The length of the diagonal of the solid's bounding box; 0 without a box.
[[nodiscard]] double solid_box_diagonal(occt::ShapeRef solid);

// A deep copy of a profile's loops.
[[nodiscard]] std::vector<std::vector<sketch::CSeg>>
clone_point_loops(const std::vector<std::vector<sketch::CSeg>>& loops);

// A sketch profile (a region's loops in its plane) as the shape operations take it.
[[nodiscard]] features::CProfile feature_profile(const sketch::CProfile& p);

} // namespace kovra::eval
