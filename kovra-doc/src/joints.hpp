#pragma once

// Joints between components: which joints are allowed and which bodies one moves, grounding,
// the list of joint steps, and the degrees of freedom of each joint kind with their values and
// limits. Queries read doc_committed_recipe; refusals are the Message form of DocError.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

enum class DofKind : std::uint8_t { rotation, translation };

// A rotation turns about the axis, a translation slides along it.
struct JointDof {
  DofKind kind = DofKind::rotation;
  JointAxis axis = JointAxis::x;
  friend bool operator==(const JointDof&, const JointDof&) = default;
};

// The bodies a joint from `one` to `two` moves (ascending), or why the joint is not allowed.
// `edited` is the joint step being edited: it and every later step are ignored.
[[nodiscard]] std::expected<std::vector<BodyId>, DocError> doc_joint_bodies(const Document& doc,
                                                                            std::optional<StepId> edited,
                                                                            std::optional<CompId> one,
                                                                            std::optional<CompId> two);
[[nodiscard]] std::expected<void, DocError> doc_set_component_grounded(Document& doc, CompId comp,
                                                                       bool grounded);
// Every joint step in step order, suppressed ones included.
[[nodiscard]] std::vector<std::pair<StepId, Joint>> doc_joint_steps(const Document& doc);
// The bodies that exist before the given step (or the marker), ascending.
[[nodiscard]] std::vector<BodyId> doc_bodies_before(const Document& doc, std::optional<StepId> edited);

[[nodiscard]] std::vector<JointDof> joint_kind_dofs(JointMotion motion, JointAxis axis);
[[nodiscard]] std::vector<JointDof> joint_dofs(const Joint& joint);
// The i-th motion value; "0" when there is none.
[[nodiscard]] ExprText joint_dof_value(const Joint& joint, std::size_t i);
// The i-th range (min, max); both absent when there is none.
[[nodiscard]] std::pair<std::optional<ExprText>, std::optional<ExprText>> joint_dof_limits(const Joint& joint,
                                                                                           std::size_t i);

} // namespace kovra::doc
