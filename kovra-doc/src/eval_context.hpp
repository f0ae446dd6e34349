#pragma once

// What a step under evaluation may ask of its EvalContext. A step sees only the steps and
// bodies its payload names, since only those enter its fingerprint; anything else answers none
// exactly as if it did not exist.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {

enum class ElemKind : std::uint8_t { Face = 0, Edge = 1, Vertex = 2 };

// A resolved element reference.
struct ResolvedElem {
  BodyId body;
  std::uint32_t index = 0; // position in the body's list of its kind
  ElemKind kind = ElemKind::Face;
  MatchQuality quality = MatchQuality::Exact;
  friend bool operator==(const ResolvedElem&, const ResolvedElem&) = default;
};

[[nodiscard]] const COut* eval_ctx_step_output(const EvalContext& ctx, StepId id);
[[nodiscard]] const BodyEntry* eval_ctx_body(const EvalContext& ctx, BodyId id);
// The number for the next "Těleso" body name: one more than the larger of the body count and
// the largest number that follows "Těleso" or "Teleso" in a body's name.
[[nodiscard]] std::uint32_t eval_ctx_scan_bodies(const EvalContext& ctx);
// The whole content of an embedded file while the caller holds it; null when missing or unreadable.
[[nodiscard]] std::shared_ptr<const FileBytes> eval_ctx_file_bytes(const EvalContext& ctx,
                                                                   std::string_view key);

[[nodiscard]] Result<double> eval_expr_length(const EvalContext& ctx, std::string_view text);
[[nodiscard]] Result<double> eval_expr_number(const EvalContext& ctx, std::string_view text);
[[nodiscard]] Result<double> eval_expr_in_unit(const EvalContext& ctx, std::string_view text, Unit unit);

// Resolves a reference on one of the step's input bodies; what went wrong or was only matched
// approximately is added to the warnings.
[[nodiscard]] std::optional<ResolvedElem> eval_ctx_resolve_topo_ref(const EvalContext& ctx,
                                                                    const TopoRef& ref);

[[nodiscard]] bool eval_ctx_cancelled(const EvalContext& ctx);
void eval_ctx_add_warning(const EvalContext& ctx, std::string text);
void eval_ctx_add_warning_str(const EvalContext& ctx, std::string_view text);

// Lookups on an evaluated parameter table.
// The value in the unit of the name's definition, the parameter's error text, or none.
[[nodiscard]] std::optional<Result<double>> param_value_in_own_unit(const ParamTable& table,
                                                                    std::string_view name);
[[nodiscard]] const Result<Quantity>* param_table_entry(const ParamTable& table, std::string_view name);

} // namespace kovra::doc
