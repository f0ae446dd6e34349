// The "fillet" and "chamfer" steps.

#include "kovra-eval/src/steps/fillet.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

namespace {

// What the step has made of one body so far.
struct Worked {
  std::string name;
  occt::ShapeHandle shape;
  // Names of the edges and faces of this very shape. Replace it together with the shape, because a
  // later set looks its references up here and uses the result as an index into that shape.
  ElementMapPtr elements;
};

// Stands in one shared empty map for a null pointer, so a body without names goes through the same
// lookup. The returned reference borrows from the pointer's map, so the caller has to keep that
// pointer alive.
const doc::ElementMap& map_or_empty(const ElementMapPtr& map) {
  static const doc::ElementMap kEmpty;
  return map ? *map : kEmpty;
}

// The kernel edge ids (index + 1) of the set's references on one body, ascending and distinct.
// Only edge names can name an edge: another kind of name would give an index into another list.
std::vector<std::int32_t> edge_ids_on(const EvalContext& ctx, std::span<const doc::TopoRef> refs, BodyId body,
                                      const doc::ElementMap& map, occt::ShapeRef shape) {
  const std::int32_t count = occt::shape_edge_count(shape);
  std::vector<std::int32_t> ids;
  for (const doc::TopoRef& ref : refs) {
    if (ref.body != body)
      continue;
    if (!std::holds_alternative<doc::EdgeName>(ref.name)) {
      doc::eval_ctx_add_warning(ctx, "ztracený odkaz: " + doc::elem_name_display(ref.name));
      continue;
    }
    // The index is compared as a 64-bit value, so it is narrowed only once it is known to be below
    // the count. With 12 edges, index 4 becomes id 5, while index 12 is dropped.
    const auto index = resolve_elem_ref_warn(ctx, map, ref);
    if (index && static_cast<std::int64_t>(*index) < count)
      ids.push_back(static_cast<std::int32_t>(*index) + 1);
  }
  // Sorting has to come first, since unique removes only neighbouring repeats: 5, 3, 5 becomes 3,
  // 5.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::expected<double, std::string> length_of(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

} // namespace

// Runs in two passes: first every set is applied to the bare shapes, then the final shapes become
// bodies. An error or a cancel in either pass returns before any output is handed over, so the
// step never yields only some of its bodies.
StepOutcome apply_fillet_chamfer_sets(double tolerance, const EvalContext& ctx,
                                      std::span<const EvaluatedEdgeSet> sets, bool tangent_chain) {
  // An entry means an earlier set has already changed that body. The ordered map also fixes the
  // order of the output.
  std::map<BodyId, Worked> worked;
  for (const EvaluatedEdgeSet& set : sets) {
    std::vector<BodyId> bodies;
    for (const doc::TopoRef& ref : set.edges)
      bodies.push_back(ref.body);
    // Each body is handled once per set with all its edges together: references on B, A, B give
    // the passes A, B. A set without edges gives no bodies and is passed over without an error.
    std::sort(bodies.begin(), bodies.end());
    bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());

    for (const BodyId& key : bodies) {
      if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
        return std::unexpected(std::move(cancelled.error()));
      auto it = worked.find(key);
      occt::ShapeRef current(static_cast<const occt::KernelShape*>(nullptr));
      ElementMapPtr elements;
      std::string name;
      if (it != worked.end()) {
        // Borrowed from the map entry, so it may be used only until insert_or_assign below
        // replaces that entry. The name is copied because the new entry takes it over.
        current = it->second.shape;
        elements = it->second.elements;
        name = it->second.name;
      } else {
        auto input = eval_ctx_body_geom(ctx, key);
        if (!input)
          return std::unexpected(std::move(input.error()));
        const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
        if (!solid)
          return std::unexpected(std::string("zaoblení a zkosení jsou jen pro přesné těleso"));
        current = solid->shape_unchecked();
        elements = input->body->elements;
        name = input->body->name;
      }

      // The map and the shape have to be the matching pair chosen above, otherwise the ids would
      // point at other edges.
      const std::vector<std::int32_t> ids = edge_ids_on(ctx, set.edges, key, map_or_empty(elements), current);
      // This fails the whole step, even if the same set has already worked on another body.
      if (ids.empty())
        return std::unexpected(std::string("žádná z vybraných hran nebyla nalezena"));

      // The variant has just two alternatives, so whatever is not a fillet holds a chamfer form
      // and the second get cannot throw.
      features::FeatureResult<features::ShapeResult> made =
          std::holds_alternative<EdgeSetFillet>(set.operation)
              ? features::feature_fillet(current, ids, std::get<EdgeSetFillet>(set.operation).radius,
                                         tangent_chain)
              : features::feature_chamfer(current, ids, std::get<features::ChamferKind>(set.operation),
                                          tangent_chain);
      if (!made)
        return std::unexpected(shape_error_to_text(made.error()));

      const char* role = std::holds_alternative<EdgeSetFillet>(set.operation) ? "fillet" : "chamfer";
      const doc::ElementMap* operands[] = {elements.get()};
      // The names are derived while the new shape is still in place, because the next statement
      // moves it into the map.
      auto named = std::make_shared<const doc::ElementMap>(
          name_result_elements(made->shape, made->origins, ctx.step.id, operands, nullptr, role));
      // Replacing an entry releases the shape of the earlier set's result.
      worked.insert_or_assign(key, Worked{std::move(name), std::move(made->shape), std::move(named)});
    }
  }

  auto out = std::make_shared<COut>();
  // Two sets on one body still give one output body, built from the last shape only. The entries
  // are emptied by the moves here, so the map is of no use after this loop.
  for (auto& [key, entry] : worked) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto body = new_exact_body_from_shape(tolerance, std::move(entry.shape), key, std::move(entry.name),
                                          std::move(entry.elements));
    if (!body)
      return std::unexpected(std::move(body.error()));
    step_output_push_body(*out, std::move(*body));
  }
  return out;
}

// Evaluates all radii before any geometry is touched, so a bad expression in the last set fails
// the step before the first kernel call. The kind has to hold a Fillet, since std::get throws
// otherwise.
StepOutcome eval_fillet_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& f = std::get<doc::Fillet>(kind);
  std::vector<EvaluatedEdgeSet> sets;
  sets.reserve(f.sets.size());
  for (const doc::FilletSet& s : f.sets) {
    auto radius = length_of(ctx, s.radius);
    if (!radius)
      return std::unexpected(std::move(radius.error()));
    sets.push_back({s.edges, EdgeSetFillet{*radius}});
  }
  return apply_fillet_chamfer_sets(env.tolerance, ctx, sets, f.tangent_chain);
}

// Turns each stored chamfer form into its evaluated counterpart, then shares the fillet's path
// through the sets.
StepOutcome eval_chamfer_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& c = std::get<doc::Chamfer>(kind);
  std::vector<EvaluatedEdgeSet> sets;
  sets.reserve(c.sets.size());
  for (const doc::ChamferSet& s : c.sets) {
    features::ChamferKind form;
    if (const auto* eq = std::get_if<doc::ChamferEqual>(&s.kind)) {
      auto d = length_of(ctx, eq->distance);
      if (!d)
        return std::unexpected(std::move(d.error()));
      form = features::ChamferEqual{*d};
    } else if (const auto* two = std::get_if<doc::ChamferTwoDistances>(&s.kind)) {
      auto d1 = length_of(ctx, two->d1);
      if (!d1)
        return std::unexpected(std::move(d1.error()));
      // Evaluated after d1, so when both expressions are wrong the error of d1 is the one
      // reported.
      auto d2 = length_of(ctx, two->d2);
      if (!d2)
        return std::unexpected(std::move(d2.error()));
      form = features::ChamferTwoDistances{*d1, *d2};
    } else {
      // Takes whatever the two tests above left over. A further chamfer form would need its own
      // branch before this one, or std::get would throw.
      const auto& da = std::get<doc::ChamferDistanceAngle>(s.kind);
      auto d = length_of(ctx, da.distance);
      if (!d)
        return std::unexpected(std::move(d.error()));
      // Degrees, as the chamfer operation takes them.
      auto angle = doc::eval_expr_in_unit(ctx, da.angle.text, doc::Unit::deg);
      if (!angle)
        return std::unexpected(std::move(angle.error()));
      form = features::ChamferDistanceAngle{*d, *angle};
    }
    sets.push_back({s.edges, std::move(form)});
  }
  return apply_fillet_chamfer_sets(env.tolerance, ctx, sets, c.tangent_chain);
}

} // namespace kovra::eval
