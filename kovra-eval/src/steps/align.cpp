// The "align" step. In the ordinary mode a moved plane looks against the target plane (faces
// laid onto each other) and a moved axis runs along the target axis; key-point mode matches
// points, axes and circles, and with join and flip sinks the moved body 0.001 mm into the target
// so that touching bodies fuse into one solid.

#include "kovra-eval/src/steps/align.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/keypoint.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {

namespace {

using features::Matrix12;
using Vec3d = doc::Vec3d;

// direction_alignment gets its angle from acos in radians, while turn expects degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// A warning and not an error: the step still delivers its body, in the exact and in the mesh
// branch alike.
constexpr std::string_view kApartText = "tělesa se po zarovnání nedotýkají";

using kovra::core::fail;

using kovra::core::cross;
using kovra::core::dot;
using kovra::core::scaled;
using kovra::core::sub;
Vec3d neg(const Vec3d& v) {
  return scaled(v, -1);
}

// Refuses a vector too short to have a direction instead of dividing by almost zero.
// resolve_align_ref passes axis directions and plane normals through here, and the dot products of
// the matrix code count on the unit length.
std::expected<Vec3d, std::string> unit(const Vec3d& v) {
  const double len = std::sqrt(dot(v, v));
  if (len < 1e-12)
    return fail("nulový směr");
  return scaled(v, 1 / len);
}

// The axis is handed over as six numbers, the origin first and then the direction. The direction
// need not have unit length here: direction_alignment passes a raw cross product.
std::expected<Matrix12, std::string> turn(const Vec3d& origin, const Vec3d& dir, double degrees) {
  auto r = features::rotation_about_axis({origin[0], origin[1], origin[2], dir[0], dir[1], dir[2]}, degrees);
  if (!r)
    return fail(shape_error_to_text(std::move(r.error())));
  return *r;
}

// The base transform R, then the shift t.
Matrix12 then_shift(const Matrix12& r, const Vec3d& t) {
  // The first argument acts first, so a point is turned by r and then shifted by t. Callers
  // measure t on points already turned by r; swapping the two would apply the shift in the wrong
  // frame.
  return features::compose_matrices(r, features::translation_matrix(t));
}

// The body a target reference lies on: a vertex, an edge or a face of it.
std::optional<BodyId> body_of_target(const doc::GeomRef& to) {
  // A reference is a variant of variants: the visit opens the point, axis or plane reference, and
  // get_if asks whether that one is tied to a body's topology. Otherwise there is no body, and a
  // join is refused.
  const doc::TopoRef* topo =
      std::visit([](const auto& r) -> const doc::TopoRef* { return std::get_if<doc::TopoRef>(&r); },
                 static_cast<const doc::GeomRef::variant&>(to));
  if (!topo)
    return std::nullopt;
  return topo->body;
}

// Builds the smallest move that satisfies the pair of kinds, then adds the extra turn about the
// line through q along the target direction. That turn maps the target axis or plane onto itself,
// so it doesn't undo the alignment.
std::expected<Matrix12, std::string> ordinary_matrix(const EvalContext& ctx, const doc::Align& a,
                                                     double angle) {
  auto from = resolve_align_ref(ctx, a.from);
  if (!from)
    return fail(std::move(from.error()));
  auto to = resolve_align_ref(ctx, a.to);
  if (!to)
    return fail(std::move(to.error()));
  using K = AlignRef::Kind;
  Matrix12 base = features::kIdentityMatrix;
  const Vec3d& p = from->point;
  const Vec3d& q = to->point;
  if (from->kind == K::point && to->kind == K::point) {
    return features::translation_matrix(sub(q, p)); // a point has no direction to turn about
  } else if (from->kind == K::point && to->kind == K::axis) {
    // The point goes to its own projection on the axis and not to q, so its position along the
    // axis is kept.
    base = features::translation_matrix(sub(align_project_on_axis(q, to->dir, sub(p, q)), p));
  } else if (from->kind == K::point && to->kind == K::plane) {
    // Moves along the normal alone, which must have unit length: with a plane at z = 10 and p =
    // (1, 2, 3) the shift is (0, 0, 7), and x and y stay.
    base = features::translation_matrix(scaled(to->dir, dot(sub(q, p), to->dir)));
  } else if (from->kind == K::plane && to->kind == K::plane) {
    // Without flip the normals end up opposed, so the faces look at each other; flip makes them
    // point the same way. Turning about p leaves p where it is.
    auto r = direction_alignment(from->dir, a.flip ? to->dir : neg(to->dir), p);
    if (!r)
      return fail(std::move(r.error()));
    // Closes the gap along the turned normal and ignores any sideways offset. With p at z = 10, q
    // = (5, 5, 0) and n = (0, 0, -1) the distance is 10 and the shift (0, 0, -10). The sign of n
    // cancels out because it enters twice.
    const Vec3d n = align_rotate_vec(*r, from->dir);
    base = then_shift(*r, scaled(n, dot(sub(q, align_vec3_from_rows(*r, p)), n)));
  } else if (from->kind == K::axis && to->kind == K::axis) {
    // The sense is the reverse of the plane case: without flip the axes run the same way, with
    // flip they run opposite.
    auto r = direction_alignment(from->dir, a.flip ? neg(to->dir) : to->dir, p);
    if (!r)
      return fail(std::move(r.error()));
    // The turned point is shifted onto the target axis at its projection, so the body isn't slid
    // along the axis to meet q.
    const Vec3d o = align_vec3_from_rows(*r, p);
    base = then_shift(*r, sub(align_project_on_axis(q, to->dir, sub(o, q)), o));
  } else {
    // The remaining pairs, such as a plane onto a point or an axis onto a plane, are refused.
    return fail("zarovnat jde bod na bod, rovinu nebo osu, rovinu na rovinu a osu na osu");
  }
  if (angle == 0.0)
    return base;
  auto extra = turn(q, to->dir, angle);
  if (!extra)
    return fail(std::move(extra.error()));
  return features::compose_matrices(base, *extra);
}

// Unlike the ordinary mode, the moved key point lands on the target key point itself, so the
// position along an axis or within a plane is fixed too. Directions are aligned only for two
// planes or two axes; other pairs are just shifted.
std::expected<Matrix12, std::string> keypoint_matrix(const EvalContext& ctx, const doc::Align& a,
                                                     double angle) {
  auto from = resolve_keypoint(ctx, a.from);
  if (!from)
    return fail(std::move(from.error()));
  auto to = resolve_keypoint(ctx, a.to);
  if (!to)
    return fail(std::move(to.error()));
  using K = KeyPointKind;
  const bool both_planes = from->kind == K::plane && to->kind == K::plane;
  Matrix12 r = features::kIdentityMatrix;
  if (both_planes || (from->kind == K::axis && to->kind == K::axis)) {
    // Planes follow the axis convention here: without flip the normals point the same way, and
    // with flip they oppose each other. This is the reverse of the plane case in ordinary_matrix.
    auto turned = direction_alignment(from->dir, a.flip ? neg(to->dir) : to->dir, from->point);
    if (!turned)
      return fail(std::move(turned.error()));
    r = *turned;
  }
  Vec3d aim = to->point;
  // Applies only where the two faces look at each other. With a target at z = 20 and normal (0, 0,
  // 1) the aim becomes z = 19.999, inside the target's side of the plane.
  if (both_planes && a.join && a.flip)
    aim = sub(aim, scaled(to->dir, 0.001));
  Matrix12 base = then_shift(r, sub(aim, align_vec3_from_rows(r, from->point)));
  // A point target has no direction to turn about, so the angle is ignored for it.
  if (angle == 0.0 || to->kind == K::point)
    return base;
  // The turn uses the target point before sinking. The sunk aim lies on the same line along the
  // normal, so it stays put during the turn.
  auto extra = turn(to->point, to->dir, angle);
  if (!extra)
    return fail(std::move(extra.error()));
  return features::compose_matrices(base, *extra);
}

// An exact solid moved in place: named from its own map, under its own key and name.
std::expected<features::ShapeResult, std::string> moved_solid(const ExactSolid& solid, const Matrix12& m) {
  // The thread check comes before the unchecked access to the shape. The result carries the
  // origins of its elements next to the shape, and the callers derive the element names from them.
  auto moved = features::feature_move(exact_solid_check_thread(solid).shape_unchecked(), m);
  if (!moved)
    return fail(shape_error_to_text(std::move(moved.error())));
  return std::move(*moved);
}

// Each body comes back under its old key, name and source, so it replaces itself. Meshes are
// transformed directly and carry no element map; exact solids are moved and named anew. The first
// failure ends the step, and the bodies finished so far are dropped with out.
StepOutcome align_in_place(double tolerance, const EvalContext& ctx, const doc::Align& a, const Matrix12& m) {
  auto out = std::make_shared<COut>();
  for (const BodyId id : a.bodies) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, id);
    if (!input)
      return fail(std::move(input.error()));
    const CBody& source = *input->body;
    if (const auto* mesh = std::get_if<mesh::MeshBody>(input->geom)) {
      CBody body = update_output_bodies(source.key.step, source.key.index, source.name,
                                        mesh::mesh_transform(*mesh, m));
      body.source = source.source;
      out->bodies.push_back(std::move(body));
      continue;
    }
    auto moved = moved_solid(std::get<ExactSolid>(*input->geom), m);
    if (!moved)
      return fail(std::move(moved.error()));
    // The names have to be made before the shape is handed over below, since they are read from
    // it. A move has one operand, hence one map.
    const doc::ElementMap* operands[] = {source.elements.get()};
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(moved->shape, moved->origins, ctx.step.id, operands, nullptr, ""));
    auto body = new_exact_body_from_shape(tolerance, std::move(moved->shape), source.key, source.name,
                                          std::move(elements));
    if (!body)
      return fail(std::move(body.error()));
    body->source = source.source;
    out->bodies.push_back(std::move(*body));
  }
  return out;
}

// Fuses the moved bodies into the target, which keeps its key, name and source, while the aligned
// bodies are listed as removed. The exact path needs every participant to be exact; a single mesh
// among them switches the whole join to meshes.
StepOutcome align_joined(double tolerance, const EvalContext& ctx, const doc::Align& a, BodyId target_id,
                         const Matrix12& m) {
  auto target = eval_ctx_body_geom(ctx, target_id);
  if (!target)
    return fail(std::move(target.error()));
  std::vector<InputBody> aligned;
  // All inputs are looked up before anything is moved, because the choice between the two paths
  // depends on the last of them as much as on the first.
  bool all_exact = !std::holds_alternative<mesh::MeshBody>(*target->geom);
  for (const BodyId id : a.bodies) {
    auto input = eval_ctx_body_geom(ctx, id);
    if (!input)
      return fail(std::move(input.error()));
    all_exact = all_exact && !std::holds_alternative<mesh::MeshBody>(*input->geom);
    aligned.push_back(*input);
  }
  auto out = std::make_shared<COut>();
  out->removed = a.bodies;
  if (all_exact) {
    std::vector<features::ShapeResult> moved;
    std::vector<doc::ElementMap> maps;
    moved.reserve(aligned.size());
    maps.reserve(aligned.size());
    for (const InputBody& input : aligned) {
      if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
        return fail(std::move(cancelled.error()));
      const auto* solid = std::get_if<ExactSolid>(input.geom);
      if (!solid)
        return fail("těleso nemá geometrii");
      auto r = moved_solid(*solid, m);
      if (!r)
        return fail(std::move(r.error()));
      const doc::ElementMap* own[] = {input.body->elements.get()};
      // Each moved body gets its own map first, and the fusion below then names its result from
      // these maps instead of from the bodies at their old place.
      maps.push_back(name_result_elements(r->shape, r->origins, ctx.step.id, own, nullptr, ""));
      moved.push_back(std::move(*r));
    }
    const ExactSolid& base = exact_solid_check_thread(std::get<ExactSolid>(*target->geom));
    // Tools refer to the shapes in moved and operands point into maps, so both vectors must be
    // complete by now and must outlive the fusion and its naming.
    std::vector<occt::ShapeRef> tools;
    // The order mirrors the fusion: the target first, then the tools as they are passed. The
    // origins refer to operands, so a different order would give elements the names of another
    // body.
    std::vector<const doc::ElementMap*> operands{target->body->elements.get()};
    for (std::size_t i = 0; i < moved.size(); ++i) {
      tools.emplace_back(moved[i].shape);
      operands.push_back(&maps[i]);
    }
    auto fused = features::feature_combine(base.shape_unchecked(), tools, 0);
    if (!fused)
      return fail(shape_error_to_text(std::move(fused.error())));
    // Parts that don't meet remain separate solids in one result, which is still kept as a single
    // body.
    if (occt::shape_solid_count(fused->shape) > 1)
      doc::eval_ctx_add_warning_str(ctx, kApartText);
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(fused->shape, fused->origins, ctx.step.id, operands, nullptr, ""));
    auto body = new_exact_body_from_shape(tolerance, std::move(fused->shape), target->body->key,
                                          target->body->name, std::move(elements));
    if (!body)
      return fail(std::move(body.error()));
    body->source = target->body->source;
    out->bodies.push_back(std::move(*body));
    return out;
  }
  // The union grows in acc, starting from the target's mesh; each aligned body is converted with
  // the step's tolerance, transformed and united with what has been gathered so far.
  auto acc = body_geom_as_mesh(*target->geom, tolerance);
  if (!acc)
    return fail(std::move(acc.error()));
  for (const InputBody& input : aligned) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    auto part = body_geom_as_mesh(*input.geom, tolerance);
    if (!part)
      return fail(std::move(part.error()));
    const mesh::MeshBody moved = mesh::mesh_transform(*part, m);
    // Joining has to lower the number of pieces. One piece plus one gives 2 before: a union of 1
    // piece has fused, while 2 pieces mean that the bodies stayed apart and the warning is added.
    const std::uint64_t before = mesh::mesh_piece_count(*acc) + mesh::mesh_piece_count(moved);
    auto united = mesh::mesh_union(*acc, moved);
    if (!united)
      return fail(mesh_error_to_text(std::move(united.error())));
    if (mesh::mesh_piece_count(*united) >= before)
      doc::eval_ctx_add_warning_str(ctx, kApartText);
    acc = std::move(*united);
  }
  CBody body = update_output_bodies(target->body->key.step, target->body->key.index, target->body->name,
                                    std::move(*acc));
  body.source = target->body->source;
  out->bodies.push_back(std::move(body));
  return out;
}

} // namespace

// Reduces the three kinds of reference to a common form. A point carries a zero direction, so code
// that uses dir must check the kind first.
std::expected<AlignRef, std::string> resolve_align_ref(const EvalContext& ctx, const doc::GeomRef& ref) {
  if (const auto* point = std::get_if<doc::PointRef>(&ref)) {
    auto p = resolve_point_ref(ctx, *point);
    if (!p)
      return fail(std::move(p.error()));
    return AlignRef{AlignRef::Kind::point, *p, {0, 0, 0}};
  }
  if (const auto* axis = std::get_if<doc::AxisRef>(&ref)) {
    auto line = resolve_axis_ref(ctx, *axis);
    if (!line)
      return fail(std::move(line.error()));
    auto d = unit(line->dir);
    if (!d)
      return fail(std::move(d.error()));
    return AlignRef{AlignRef::Kind::axis, line->origin, *d};
  }
  auto plane = resolve_plane_ref(ctx, std::get<doc::PlaneRef>(ref));
  if (!plane)
    return fail(std::move(plane.error()));
  auto n = unit(plane->normal);
  if (!n)
    return fail(std::move(n.error()));
  return AlignRef{AlignRef::Kind::plane, plane->origin, *n};
}

std::expected<Matrix12, std::string> direction_alignment(const Vec3d& from, const Vec3d& to,
                                                         const Vec3d& pivot) {
  // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
  // return NaN.
  const double d = std::clamp(dot(from, to), -1.0, 1.0);
  if (d > 0.999999999999)
    return features::kIdentityMatrix;
  Vec3d axis = cross(from, to);
  // For opposite directions the cross product vanishes and gives no axis, so one perpendicular to
  // from is built. The helper must not be parallel to it: from = (1, 0, 0) picks (0, 1, 0), which
  // gives the axis (0, 0, 1) and a turn of 180 degrees. Nearly equal directions have already
  // returned above.
  if (dot(axis, axis) < 1e-18)
    axis = cross(from, std::abs(from[0]) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0});
  // From x to y the dot product is 0 and the cross product is z, which gives 90 degrees about z
  // through the pivot.
  return turn(pivot, axis, std::acos(d) * kDegreesPerRadian);
}

std::expected<Matrix12, std::string> align_matrix(const EvalContext& ctx, const doc::Align& a) {
  auto angle = doc::eval_expr_in_unit(ctx, a.angle.text, doc::Unit::deg);
  if (!angle)
    return fail(std::move(angle.error()));
  // 0 stands for no extra turn.
  const double extra = std::abs(*angle) > 1e-12 ? *angle : 0.0;
  return a.keypoints ? keypoint_matrix(ctx, a, extra) : ordinary_matrix(ctx, a, extra);
}

StepOutcome eval_align_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& a = std::get<doc::Align>(kind);
  if (a.bodies.empty())
    return fail("nejsou vybraná tělesa");
  // Set only for a join, and its presence later selects align_joined over align_in_place.
  std::optional<BodyId> target;
  if (a.join) {
    target = body_of_target(a.to);
    if (!target)
      return fail("spojit jde jen s tělesem, na kterém leží cíl");
    // The target is the base that survives the fusion while the aligned bodies are removed; one
    // body can't be both.
    if (std::find(a.bodies.begin(), a.bodies.end(), *target) != a.bodies.end())
      return fail("cílové těleso nemůže být zároveň zarovnávané");
  }
  // One matrix, computed from the bodies before any of them moves, serves all of them, so their
  // arrangement relative to each other is kept.
  auto m = align_matrix(ctx, a);
  if (!m)
    return fail(std::move(m.error()));
  if (target)
    return align_joined(env.tolerance, ctx, a, *target, *m);
  return align_in_place(env.tolerance, ctx, a, *m);
}

} // namespace kovra::eval
