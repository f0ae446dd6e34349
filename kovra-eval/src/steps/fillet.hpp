#pragma once

// The "fillet" and "chamfer" steps: edges of existing exact bodies rounded or bevelled, set by
// set. The edges of one set may lie on several bodies, and a later set works on what the earlier
// sets of the same step made of a body, resolving its references against that result's names.

#include <span>
#include <variant>
#include <vector>

#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-features/src/create/edges.hpp"

namespace kovra::eval {

// One edge set with its values evaluated: a fillet radius or a chamfer form (millimetres,
// degrees).
struct EdgeSetFillet {
  double radius = 0;
};
struct EvaluatedEdgeSet {
  std::vector<doc::TopoRef> edges;
  std::variant<EdgeSetFillet, features::ChamferKind> operation;
};

// Applies the sets in order and returns the changed bodies in BodyId order, each under the key
// and name of the body it replaces. An edge that no longer resolves is left out with a warning;
// "žádná z vybraných hran nebyla nalezena" when none of a set's edges on a body is left.
[[nodiscard]] StepOutcome apply_fillet_chamfer_sets(double tolerance, const doc::EvalContext& ctx,
                                                    std::span<const EvaluatedEdgeSet> sets,
                                                    bool tangent_chain);

[[nodiscard]] StepOutcome eval_fillet_step(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_chamfer_step(const StepEnv& env, const doc::EvalContext& ctx,
                                            const doc::StepKind& kind);

} // namespace kovra::eval
