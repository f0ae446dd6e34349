#pragma once

// The step dispatch: one routine per step kind, called at once with the step's payload, its
// result returned unchanged. The table is indexed by the StepKind alternative, so a kind can
// only reach the routine of its own slot; a kind whose routine is not built yet answers
// "krok · se zatím nevyhodnocuje" with its "type" word.

#include <array>
#include <cstddef>
#include <expected>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::eval {

class PluginHost; // plugin_host.hpp

using StepOutcome = std::expected<doc::COutPtr, std::string>;

// What a routine gets besides the context: the tessellation tolerance and the plugin host.
struct StepEnv {
  double tolerance = 0.05;
  PluginHost* plugins = nullptr;
};

using StepRoutine = StepOutcome (*)(const StepEnv& env, const doc::EvalContext& ctx,
                                    const doc::StepKind& kind);
using StepRoutines = std::array<StepRoutine, doc::kStepKindCount>;

// The engine's routines, slot k for StepKind alternative k.
[[nodiscard]] const StepRoutines& builtin_step_routines() noexcept;

// Evaluates the context's step through the routine of its kind.
[[nodiscard]] StepOutcome evaluate_step(const StepRoutines& routines, const StepEnv& env,
                                        const doc::EvalContext& ctx);

// The temporary answer of a kind whose routine is not built yet.
[[nodiscard]] std::string step_not_evaluated_text(const doc::StepKind& kind);

} // namespace kovra::eval
