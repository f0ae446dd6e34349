#pragma once

// What the picks of a constraint tool or the dimension tool mean: which constraints one to three
// picked entities ask for (or what the user should pick instead), and which kind of dimension
// one or two picks and the label position ask for.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// The answer of a constraint tool's rule: more picks needed, what to pick instead, or the
// constraints to add in order.
struct PicksNotYet {
  friend bool operator==(const PicksNotYet&, const PicksNotYet&) = default;
};
using ConstraintRule = std::variant<PicksNotYet, std::string, std::vector<kovra::sketch::SkConstraint>>;

[[nodiscard]] ConstraintRule sketch_constraint_rule(const kovra::sketch::SketchData& data,
                                                    SketchToolKind kind, std::span<const SkId> picks);

enum class PickOutcome : std::uint8_t { needs_more, completed };

// Runs the rule of constraint tool `kind` on the session's picks. Completed (applied or refused):
// the picks are emptied; a refusal leaves the sketch as it was with the message and the marked
// conflicts visible.
PickOutcome sketch_constraint_tool_pick(SketchSession& session, SketchToolKind kind);

// The dimension one or two picks ask for with the label at (x, y), without a value; none when
// the picks make no dimension.
[[nodiscard]] std::optional<kovra::sketch::SkConstraint>
sketch_dimension_from_picks(const SketchSession& session, std::span<const SkId> picks, double x, double y);

} // namespace kovra::app::tools::sketch
