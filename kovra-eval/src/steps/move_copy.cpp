// The "move_copy" step. A moved mesh body keeps its triangles, so its display data and the hints
// of its element names are carried along by the same transform instead of being rebuilt: the
// names stay and references to them keep finding their faces where the body went.

#include "kovra-eval/src/steps/move_copy.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <variant>

#include "kovra-core/src/fail.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-features/src/create/revolve.hpp"

namespace kovra::eval {

namespace {

using features::Matrix12;

using kovra::core::fail;

// The origin and the direction are packed into one axis of six numbers, origin first, and the
// angle is in degrees.
std::expected<Matrix12, std::string> turn(const doc::Vec3d& origin, const doc::Vec3d& dir, double degrees) {
  auto r = features::rotation_about_axis({origin[0], origin[1], origin[2], dir[0], dir[1], dir[2]}, degrees);
  if (!r)
    return fail(shape_error_to_text(std::move(r.error())));
  return *r;
}

// Evaluates three lengths and three angles, then combines the turns about the bodies' common pivot
// with the shift.
std::expected<Matrix12, std::string> free_matrix(const EvalContext& ctx, const doc::MoveCopy& mc,
                                                 const doc::TransformFree& f) {
  doc::Vec3d shift{};
  doc::Vec3d angles{};
  for (std::size_t k = 0; k < 3; ++k) {
    auto v = doc::eval_expr_length(ctx, f.translate[k].text);
    if (!v)
      return fail(std::move(v.error()));
    shift[k] = *v;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    auto v = doc::eval_expr_in_unit(ctx, f.rotate[k].text, doc::Unit::deg);
    if (!v)
      return fail(std::move(v.error()));
    angles[k] = *v;
  }
  const Matrix12 t = features::translation_matrix(shift);
  // A pure shift returns before the pivot is worked out, so it cannot fail because of the pivot.
  // An angle within 1e-12 degrees of zero counts as none.
  if (std::abs(angles[0]) <= 1e-12 && std::abs(angles[1]) <= 1e-12 && std::abs(angles[2]) <= 1e-12)
    return t;
  auto pivot = eval_move_copy_step_part5(ctx, mc.bodies);
  if (!pivot)
    return fail(std::move(pivot.error()));
  // Starts from the identity, so skipped axes leave no trace. Angles of 0, 0, 90 compose a single
  // turn about z.
  Matrix12 m = features::kIdentityMatrix;
  for (std::size_t k = 0; k < 3; ++k) {
    if (std::abs(angles[k]) <= 1e-12)
      continue;
    // The axes keep their global directions and pass through the same pivot; they do not follow
    // the earlier turns. Turns about different axes do not commute, so the order x, y, z is part
    // of the result.
    doc::Vec3d axis{0, 0, 0};
    axis[k] = 1;
    auto r = turn(*pivot, axis, angles[k]);
    if (!r)
      return fail(std::move(r.error()));
    m = features::compose_matrices(m, *r);
  }
  return features::compose_matrices(m, t);
}

// The mesh body moved with its display data and the hints of its names.
CBody moved_mesh_body(const CBody& source, const mesh::MeshBody& m, const Matrix12& matrix) {
  // The source body is only read. Its display and its names are held as shared constant data, so
  // each is copied before it is changed.
  mesh::MeshBody moved = mesh::mesh_transform(m, matrix);
  std::shared_ptr<const features::BodyDisplay> display;
  if (const GeomHolder* holder = body_geom_holder(source); holder && holder->display) {
    // Copies the whole display first, so everything except the positions, normals and polylines
    // replaced below carries over as it was.
    auto d = std::make_shared<features::BodyDisplay>(*holder->display);
    d->mesh.positions = eval_move_copy_step_part(holder->display->mesh.positions, matrix);
    d->mesh.normals = eval_move_copy_step_part2(holder->display->mesh.normals, matrix);
    d->edges.polylines = eval_move_copy_step_part3(holder->display->edges.polylines, matrix);
    display = std::move(d);
  } else {
    // Without a display to carry along, one is built from the mesh already moved. This must happen
    // before that mesh is moved into the holder below.
    display = std::make_shared<const features::BodyDisplay>(mesh_body_display(moved));
  }
  std::shared_ptr<const doc::ElementMap> elements = source.elements;
  // A body without names keeps its null map. Where there is one, elements without a hint are
  // copied unchanged.
  if (elements) {
    auto e = std::make_shared<doc::ElementMap>(*elements);
    for (auto* list : {&e->faces, &e->edges, &e->vertices})
      for (doc::NamedElem& elem : *list)
        if (elem.hint) {
          // The point takes the whole transform. The normal is a direction, so it goes through the
          // rotating routine instead and must not pick up the shift.
          elem.hint->point = align_vec3_from_rows(matrix, elem.hint->point);
          if (elem.hint->normal)
            elem.hint->normal = align_rotate_vec(matrix, *elem.hint->normal);
        }
    elements = std::move(e);
  }
  return CBody{source.key, source.name,
               std::make_shared<const GeomHolder>(std::move(moved), std::move(display)), std::move(elements),
               source.source};
}

} // namespace

// Rotation about an axis and point to point are tried first. What remains has to be the free form,
// since std::get throws on any other alternative.
std::expected<Matrix12, std::string> move_copy_matrix(const EvalContext& ctx, const doc::MoveCopy& mc) {
  if (const auto* r = std::get_if<doc::TransformRotate>(&mc.transform)) {
    auto axis = resolve_axis_ref(ctx, r->axis);
    if (!axis)
      return fail(std::move(axis.error()));
    auto angle = doc::eval_expr_in_unit(ctx, r->angle.text, doc::Unit::deg);
    if (!angle)
      return fail(std::move(angle.error()));
    return turn(axis->origin, axis->dir, *angle);
  }
  if (const auto* p = std::get_if<doc::TransformPointToPoint>(&mc.transform)) {
    auto from = resolve_point_ref(ctx, p->from);
    if (!from)
      return fail(std::move(from.error()));
    auto to = resolve_point_ref(ctx, p->to);
    if (!to)
      return fail(std::move(to.error()));
    // The shift is target minus start: from (10, 0, 5) to (4, 2, 5) gives (-6, 2, 0). Nothing is
    // turned in this form.
    return features::translation_matrix(
        {(*to)[0] - (*from)[0], (*to)[1] - (*from)[1], (*to)[2] - (*from)[2]});
  }
  return free_matrix(ctx, mc, std::get<doc::TransformFree>(mc.transform));
}

StepOutcome eval_move_copy_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& mc = std::get<doc::MoveCopy>(kind);
  if (mc.bodies.empty())
    return fail("nejsou vybraná tělesa");
  // One matrix is computed before the loop and used for every body, so the selected bodies keep
  // their positions relative to each other.
  auto matrix = move_copy_matrix(ctx, mc);
  if (!matrix)
    return fail(std::move(matrix.error()));
  auto out = std::make_shared<COut>();
  for (std::size_t i = 0; i < mc.bodies.size(); ++i) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, mc.bodies[i]);
    if (!input)
      return fail(std::move(input.error()));
    const CBody& source = *input->body;
    // A copy is keyed by this step and its position in the selection, so the third body copied
    // gets index 2 whether it is a mesh or exact. A moved body keeps its key.
    const BodyId key = mc.copy ? BodyId{ctx.step.id, static_cast<std::uint32_t>(i)} : source.key;
    std::string name = mc.copy ? source.name + " (1)" : source.name;
    if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
      // Only a mesh moved in place carries its display and names along. A copy gets a new key and
      // passes just its transformed mesh on.
      if (!mc.copy) {
        out->bodies.push_back(moved_mesh_body(source, *m, *matrix));
        continue;
      }
      CBody body =
          update_output_bodies(key.step, key.index, std::move(name), mesh::mesh_transform(*m, *matrix));
      // Records which body the copy was made from.
      body.source = source.key;
      out->bodies.push_back(std::move(body));
      continue;
    }
    const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(*input->geom));
    auto moved = features::feature_move(solid.shape_unchecked(), *matrix);
    if (!moved)
      return fail(shape_error_to_text(std::move(moved.error())));
    const doc::ElementMap* operands[] = {source.elements.get()};
    // The names must be made before the next call takes the moved shape.
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(moved->shape, moved->origins, ctx.step.id, operands, nullptr, ""));
    auto body = new_exact_body_from_shape(env.tolerance, std::move(moved->shape), key, std::move(name),
                                          std::move(elements));
    if (!body)
      return fail(std::move(body.error()));
    // A copy points back to the body it was made from. A moved body keeps whatever source it
    // already had, so moving a copy does not lose its origin.
    body->source = mc.copy ? std::optional<BodyId>(source.key) : source.source;
    out->bodies.push_back(std::move(*body));
  }
  return out;
}

} // namespace kovra::eval
