// Face selections on one body, single-body results and element references with warnings.

#include "kovra-eval/src/lib/faces.hpp"

#include <algorithm>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/naming.hpp"

namespace kovra::eval {

namespace {

// The index of the reference in the map; near matches add their warning, a failure gives its
// text back to the caller, which decides what the step is told.
std::expected<std::uint32_t, std::string>
resolve_with_warnings(const EvalContext& ctx, const doc::ElementMap& map, const doc::TopoRef& ref) {
  // A near match still succeeds: the caller gets its index and the step gets a warning telling
  // whether origin or position decided. Other qualities pass silently.
  auto match = doc::resolve_topo_ref(map, ref);
  if (!match)
    return std::unexpected(std::move(match.error()));
  if (match->quality == doc::MatchQuality::ByOrigin)
    doc::eval_ctx_add_warning(ctx,
                              "odkaz nalezen přibližně (podle vzniku): " + doc::elem_name_display(ref.name));
  else if (match->quality == doc::MatchQuality::ByPosition)
    doc::eval_ctx_add_warning(ctx,
                              "odkaz nalezen přibližně (podle polohy): " + doc::elem_name_display(ref.name));
  return match->index;
}

// The empty map is static because a reference is returned; a body without names is thus searched
// like one with no elements.
const doc::ElementMap& map_of(const CBody& body) {
  static const doc::ElementMap kEmpty;
  return body.elements ? *body.elements : kEmpty;
}

} // namespace

// The first reference fixes the body, and the others must name the same one. A reference to
// another body fails the whole selection, whereas a face that can't be found is only dropped with
// a warning.
std::expected<FaceSelection, std::string> faces_on_one_body(const EvalContext& ctx,
                                                            std::span<const doc::TopoRef> refs) {
  if (refs.empty())
    return std::unexpected(std::string("nejsou vybrané plochy"));
  const BodyId key = refs.front().body;
  auto input = eval_ctx_body_geom(ctx, key);
  if (!input)
    return std::unexpected(std::move(input.error()));
  // Checked before std::get below, which would throw for a mesh body.
  if (std::holds_alternative<mesh::MeshBody>(*input->geom))
    return std::unexpected(std::string("plocha STL tu nejde použít, je potřeba přesné těleso"));
  const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(*input->geom));
  // Clamped before the cast: a count of -1 would otherwise become 4294967295 and let any index
  // pass the check in the loop.
  const auto face_count =
      static_cast<std::uint32_t>(std::max(occt::shape_face_count(solid.shape_unchecked()), 0));

  std::vector<std::int32_t> faces;
  faces.reserve(refs.size());
  for (const doc::TopoRef& ref : refs) {
    if (ref.body != key)
      return std::unexpected(std::string("všechny plochy musí být na jednom tělese"));
    // Only a face name means a face; an edge or vertex name would give an index in another list.
    std::optional<std::uint32_t> index;
    if (std::holds_alternative<doc::FaceName>(ref.name))
      if (auto found = resolve_with_warnings(ctx, map_of(*input->body), ref); found && *found < face_count)
        index = *found;
    if (!index) {
      doc::eval_ctx_add_warning(ctx, "plocha už neexistuje, vynechaná");
      continue;
    }
    // Map indices count from 0, the selection from 1: index 0 becomes face 1.
    faces.push_back(static_cast<std::int32_t>(*index) + 1);
  }
  // std::unique drops only neighbouring duplicates, hence the sort: 4, 2, 4 becomes 2, 4.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  if (faces.empty())
    return std::unexpected(std::string("žádná z vybraných ploch už neexistuje"));
  // The solid is passed on as an address, not a copy, so it can be used only while the geometry it
  // was taken from is alive.
  return FaceSelection{input->body->geom, key, &solid, std::move(faces)};
}

StepOutcome finish_single_body_result(double tolerance, const EvalContext& ctx, BodyId key,
                                      const CBody& input, features::ShapeResult result,
                                      std::string_view label) {
  // Faces of unknown origin become edge origins with operand -1 and a running number, so two of
  // them get 1 and 2 and stay distinct. This must precede the naming, which reads the origins.
  std::int32_t made = 0;
  for (features::FaceOrigin& o : result.origins)
    if (o.kind == features::FaceOriginKind::Unknown)
      o = features::FaceOrigin{features::FaceOriginKind::Edge, -1, ++made};
  const doc::ElementMap* operands[] = {input.elements.get()};
  // Naming needs the shape, so it runs before the shape is moved into the new body.
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(result.shape, result.origins, ctx.step.id, operands, nullptr, label));
  auto body =
      new_exact_body_from_shape(tolerance, std::move(result.shape), key, input.name, std::move(elements));
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto out = std::make_shared<COut>();
  step_output_push_body(*out, std::move(*body));
  return out;
}

// Turns a failed lookup into a warning with the resolver's own text. The index comes back as the
// map gives it, from 0 and not compared with a face count.
std::optional<std::uint32_t> resolve_elem_ref_warn(const EvalContext& ctx, const doc::ElementMap& map,
                                                   const doc::TopoRef& ref) {
  auto found = resolve_with_warnings(ctx, map, ref);
  if (!found) {
    doc::eval_ctx_add_warning(ctx, std::move(found.error()));
    return std::nullopt;
  }
  return *found;
}

// Lays the coordinates end to end: (1,2,3) and (4,5,6) become 1,2,3,4,5,6, so point i starts at
// 3*i.
std::vector<double> points_from_flat_f64(std::span<const std::array<double, 3>> points) {
  std::vector<double> out;
  out.reserve(points.size() * 3);
  for (const auto& p : points)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace kovra::eval
