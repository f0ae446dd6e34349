#pragma once

// Construction plane, axis and point steps: outputs without bodies whose extra payload is the
// construction element (construct_elem.hpp), and the plane inputs those steps share.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-features/src/modify/construct.hpp"

namespace kovra::eval {

// A plane with the place and size at which elements built on it are drawn.
struct PlaneInput {
  PlaneFrame frame;
  std::array<double, 3> center{};
  double size = 0;
};

[[nodiscard]] StepOutcome eval_construct_plane(const EvalContext& ctx, const doc::ConstructPlane& plane);
[[nodiscard]] StepOutcome eval_construct_axis(const EvalContext& ctx, const doc::ConstructAxis& axis);
[[nodiscard]] StepOutcome eval_construct_point(const EvalContext& ctx, const doc::ConstructPoint& point);

// The plane of a construction plane step among the step's inputs: "konstrukční rovina není
// spočítaná" without a construction element, "konstrukční prvek není rovina" for an axis or point.
[[nodiscard]] std::expected<PlaneFrame, std::string> construct_plane_of_step(const EvalContext& ctx,
                                                                             doc::StepId id);
[[nodiscard]] std::expected<PlaneInput, std::string> construct_plane_input(const EvalContext& ctx,
                                                                           const doc::PlaneRef& ref);
[[nodiscard]] std::expected<PlaneInput, std::string> planar_face_ref_frame(const EvalContext& ctx,
                                                                           const doc::TopoRef& face);

struct FaceBounds {
  std::array<double, 3> center{};
  double half_diagonal = 0;
};
// The box of the face's triangles in the body's display mesh, or none without triangles.
[[nodiscard]] std::optional<FaceBounds> face_display_bounds(const CBody& body, std::uint32_t face_index);

} // namespace kovra::eval
