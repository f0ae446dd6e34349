#pragma once

// Face selections of steps that change one exact body in place (replace, split and offset face,
// draft, shell), the finishing of their result as the replacement body, and the resolution of
// one element reference with its near matches and failures turned into step warnings.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/result.hpp"

namespace kovra::eval {

// The faces of one exact body that a list of face references selects.
struct FaceSelection {
  std::shared_ptr<const doc::BodyGeom> geom; // the body's geometry handle (holds a GeomHolder)
  BodyId body;
  const ExactSolid* solid = nullptr; // inside `geom`, owned by the calling thread
  std::vector<std::int32_t> faces;   // 1-based kernel face ids, ascending, distinct, never empty
};

// "nejsou vybrané plochy" for none; the first reference's body lookup error; "plocha STL tu nejde
// použít, je potřeba přesné těleso" for a mesh; "všechny plochy musí být na jednom tělese" when a
// reference names another body; a reference that no longer resolves is skipped with the warning
// "plocha už neexistuje, vynechaná"; "žádná z vybraných ploch už neexistuje" when none is left.
// A solid of another thread is fatal.
[[nodiscard]] std::expected<FaceSelection, std::string> faces_on_one_body(const EvalContext& ctx,
                                                                          std::span<const doc::TopoRef> refs);

// The modified solid as the replacement of the input body (same key and name): faces without an
// origin become the operation's own faces (kind 2, operand -1, counted from 1), named with the
// label as role after the input body's map. One body, nothing removed.
[[nodiscard]] StepOutcome finish_single_body_result(double tolerance, const EvalContext& ctx, BodyId key,
                                                    const CBody& input, features::ShapeResult result,
                                                    std::string_view label);

// The element's 0-based index in the map: a match through the origin or the hint adds the
// warning "odkaz nalezen přibližně (podle vzniku|polohy): ·"; a failure adds its text and gives
// none.
[[nodiscard]] std::optional<std::uint32_t>
resolve_elem_ref_warn(const EvalContext& ctx, const doc::ElementMap& map, const doc::TopoRef& ref);

// x, y, z of every point in turn.
[[nodiscard]] std::vector<double> points_from_flat_f64(std::span<const std::array<double, 3>> points);

} // namespace kovra::eval
