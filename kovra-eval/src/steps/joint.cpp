// The "joint" step and its transform.

#include "kovra-eval/src/steps/joint.hpp"

#include <cmath>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/joints.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/keypoint.hpp"
#include "kovra-eval/src/steps/stick.hpp"

namespace kovra::eval {

using core::cross;
using core::dot;
using core::length;
using core::scaled;
using core::sub;
using core::Vec3d;
using features::Matrix12;

namespace {

// The z axis is also the fallback after the switch, so each path returns a unit vector.
Vec3d axis_unit(doc::JointAxis a) {
  switch (a) {
  case doc::JointAxis::x:
    return {1, 0, 0};
  case doc::JointAxis::y:
    return {0, 1, 0};
  case doc::JointAxis::z:
    break;
  }
  return {0, 0, 1};
}

// A turn about a unit axis through the frame origin; such an axis never fails.
Matrix12 turn(const Vec3d& axis, double angle_deg) {
  return features::rotation_about_axis({0, 0, 0, axis[0], axis[1], axis[2]}, angle_deg)
      .value_or(features::kIdentityMatrix);
}

std::string with_prefix(std::string_view prefix, std::string text) {
  return std::string(prefix) + text;
}

} // namespace

// Builds a right-handed frame of unit axes with z along the direction. A missing or practically
// zero direction gives the world z. The direction (0, 0, 2) gives z (0, 0, 1), x (1, 0, 0) and y
// (0, 1, 0).
JointFrame joint_frame(const Vec3d& p, const std::optional<Vec3d>& dir) {
  JointFrame f;
  f.o = p;
  f.z = {0, 0, 1};
  if (dir && length(*dir) > 1e-12)
    f.z = scaled(*dir, 1 / length(*dir));
  // The helper axis must not be nearly parallel to z, or nothing would remain after its part along
  // z is removed. Below 0.99 the remainder from the x axis is at least about 0.14 long; otherwise
  // the y axis leaves almost its full length.
  const Vec3d h = std::abs(f.z[0]) < 0.99 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
  const Vec3d across = sub(h, scaled(f.z, dot(h, f.z)));
  f.x = length(across) > 1e-12 ? scaled(across, 1 / length(across)) : Vec3d{1, 0, 0};
  f.y = cross(f.z, f.x);
  return f;
}

// Carries component one onto component two by composing maps, the first applied leftmost: into
// frame one's coordinates, through the joint's turns and shifts, then out through frame two. The
// nine linear entries are stored column by column, followed by the shift.
Matrix12 joint_transform(const JointFrame& one, const JointFrame& two, std::span<const double> values,
                         const Vec3d& offset, double angle_deg, bool flip, doc::JointMotion motion,
                         doc::JointAxis axis) {
  // Into frame one: the rows of the map are its axes.
  Matrix12 m{one.x[0], one.y[0], one.z[0], one.x[1],           one.y[1],           one.z[1],
             one.x[2], one.y[2], one.z[2], -dot(one.x, one.o), -dot(one.y, one.o), -dot(one.z, one.o)};
  // Without the flip, a half turn about x reverses y and z, so that frame one's z ends up opposite
  // to frame two's, as when two faces meet. With the flip both z axes point the same way.
  if (!flip)
    m = features::compose_matrices(m, turn({1, 0, 0}, 180));
  m = features::compose_matrices(m, turn({0, 0, 1}, angle_deg));
  const std::vector<doc::JointDof> dofs = doc::joint_kind_dofs(motion, axis);
  // Values missing at the end of the list count as zero, which leaves that motion at rest.
  const auto value = [&](std::size_t k) { return k < values.size() ? values[k] : 0.0; };
  // All rotations come before any translation, so slides run along frame two's axes and not along
  // turned ones. With a turn of 90 degrees about z and a slide of 10 along x, the origin lands at
  // (10, 0, 0); the other order would swing it to (0, 10, 0).
  for (std::size_t k = 0; k < dofs.size(); ++k)
    if (dofs[k].kind == doc::DofKind::rotation)
      m = features::compose_matrices(m, turn(axis_unit(dofs[k].axis), value(k)));
  for (std::size_t k = 0; k < dofs.size(); ++k)
    if (dofs[k].kind == doc::DofKind::translation)
      m = features::compose_matrices(m,
                                     features::translation_matrix(scaled(axis_unit(dofs[k].axis), value(k))));
  m = features::compose_matrices(m, features::translation_matrix(offset));
  // Here the axes of frame two are the columns, the inverse arrangement of the first map: the
  // point (1, 0, 0) goes to two.o + two.x.
  const Matrix12 out_of_two{two.x[0], two.x[1], two.x[2], two.y[0], two.y[1], two.y[2],
                            two.z[0], two.z[1], two.z[2], two.o[0], two.o[1], two.o[2]};
  return features::compose_matrices(m, out_of_two);
}

StepOutcome eval_joint_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& j = std::get<doc::Joint>(kind);
  if (j.bodies.empty())
    return std::unexpected(std::string("komponenta 1 nemá tělesa"));
  JointFrame frames[2];
  const doc::GeomRef* refs[] = {&j.one, &j.two};
  constexpr std::string_view prefixes[] = {"pocatek kloubu komponenty 1: ", "pocatek kloubu komponenty 2: "};
  for (std::size_t i = 0; i < 2; ++i) {
    auto key = resolve_keypoint(ctx, *refs[i]);
    if (!key)
      return std::unexpected(with_prefix(prefixes[i], std::move(key.error())));
    // A point has no direction of its own, so its frame stands along the world z.
    frames[i] = joint_frame(key->point,
                            key->kind == KeyPointKind::point ? std::nullopt : std::optional<Vec3d>(key->dir));
  }
  Vec3d offset{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = doc::eval_expr_length(ctx, j.offset[i].text);
    if (!v)
      return std::unexpected(std::move(v.error()));
    offset[i] = *v;
  }
  auto angle = doc::eval_expr_in_unit(ctx, j.angle.text, doc::Unit::deg);
  if (!angle)
    return std::unexpected(std::move(angle.error()));

  // The values are collected in this order, and joint_transform reads them by index from its own
  // list of motions; the two lists must agree in order.
  const std::vector<doc::JointDof> dofs = doc::joint_dofs(j);
  std::vector<double> values;
  values.reserve(dofs.size());
  for (std::size_t k = 0; k < dofs.size(); ++k) {
    const doc::Unit unit = dofs[k].kind == doc::DofKind::rotation ? doc::Unit::deg : doc::Unit::mm;
    auto value = doc::eval_expr_in_unit(ctx, doc::joint_dof_value(j, k).text, unit);
    if (!value)
      return std::unexpected(std::move(value.error()));
    const auto [min_text, max_text] = doc::joint_dof_limits(j, k);
    // Each limit is optional; an empty one leaves that side open.
    std::optional<double> lo, hi;
    if (min_text) {
      auto v = doc::eval_expr_in_unit(ctx, min_text->text, unit);
      if (!v)
        return std::unexpected(std::move(v.error()));
      lo = *v;
    }
    if (max_text) {
      auto v = doc::eval_expr_in_unit(ctx, max_text->text, unit);
      if (!v)
        return std::unexpected(std::move(v.error()));
      hi = *v;
    }
    // Checked before clamping, which has no sensible result for crossed limits. Equal limits pass
    // and pin the motion to one value.
    if (lo && hi && *lo > *hi)
      return std::unexpected(std::string("minimum limitu je větší než maximum"));
    double used = *value;
    if (lo && used < *lo) {
      doc::eval_ctx_add_warning(ctx, "hodnota pohybu je pod minimem, použito minimum");
      used = *lo;
    }
    // With limits 0 and 90, a value of 120 is used as 90 and the step succeeds with a warning.
    if (hi && used > *hi) {
      doc::eval_ctx_add_warning(ctx, "hodnota pohybu je nad maximem, použito maximum");
      used = *hi;
    }
    values.push_back(used);
  }

  // Computed once for all the bodies, so they move as one rigid group and keep their places
  // relative to each other.
  const Matrix12 t = joint_transform(frames[0], frames[1], values, offset, *angle, j.flip, j.motion, j.axis);
  auto out = std::make_shared<doc::COut>();
  for (const doc::BodyId id : j.bodies) {
    // A body that has vanished is skipped with a warning and does not fail the step; if all are
    // gone, the step succeeds with no bodies.
    if (!doc::eval_ctx_body(ctx, id)) {
      doc::eval_ctx_add_warning(ctx, doc::body_id_label(id) + " už neexistuje");
      continue;
    }
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, id);
    if (!input)
      return std::unexpected(std::move(input.error()));
    auto moved = move_input_body(env, ctx, *input, t);
    if (!moved)
      return std::unexpected(std::move(moved.error()));
    out->bodies.push_back(std::move(*moved));
  }
  auto info = std::make_shared<JointInfo>();
  // Moved only now, after the transform has read them. These are the clamped values, matching the
  // stored transform.
  info->values = std::move(values);
  info->one = frames[0];
  info->two = frames[1];
  info->transform = t;
  out->extra = std::move(info);
  return out;
}

} // namespace kovra::eval
