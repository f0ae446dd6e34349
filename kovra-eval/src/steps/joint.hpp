#pragma once

// The "joint" step: the bodies of one component carried from a frame at its key point to a
// frame at the other component's key point, the frames facing each other unless flipped, turned
// by the joint's angle, moved by its motion values (clamped to their limits) and shifted by its
// offset. The frames, the values used and the transform ride along as the output's extra result,
// which is why a joint's output is never cached.

#include <optional>
#include <span>
#include <vector>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/create/transform.hpp"

namespace kovra::eval {

struct JointFrame {
  core::Vec3d o{};
  core::Vec3d x{};
  core::Vec3d y{};
  core::Vec3d z{};
  friend bool operator==(const JointFrame&, const JointFrame&) = default;
};

struct JointInfo final : doc::ExtraResult {
  std::vector<double> values; // one per degree of freedom, after clamping (degrees or mm)
  JointFrame one;
  JointFrame two;
  features::Matrix12 transform{};
};

[[nodiscard]] inline const JointInfo* step_output_joint_info(const doc::COut& out) noexcept {
  return step_output_extra<JointInfo>(out);
}

// The frame at p: z along the direction ((0, 0, 1) without one), x the part of (1, 0, 0) across z
// (of (0, 1, 0) when z is nearly along x), y = z × x.
[[nodiscard]] JointFrame joint_frame(const core::Vec3d& p, const std::optional<core::Vec3d>& dir);

// Into frame one, a half turn about its x axis unless `flip`, the angle about z, the rotations
// and then the translations of the degrees of freedom (values missing count as 0), the offset,
// out of frame two.
[[nodiscard]] features::Matrix12 joint_transform(const JointFrame& one, const JointFrame& two,
                                                 std::span<const double> values, const core::Vec3d& offset,
                                                 double angle_deg, bool flip, doc::JointMotion motion,
                                                 doc::JointAxis axis);

[[nodiscard]] StepOutcome eval_joint_step(const StepEnv& env, const EvalContext& ctx,
                                          const doc::StepKind& kind);

} // namespace kovra::eval
