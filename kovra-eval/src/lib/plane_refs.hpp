#pragma once

// Plane references of steps: the plane frame of any PlaneRef, of a referenced planar face, and
// of a body's face by index (the application's tools ask the latter for picked faces). The input
// body lookup itself is eval_ctx_body_geom (outputs.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/modify/construct.hpp"

namespace kovra::eval {

// Origin, unit normal, unit x direction; y is normal × x direction.
using PlaneFrame = features::PlaneAxes;

// xy: normal z, x along x; xz: normal -y, x along x; yz: normal x, x along y; all through 0.
[[nodiscard]] PlaneFrame origin_plane_frame(doc::OriginPlane plane);

// The frame of a plane reference, or the step's error text.
[[nodiscard]] std::expected<PlaneFrame, std::string> resolve_plane_ref(const EvalContext& ctx,
                                                                       const doc::PlaneRef& ref);
// The frame of a referenced planar face through its centroid: "plocha nenalezena" when the
// reference does not resolve on an exact body, "plocha není rovinná" for a face that is not flat.
[[nodiscard]] std::expected<PlaneFrame, std::string> resolve_planar_face_ref(const EvalContext& ctx,
                                                                             const doc::TopoRef& face);

// The frame of a body's planar face (0-based index) through its centroid; none for a face that
// is not planar or missing and for an exact solid of another thread.
[[nodiscard]] std::optional<PlaneFrame> body_face_geometry(const CBody& body, std::uint32_t face);
// The face's own plane frame (its origin, not the centroid); none as above.
[[nodiscard]] std::optional<PlaneFrame> body_edge_geometry(const CBody& body, std::uint32_t face);

} // namespace kovra::eval
