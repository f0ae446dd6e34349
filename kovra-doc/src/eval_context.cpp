/*
 * Gives the evaluation of a step its access to the context: outputs and bodies of other steps,
 * embedded files, parameter expressions and references to elements. Steps and bodies are checked
 * against the declared input sets before they are looked up, so an undeclared input looks the same
 * to the caller as a missing one. Resolving a reference builds on the body lookup and reports its
 * trouble as warnings collected in the context, whereas expressions hand their errors back to the
 * caller.
 */
#include "kovra-doc/src/eval_context.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "kovra-doc/src/recompute.hpp"

namespace kovra::doc {

const COut* eval_ctx_step_output(const EvalContext& ctx, StepId id) {
  // An output that exists but was not declared as an input is withheld, so a step cannot come to
  // depend on a result outside `input_steps` through this lookup.
  if (!ctx.input_steps.contains(id))
    return nullptr;
  auto it = ctx.step_outputs.find(id);
  return it == ctx.step_outputs.end() ? nullptr : it->second.get();
}

const BodyEntry* eval_ctx_body(const EvalContext& ctx, BodyId id) {
  if (!ctx.input_bodies.contains(id))
    return nullptr;
  auto it = ctx.bodies.find(id);
  return it == ctx.bodies.end() ? nullptr : &it->second;
}

namespace {

// The number after "Těleso" or "Teleso": an optional "+", then digits only, at most 2^32 - 1.
std::optional<std::uint32_t> body_name_number(std::string_view name) {
  for (std::string_view prefix : {std::string_view("Těleso"), std::string_view("Teleso")}) {
    if (!name.starts_with(prefix))
      continue;
    std::string_view rest = name.substr(prefix.size());
    // The plus is removed by hand because `std::from_chars` does not accept one.
    if (rest.starts_with('+'))
      rest.remove_prefix(1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // The digits were checked above, so what fails here is a number too large for 32 bits.
    if (r.ec != std::errc{} || r.ptr != rest.data() + rest.size())
      return std::nullopt;
    return v;
  }
  return std::nullopt;
}

} // namespace

// Returns one more than the larger of the body count and the highest default number in use. Three
// bodies with 7 as the highest number give 8, three without such names give 4, and no bodies give
// 1.
std::uint32_t eval_ctx_scan_bodies(const EvalContext& ctx) {
  // The count is capped before the cast, which would otherwise drop its high bits.
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(ctx.bodies.size(), 0xFFFFFFFFu));
  std::uint32_t m = 0;
  for (const auto& [id, entry] : ctx.bodies)
    if (auto v = body_name_number(entry.body.name))
      m = std::max(m, *v);
  // At the top of the range the number stays there rather than wrapping to 0.
  const std::uint32_t top = std::max(n, m);
  return top == 0xFFFFFFFFu ? top : top + 1;
}

std::shared_ptr<const FileBytes> eval_ctx_file_bytes(const EvalContext& ctx, std::string_view key) {
  auto it = ctx.files.find(key);
  if (it == ctx.files.end() || !it->second)
    return nullptr;
  return it->second->bytes();
}

Result<double> eval_expr_length(const EvalContext& ctx, std::string_view text) {
  auto q = eval_expr_text(ctx.params, text, Unit::mm);
  if (!q)
    return std::unexpected(std::move(q.error()));
  return q->value;
}

Result<double> eval_expr_number(const EvalContext& ctx, std::string_view text) {
  auto q = eval_expr_text(ctx.params, text, Unit::none);
  if (!q)
    return std::unexpected(std::move(q.error()));
  return q->value;
}

Result<double> eval_expr_in_unit(const EvalContext& ctx, std::string_view text, Unit unit) {
  return eval_param_expr_in_unit(ctx.params, text, unit);
}

std::optional<ResolvedElem> eval_ctx_resolve_topo_ref(const EvalContext& ctx, const TopoRef& ref) {
  const BodyEntry* entry = eval_ctx_body(ctx, ref.body);
  if (!entry) {
    eval_ctx_add_warning(ctx, fmt::format("ztracený odkaz: {} neexistuje ({})", body_id_label(ref.body),
                                          elem_name_display(ref.name)));
    return std::nullopt;
  }
  static const ElementMap kEmpty;
  // A body without an element map is matched against an empty one, so the outcome and its message
  // still come from the matcher.
  auto match = resolve_topo_ref(entry->body.elements ? *entry->body.elements : kEmpty, ref);
  if (!match) {
    eval_ctx_add_warning(ctx, std::move(match.error()));
    return std::nullopt;
  }
  if (match->quality == MatchQuality::ByOrigin)
    eval_ctx_add_warning(ctx, "odkaz nalezen přibližně (podle vzniku): " + elem_name_display(ref.name));
  else if (match->quality == MatchQuality::ByPosition)
    eval_ctx_add_warning(ctx, "odkaz nalezen přibližně (podle polohy): " + elem_name_display(ref.name));
  // The kind is the index of the alternative held by the name, so the order of the alternatives in
  // `ElemName` must agree with the values of `ElemKind`.
  return ResolvedElem{ref.body, match->index, static_cast<ElemKind>(ref.name.index()), match->quality};
}

bool eval_ctx_cancelled(const EvalContext& ctx) {
  // Without a progress object the evaluation cannot be cancelled. Relaxed order is enough for a
  // flag that only asks to stop and publishes no other data.
  return ctx.progress && ctx.progress->cancel.load(std::memory_order_relaxed) != 0;
}

void eval_ctx_add_warning(const EvalContext& ctx, std::string text) {
  // The context is const, yet its warning list can be appended to, so code that may only read the
  // context can still report.
  ctx.warnings.push_back(std::move(text));
}

void eval_ctx_add_warning_str(const EvalContext& ctx, std::string_view text) {
  ctx.warnings.emplace_back(text);
}

// Has three outcomes: nothing when the table lacks the definition or the value, the stored error
// when the parameter failed, else the number. The stored value is divided by the factor of the
// parameter's unit, so 50 with a factor of 10 gives 5.
std::optional<Result<double>> param_value_in_own_unit(const ParamTable& table, std::string_view name) {
  auto def = table.defs.find(name);
  auto val = table.values.find(name);
  if (def == table.defs.end() || val == table.values.end())
    return std::nullopt;
  if (!val->second)
    return Result<double>(std::unexpected(val->second.error()));
  return Result<double>(val->second->value / unit_factor(def->second.unit));
}

const Result<Quantity>* param_table_entry(const ParamTable& table, std::string_view name) {
  auto it = table.values.find(name);
  // The pointer refers into the table and must not be kept beyond the life of that entry.
  return it == table.values.end() ? nullptr : &it->second;
}

} // namespace kovra::doc
