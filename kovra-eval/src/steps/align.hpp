#pragma once

// The "align" step: bodies moved so that a point, axis or plane on them lands on a target one,
// optionally turned about the target and fused into the body that carries the target.

#include <cstdint>
#include <expected>
#include <string>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-features/src/create/transform.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_align_step(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);

// A resolved reference: a point, or a point with the unit direction of an axis or plane normal.
struct AlignRef {
  enum class Kind : std::uint8_t { point, axis, plane };
  Kind kind = Kind::point;
  doc::Vec3d point{};
  doc::Vec3d dir{};
};
[[nodiscard]] std::expected<AlignRef, std::string> resolve_align_ref(const doc::EvalContext& ctx,
                                                                     const doc::GeomRef& ref);

// The turn about the line through `pivot` that carries the unit direction `from` onto `to`; the
// identity when they already agree, a half turn about a perpendicular when they are opposite.
[[nodiscard]] std::expected<features::Matrix12, std::string>
direction_alignment(const doc::Vec3d& from, const doc::Vec3d& to, const doc::Vec3d& pivot);

// The transform the step moves its bodies by.
[[nodiscard]] std::expected<features::Matrix12, std::string> align_matrix(const doc::EvalContext& ctx,
                                                                          const doc::Align& align);

} // namespace kovra::eval
