// The dispatch table over the 45 step kinds. A step family adds its routine here with one line
// when it lands; until then its slot answers the temporary "not evaluated yet" text.

#include "kovra-eval/src/lib/dispatch.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-doc/src/plugin_step.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"

namespace kovra::eval {

namespace {

using doc::EvalContext;
using doc::StepKind;

// The position of payload type T among the StepKind alternatives.
template <class T> constexpr std::size_t kind_index() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = doc::kStepKindCount;
    ((std::is_same_v<std::variant_alternative_t<I, StepKind::variant>, T> ? (found = I, true) : false) ||
     ...);
    return found;
  }
  (std::make_index_sequence<doc::kStepKindCount>{});
}
static_assert(std::variant_size_v<StepKind::variant> == doc::kStepKindCount);

StepOutcome not_built(const StepEnv&, const EvalContext&, const StepKind& kind) {
  return std::unexpected(step_not_evaluated_text(kind));
}

StepOutcome plugin_routine(const StepEnv& env, const EvalContext& ctx, const StepKind& kind) {
  std::shared_ptr<PluginHost> fallback;
  PluginHost* host = env.plugins;
  if (!host) {
    fallback = no_plugins_host();
    host = fallback.get();
  }
  return doc::eval_plugin_step(*host, env.tolerance, ctx, std::get<doc::PluginStep>(kind));
}

StepRoutines make_table() {
  StepRoutines t;
  t.fill(&not_built);
  t[kind_index<doc::PluginStep>()] = &plugin_routine;
  return t;
}

} // namespace

const StepRoutines& builtin_step_routines() noexcept {
  static const StepRoutines table = make_table();
  return table;
}

StepOutcome evaluate_step(const StepRoutines& routines, const StepEnv& env, const doc::EvalContext& ctx) {
  const StepKind& kind = ctx.step.kind;
  return routines[kind.index()](env, ctx, kind);
}

std::string step_not_evaluated_text(const doc::StepKind& kind) {
  return fmt::format("krok {} se zatím nevyhodnocuje", doc::step_kind_tag(kind));
}

} // namespace kovra::eval
