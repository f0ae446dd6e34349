// The "stl_feature" step. Extrusions and revolutions are evaluated as their own steps (as new
// bodies, at the feature's tolerance) and their first body combined with the mesh; holes are
// built as tool solids alone and subtracted one centre point after the other.

#include "kovra-eval/src/steps/stl_feature.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/steps/extrude.hpp"
#include "kovra-eval/src/steps/revolve.hpp"
#include "kovra-eval/src/steps/stl_mesh.hpp"
#include "kovra-eval/src/steps/stl_thread.hpp"
#include "kovra-features/src/create/edges.hpp"

namespace kovra::eval {

namespace {

using core::dot;
using core::scaled;
using core::sub;

// A feature that joins reaches this far into the material it joins.
constexpr double kJoinOverlap = 0.001;

// A text that fails to evaluate passes its error on unchanged, so callers only have to test the
// result. Range checks, where there are any, are made by the caller.
std::expected<double, std::string> length_of(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}
std::expected<double, std::string> degrees_of(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_in_unit(ctx, text.text, doc::Unit::deg);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

// The sizes that all centre points of one hole record share, evaluated once before the drilling
// loop. An absent tip_angle means no drill tip is asked for. It is used only for holes of a given
// depth, so a through-all hole ignores it.
struct HoleProfile {
  double diameter = 0;
  features::HoleKind kind;
  std::optional<double> tip_angle;
};

// Evaluates the texts of the record in turn and stops at the first that fails, so no partly filled
// profile gets out. A record that is neither a counterbore nor a countersink becomes a simple
// hole.
std::expected<HoleProfile, std::string> hole_profile(const doc::EvalContext& ctx, const doc::Hole& h) {
  HoleProfile out;
  auto diameter = length_of(ctx, h.diameter);
  if (!diameter)
    return std::unexpected(std::move(diameter.error()));
  out.diameter = *diameter;
  if (const auto* cb = std::get_if<doc::HoleCounterbore>(&h.kind)) {
    auto d = length_of(ctx, cb->diameter);
    if (!d)
      return std::unexpected(std::move(d.error()));
    auto depth = length_of(ctx, cb->depth);
    if (!depth)
      return std::unexpected(std::move(depth.error()));
    out.kind = features::HoleCounterbore{*d, *depth};
  } else if (const auto* cs = std::get_if<doc::HoleCountersink>(&h.kind)) {
    auto d = length_of(ctx, cs->diameter);
    if (!d)
      return std::unexpected(std::move(d.error()));
    auto angle = degrees_of(ctx, cs->angle);
    if (!angle)
      return std::unexpected(std::move(angle.error()));
    out.kind = features::HoleCountersink{*d, *angle};
  } else {
    out.kind = features::HoleSimple{};
  }
  auto tip = degrees_of(ctx, h.tip_angle);
  if (!tip)
    return std::unexpected(std::move(tip.error()));
  // Zero or a negative angle is how a record asks for no tip: 118 is stored, while 0 leaves the
  // optional empty.
  if (*tip > 0)
    out.tip_angle = *tip;
  return out;
}

// The extrusion as the feature builds it: a new body with no targets; a join of one distance
// starts kJoinOverlap earlier and is that much longer, so it reaches into the mesh.
std::expected<doc::Extrude, std::string> feature_extrusion(const doc::EvalContext& ctx,
                                                           const doc::Extrude& e) {
  // Works on a copy because the record is const and the caller still needs its original operation
  // to combine the finished body with the mesh.
  doc::Extrude copy = e;
  copy.operation = doc::Operation::new_body;
  copy.targets.clear();
  const auto* distance_text = std::get_if<doc::ExprText>(&e.extent);
  // Only a join in one direction with a plain distance is lengthened. Cuts, intersections and
  // other extents are built as they were entered.
  if (e.operation != doc::Operation::join || !std::holds_alternative<doc::DirectionOne>(e.direction) ||
      !distance_text)
    return copy;
  auto distance = length_of(ctx, *distance_text);
  if (!distance)
    return std::unexpected(std::move(distance.error()));
  // Lengthening a zero or negative distance could turn it into a tiny valid one, or change its
  // meaning. It is left as entered for the extrusion step to handle. The negated test also catches
  // NaN.
  if (!(*distance > 0))
    return copy;
  auto start = length_of(ctx, e.start_offset);
  if (!start)
    return std::unexpected(std::move(start.error()));
  // Start and length change together so that the far end stays where the user put it. With a start
  // of 2 and a distance of 10 the texts become 1.999 mm and 10.001 mm, which still ends at 12.
  // Changing only one of them would move the end by kJoinOverlap. The unit is written out because
  // both values go back through the expression evaluator as text.
  copy.start_offset = doc::ExprText{fmt::format("{} mm", *start - kJoinOverlap)};
  copy.extent = doc::ExprText{fmt::format("{} mm", *distance + kJoinOverlap)};
  return copy;
}

// Takes the outcome of an inner extrude or revolve step and applies the feature's own operation to
// the mesh. The operation has to be passed separately, since the step itself ran as new_body. The
// target is the first operand, so a cut removes the feature from the target and not the other way
// round.
std::expected<mesh::MeshBody, std::string> combine_feature_output(const StepOutcome& made,
                                                                  const mesh::MeshBody& target,
                                                                  doc::Operation operation,
                                                                  double tolerance) {
  if (!made)
    return std::unexpected(made.error());
  auto feature = feature_output_as_mesh(**made, tolerance);
  if (!feature)
    return std::unexpected(std::move(feature.error()));
  return mesh_apply_operation(target, *feature, operation);
}

// Unites the target with count - 1 shifted copies of itself; the count includes the original. With
// a count of 3 and a spacing of 10 the copies sit at 10 and 20 along the axis. A count of 1
// returns the target unchanged.
std::expected<mesh::MeshBody, std::string>
pattern_mesh(const doc::EvalContext& ctx, const mesh::MeshBody& target, const doc::StlPattern& p) {
  auto axis = resolve_axis_ref(ctx, p.axis);
  if (!axis)
    return std::unexpected(std::move(axis.error()));
  auto count = doc::eval_expr_number(ctx, p.count.text);
  if (!count)
    return std::unexpected(std::move(count.error()));
  // The count is an expression and may come out fractional, so it is rounded before the range
  // test: 2.6 gives 3 and 0.4 is refused. The test is written so that NaN fails it too, which
  // keeps the later conversion to an integer well defined.
  const double rounded = std::round(*count);
  if (!(rounded >= 1 && rounded <= 1000))
    return std::unexpected(std::string("počet kopii musí být 1 až 1000"));
  // The spacing is a distance only along a unit vector; an axis direction of length 2 would
  // otherwise double it. The sign of the axis is kept, so it decides which way the pattern runs.
  auto dir = unit_vector_checked(axis->dir);
  if (!dir)
    return std::unexpected(std::move(dir.error()));
  auto spacing = length_of(ctx, p.spacing);
  if (!spacing)
    return std::unexpected(std::move(spacing.error()));
  const mesh::Vec3 step = scaled(*dir, *spacing);
  // Copy by copy, so a long pattern stops between its unions when the recompute is cancelled.
  mesh::MeshBody result = target;
  for (std::uint64_t k = 1; k < static_cast<std::uint64_t>(rounded); ++k) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    // Each copy is a shift of the original target by k steps, not of the growing result. Rounding
    // errors therefore do not add up from copy to copy, and each union adds just one copy.
    auto united =
        mesh::mesh_union(result, mesh::mesh_translate(target, scaled(step, static_cast<double>(k))));
    if (!united)
      return std::unexpected(mesh_error_to_text(united.error()));
    result = std::move(*united);
  }
  return result;
}

// Keeps the original and unites it with its mirror image, so the result is symmetric about the
// plane. A plane with a zero normal is refused before mirroring.
std::expected<mesh::MeshBody, std::string>
mirror_mesh(const doc::EvalContext& ctx, const mesh::MeshBody& target, const doc::StlMirror& m) {
  auto plane = resolve_plane_ref(ctx, m.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  auto normal = unit_vector_checked(plane->normal);
  if (!normal)
    return std::unexpected(std::move(normal.error()));
  auto image = mesh::mesh_mirror_about_point(target, plane->origin, *normal);
  if (!image)
    return std::unexpected(mesh_error_to_text(image.error()));
  auto united = mesh::mesh_union(target, *image);
  if (!united)
    return std::unexpected(mesh_error_to_text(united.error()));
  return std::move(*united);
}

} // namespace

std::vector<std::array<mesh::Vec3, 3>> eval_stl_feature_part2(std::span<const double> numbers,
                                                              std::size_t chunk) {
  // This test has to come before the division below, where a chunk of 0 would divide by zero. Any
  // chunk from 1 to 8 would make the loop read past its own chunk, and for the last one past the
  // end of the span.
  if (chunk < 9)
    eval_fatal("trojúhelníky po méně než devíti číslech");
  std::vector<std::array<mesh::Vec3, 3>> triangles;
  triangles.reserve(numbers.size() / chunk);
  // The condition asks for a whole chunk, so the nine reads stay in range. With 30 numbers and a
  // chunk of 12 the loop runs at 0 and 12 and stops at 24, because 36 is more than 30. Numbers 9
  // to 11 of each chunk are skipped.
  for (std::size_t i = 0; i + chunk <= numbers.size(); i += chunk)
    triangles.push_back({mesh::Vec3{numbers[i], numbers[i + 1], numbers[i + 2]},
                         mesh::Vec3{numbers[i + 3], numbers[i + 4], numbers[i + 5]},
                         mesh::Vec3{numbers[i + 6], numbers[i + 7], numbers[i + 8]}});
  return triangles;
}

// For a cube from 0 to 10 drilled at (5, 5, 10) along (0, 0, -1), the bottom corners lie 10 along
// the drill, so the depth is 11. When every corner lies behind the centre, the start value of 0
// stands and the depth is 1. The direction must have length 1, or the dot products are not
// distances.
double stl_through_all_depth(const mesh::Box3& box, const mesh::Vec3& centre, const mesh::Vec3& drill) {
  double farthest = 0;
  // The three low bits of k choose max or min for x, y and z, so the loop visits each corner once.
  // For example, k = 5 is max x, min y, max z.
  for (int k = 0; k < 8; ++k) {
    const core::Vec3d corner{(k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                             (k & 4) ? box.max[2] : box.min[2]};
    farthest = std::max(farthest, dot(sub(corner, centre), drill));
  }
  return farthest + 1.0;
}

std::expected<mesh::MeshBody, std::string> feature_output_as_mesh(const doc::COut& out, double tolerance) {
  // The emptiness test must come first, since front() on an empty vector is undefined. Bodies
  // after the first are ignored.
  if (out.bodies.empty())
    return std::unexpected(std::string("prvek nevytvořil těleso"));
  const BodyGeom* geom = body_geom_ref(out.bodies.front());
  if (!geom)
    return std::unexpected(std::string("prvek nemá geometrii"));
  auto m = body_geom_as_mesh(*geom, tolerance);
  if (!m)
    return std::unexpected(std::move(m.error()));
  return std::move(*m);
}

// Drills into a copy and returns it only when every point has succeeded. One bad point or a failed
// boolean refuses the whole feature and leaves the target as it was.
std::expected<mesh::MeshBody, std::string> stl_hole_mesh(const doc::EvalContext& ctx,
                                                         const mesh::MeshBody& target, const doc::Hole& hole,
                                                         double tolerance) {
  auto plane = resolve_plane_ref(ctx, hole.face);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  if (hole.points.empty())
    return std::unexpected(std::string("díra nemá žádný střed"));
  auto profile = hole_profile(ctx, hole);
  if (!profile)
    return std::unexpected(std::move(profile.error()));
  // The plane normal points out of the material, so the drill runs against it.
  const core::Vec3d drill = scaled(plane->normal, -1.0);
  // Through-all depths are measured on the mesh as it was before the first hole.
  const std::optional<mesh::Box3> box = mesh::mesh_bounding_box(target);

  mesh::MeshBody current = target;
  for (const doc::PointRef& ref : hole.points) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto centre = resolve_point_ref(ctx, ref);
    if (!centre)
      return std::unexpected(std::move(centre.error()));
    // The empty depth only fills the field. Each branch below either sets the extent or returns,
    // so it never reaches the hole builder.
    features::HoleSpec request{*centre, drill, profile->diameter, profile->kind, features::HoleDepth{}, {}};
    if (const auto* distance = std::get_if<doc::ExprText>(&hole.extent)) {
      auto depth = length_of(ctx, *distance);
      if (!depth)
        return std::unexpected(std::move(depth.error()));
      request.extent = features::HoleDepth{*depth};
      request.tip_angle = profile->tip_angle;
    } else if (std::holds_alternative<doc::ExtentAll>(hole.extent)) {
      // Without a bounding box there is nothing to measure the depth against. A hole of a given
      // depth does not need the box and skips this test.
      if (!box)
        return std::unexpected(std::string("prázdné těleso"));
      request.extent = features::HoleDepth{stl_through_all_depth(*box, *centre, drill)};
    } else {
      return std::unexpected(std::string("díra do STL umí hloubku nebo skrz vše"));
    }
    // The tool alone: with a given depth the hole measures no target.
    auto tool =
        features::feature_hole(occt::ShapeRef(static_cast<const occt::KernelShape*>(nullptr)), request);
    if (!tool)
      return std::unexpected(shape_error_to_text(tool.error()));
    auto tool_mesh = shape_as_mesh(*tool, tolerance);
    // The handle is released before the mesh result is tested, so the exact tool is dropped on the
    // error path as well.
    occt::shape_handle_drop(std::move(*tool));
    if (!tool_mesh)
      return std::unexpected(std::move(tool_mesh.error()));
    // Subtracts from the result of the previous points, so the holes accumulate and may overlap
    // each other.
    auto drilled = mesh::mesh_difference(current, *tool_mesh);
    if (!drilled)
      return std::unexpected(mesh_error_to_text(drilled.error()));
    current = std::move(*drilled);
  }
  return current;
}

// Two tolerances are at work. The evaluator's own is used to get the target as a mesh, while the
// step's tolerance governs the triangles of the added feature. The output is assembled only after
// the feature has succeeded.
StepOutcome eval_stl_feature(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::StlFeature>(kind);
  auto target = eval_ctx_body_geom(ctx, s.target);
  if (!target)
    return std::unexpected(std::move(target.error()));
  auto mesh = body_geom_as_mesh(*target->geom, env.tolerance);
  if (!mesh)
    return std::unexpected(std::move(mesh.error()));
  auto tolerance = length_of(ctx, s.tolerance);
  if (!tolerance)
    return std::unexpected(std::move(tolerance.error()));
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(*tolerance > 0))
    return std::unexpected(std::string("přesnost převodu na trojúhelníky musí být kladná"));
  const double tol = *tolerance;

  // Each branch returns the complete new mesh of the target. A new kind of feature needs its own
  // branch before the last one, because the final else takes whatever is left as a mirror.
  std::expected<mesh::MeshBody, std::string> result = std::visit(
      [&](const auto& f) -> std::expected<mesh::MeshBody, std::string> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, doc::Hole>) {
          return stl_hole_mesh(ctx, *mesh, f, tol);
        } else if constexpr (std::is_same_v<F, doc::Extrude>) {
          auto copy = feature_extrusion(ctx, f);
          if (!copy)
            return std::unexpected(std::move(copy.error()));
          // The copy is built as a separate body, while f.operation, which is still the user's
          // choice, decides how that body meets the mesh.
          return combine_feature_output(eval_extrude_step(tol, ctx, *copy), *mesh, f.operation, tol);
        } else if constexpr (std::is_same_v<F, doc::Revolve>) {
          doc::Revolve copy = f;
          copy.operation = doc::Operation::new_body;
          copy.targets.clear();
          return combine_feature_output(eval_revolve_step(tol, ctx, copy), *mesh, f.operation, tol);
        } else if constexpr (std::is_same_v<F, doc::StlThread>) {
          return stl_feature_part_eval(ctx, *mesh, f);
        } else if constexpr (std::is_same_v<F, doc::StlPattern>) {
          return pattern_mesh(ctx, *mesh, f);
        } else {
          return mirror_mesh(ctx, *mesh, f);
        }
      },
      static_cast<const doc::StlFeatureKind::variant&>(s.feature));
  if (!result)
    return std::unexpected(std::move(result.error()));
  auto out = std::make_shared<doc::COut>();
  // A feature can use up the whole target, for example a cut larger than the body. The body is
  // then removed with a warning and the step still succeeds.
  replace_mesh_target_or_remove(ctx, *out, *target->body, std::move(*result));
  return out;
}

} // namespace kovra::eval
