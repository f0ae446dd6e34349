// The "pattern" step. Instance 0 is always the unmoved source, so its placement is the identity
// and the engine makes no copy of it. The number of instances is bounded before any placement
// is made: the counts of two directions are each allowed up to 10000, but their product would
// make more bodies than one step can key.

#include "kovra-eval/src/steps/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/pattern_engine.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-features/src/create/transform.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using Vec3d = doc::Vec3d;

// 180 / π, needed because std::atan2 gives radians and rotation takes degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

using kovra::core::fail;

using kovra::core::cross;
using kovra::core::dot;
using kovra::core::sub;
double norm(const Vec3d& v) {
  return std::sqrt(dot(v, v));
}
// The vector at unit length, or none below 1e-12.
std::optional<Vec3d> unit_or_none(const Vec3d& v) {
  const double len = norm(v);
  // Keeps a near-zero length out of the division. Callers decide what none means: a pattern
  // direction fails, a path tangent falls back to another vector.
  if (len < 1e-12)
    return std::nullopt;
  return Vec3d{v[0] / len, v[1] / len, v[2] / len};
}

// The direction is passed on as it comes, not normalised: circular hands over the resolved axis
// and along_path_turn a raw cross product.
std::expected<Matrix12, std::string> rotation(const Vec3d& origin, const Vec3d& dir, double degrees) {
  auto r = features::rotation_about_axis({origin[0], origin[1], origin[2], dir[0], dir[1], dir[2]}, degrees);
  if (!r)
    return fail(shape_error_to_text(std::move(r.error())));
  return *r;
}

// rectangular calls this before it reserves memory for the matrices. eval_pattern_step calls it
// again for all kinds, which covers circular and path patterns.
std::expected<std::size_t, std::string> checked_total(std::size_t total) {
  if (total > kMaxPatternBodies)
    return fail(fmt::format("pole by mělo {} instancí, jeden krok jich může mít nejvýš {}", total,
                            kMaxPatternBodies));
  return total;
}

// The gap between neighbours: the distance itself, or the distance shared out over the count.
double gap_of(double distance, std::size_t n, doc::PatternDistribution distribution) {
  if (distribution == doc::PatternDistribution::spacing)
    return distance;
  // n instances have n − 1 gaps, so a distance of 100 over 5 instances gives 25. A lone instance
  // gets 0, which avoids dividing by zero.
  return n < 2 ? 0.0 : distance / static_cast<double>(n - 1);
}

std::expected<std::vector<Matrix12>, std::string> circular(const EvalContext& ctx,
                                                           const doc::PatternCircular& c) {
  auto axis = resolve_axis_ref(ctx, c.axis);
  if (!axis)
    return fail(std::move(axis.error()));
  auto count = pattern_instance_count(ctx, c.count);
  if (!count)
    return fail(std::move(count.error()));
  const std::size_t n = *count;
  std::vector<double> angles;
  // The first alternative has no angle expression to read, so its angles follow from the count
  // alone.
  if (c.extent.index() == 0) {
    angles = eval_pattern_step_part(n, 0, n);
  } else {
    const doc::ExprText& angle = c.extent.index() == doc::kCircularSymmetric
                                     ? std::get<doc::kCircularSymmetric>(c.extent)
                                     : std::get<doc::kCircularPartial>(c.extent);
    auto a = doc::eval_expr_in_unit(ctx, angle.text, doc::Unit::deg);
    if (!a)
      return fail(std::move(a.error()));
    // The last instance lands on the given angle: 90 degrees over 4 instances gives a step of 30
    // and turns of 0, 30, 60 and 90. The symmetric extent adds -30, -60 and -90, which makes 7
    // placements from a count of 4.
    const double step = n < 2 ? 0.0 : *a / static_cast<double>(n - 1);
    angles = c.extent.index() == doc::kCircularSymmetric ? symmetric_offsets(n, step)
                                                         : pattern_instance_offsets(step, 0, n);
  }
  std::vector<Matrix12> out;
  out.reserve(angles.size());
  for (const double angle : angles) {
    // A zero angle takes the exact identity constant, as a computed turn could differ from it by
    // rounding.
    if (std::abs(angle) < 1e-12) {
      out.push_back(features::kIdentityMatrix);
      continue;
    }
    auto r = rotation(axis->origin, axis->dir, angle);
    if (!r)
      return fail(std::move(r.error()));
    out.push_back(*r);
  }
  return out;
}

// One direction of a rectangular pattern: a unit vector and the signed distances along it, with
// the source's 0 first.
struct DirectionOffsets {
  Vec3d dir{};
  std::vector<double> offsets;
};

std::expected<DirectionOffsets, std::string> pattern_direction_offsets(const EvalContext& ctx,
                                                                       const doc::PatternDir& d) {
  auto axis = resolve_axis_ref(ctx, d.axis);
  if (!axis)
    return fail(std::move(axis.error()));
  // The offsets are lengths, so they give true distances only along a unit vector.
  auto dir = unit_or_none(axis->dir);
  if (!dir)
    return fail("nulový směr");
  // Flipping reverses the vector and leaves the offsets alone. In a symmetric direction the same
  // places are filled, but the instances swap numbers, which matters to the suppressed list.
  if (d.flip)
    *dir = {-(*dir)[0], -(*dir)[1], -(*dir)[2]};
  auto count = pattern_instance_count(ctx, d.count);
  if (!count)
    return fail(std::move(count.error()));
  auto distance = doc::eval_expr_length(ctx, d.distance.text);
  if (!distance)
    return fail(std::move(distance.error()));
  const double gap = gap_of(*distance, *count, d.distribution);
  DirectionOffsets out{*dir, pattern_instance_offsets(gap, 0, *count)};
  // The mirrored offsets start at index 1, since a second 0 would put a copy on top of the source.
  if (d.symmetric)
    eval_pattern_step_part2(out.offsets, gap, 1, *count);
  return out;
}

std::expected<std::vector<Matrix12>, std::string> rectangular(const EvalContext& ctx,
                                                              const doc::PatternRectangular& r) {
  auto first = pattern_direction_offsets(ctx, r.first);
  if (!first)
    return fail(std::move(first.error()));
  // Without a second direction, a single zero offset lets the double loop below run once over the
  // first direction.
  DirectionOffsets second{{0, 0, 0}, {0.0}};
  if (r.second) {
    auto s = pattern_direction_offsets(ctx, *r.second);
    if (!s)
      return fail(std::move(s.error()));
    second = std::move(*s);
  }
  // Multiplies the offsets really made, not the entered counts: a symmetric direction with count 3
  // has 5 offsets, so with 2 in the other direction the total is 10.
  auto total = checked_total(first->offsets.size() * second.offsets.size());
  if (!total)
    return fail(std::move(total.error()));
  std::vector<Matrix12> out;
  out.reserve(*total);
  // The second direction is the outer loop, so the first direction runs fastest in the numbering.
  // With 3 by 2 offsets, instance 4 is offset 1 of both directions (1 · 3 + 1). Suppressed indices
  // depend on this order.
  for (const double o2 : second.offsets)
    for (const double o1 : first->offsets) {
      const Vec3d t{o1 * first->dir[0] + o2 * second.dir[0], o1 * first->dir[1] + o2 * second.dir[1],
                    o1 * first->dir[2] + o2 * second.dir[2]};
      out.push_back(features::translation_matrix(t));
    }
  return out;
}

// The sampled path: points with unit tangents and the arc length up to each.
struct SampledPath {
  std::vector<Vec3d> points;
  std::vector<Vec3d> tangents;
  // Sums of straight chords between the points, starting at 0, with the path's total last. A
  // curved edge therefore comes out slightly shorter than it is.
  std::vector<double> lengths;
};

std::expected<SampledPath, std::string> sample_path(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return fail(std::move(input.error()));
  if (!std::holds_alternative<doc::EdgeName>(ref.name))
    return fail("cesta pole musí být hrana");
  const auto resolved = doc::eval_ctx_resolve_topo_ref(ctx, ref);
  if (!resolved || resolved->kind != doc::ElemKind::Edge)
    return fail("hrana cesty nenalezena");
  SampledPath path;
  if (const ExactSolid* solid = geom_as_exact_checked(*input->geom)) {
    // Gives 257 points, both ends of the edge included.
    constexpr int kSamples = 256;
    // The resolved index counts from 0, the edge ids of the shape from 1.
    const auto edge_id = static_cast<std::int32_t>(resolved->index + 1);
    for (int i = 0; i <= kSamples; ++i) {
      const auto at = occt::shape_edge_tangent(solid->shape_unchecked(), edge_id, i / double(kSamples));
      if (!at)
        return fail("hrana cesty neexistuje");
      path.points.push_back(at->point);
      path.tangents.push_back(at->direction);
    }
  } else {
    // A body without an exact solid supplies its display polyline. At least two points are
    // required because path_point_at_distance works on a segment.
    auto points = display_edge_points(body_edge_lines(*input->body), resolved->index);
    if (!points || points->size() < 2)
      return fail("hrana cesty nemá body");
    path.points = std::move(*points);
    const std::size_t last = path.points.size() - 1;
    // Each tangent runs from the previous point to the next, and at the two ends along the one
    // segment there. For points (0,0), (1,0), (1,1) the middle one is (1,1) before scaling.
    for (std::size_t j = 0; j <= last; ++j)
      path.tangents.push_back(sub(path.points[std::min(j + 1, last)], path.points[j == 0 ? 0 : j - 1]));
  }
  // along_path_turn reads sine and cosine straight from the tangents, so they must have unit
  // length; a vanishing tangent becomes the world x axis.
  for (Vec3d& t : path.tangents)
    t = unit_or_none(t).value_or(Vec3d{1, 0, 0});
  path.lengths.push_back(0.0);
  for (std::size_t j = 1; j < path.points.size(); ++j)
    path.lengths.push_back(path.lengths.back() + norm(sub(path.points[j], path.points[j - 1])));
  return path;
}

// The turn that carries the start tangent onto the instance's tangent, about the instance point.
std::expected<std::optional<Matrix12>, std::string> along_path_turn(const Vec3d& at, const Vec3d& t0,
                                                                    const Vec3d& tj) {
  // For unit tangents the length of c is the sine of the angle and d its cosine, and c itself is
  // the axis. From x to y, c is z and d is 0, so the turn is 90 degrees about z.
  const Vec3d c = cross(t0, tj);
  const double d = std::clamp(dot(t0, tj), -1.0, 1.0);
  if (norm(c) >= 1e-9)
    return rotation(at, c, std::atan2(norm(c), d) * kDegreesPerRadian);
  // The tangents are parallel here. The same direction needs no turn, reported as an empty
  // optional inside a successful result.
  if (d > 0)
    return std::nullopt;
  // Opposite tangents leave no axis in c, so one perpendicular to t0 is built from a world axis
  // that is not nearly parallel to it. For t0 along x this takes y, and the half turn goes about
  // z.
  const Vec3d r = std::abs(t0[0]) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
  return rotation(at, cross(t0, r), 180.0);
}

std::expected<std::vector<Matrix12>, std::string> along_path(const EvalContext& ctx,
                                                             const doc::PatternPath& p) {
  auto path = sample_path(ctx, p.path);
  if (!path)
    return fail(std::move(path.error()));
  auto count = pattern_instance_count(ctx, p.count);
  if (!count)
    return fail(std::move(count.error()));
  auto distance = doc::eval_expr_length(ctx, p.distance.text);
  if (!distance)
    return fail(std::move(distance.error()));
  double gap = gap_of(*distance, *count, p.distribution);
  // A flipped pattern walks back towards the beginning of the path, so a start of 0 leaves no room
  // for its further instances.
  if (p.flip)
    gap = -gap;
  auto start = doc::eval_expr_number(ctx, p.start.text);
  if (!start)
    return fail(std::move(start.error()));
  const double total = path->lengths.back();
  // The start is a share of the path, held to 0 … 1: 0.25 on a path of length 200 begins at 50.
  const double s = std::clamp(*start, 0.0, 1.0) * total;
  // Placements are measured from this point, so the source itself need not lie on the path.
  const PathPoint base = path_point_at_distance(path->points, path->tangents, path->lengths, s);
  std::vector<Matrix12> out;
  for (std::size_t j = 0; j < *count; ++j) {
    const double u = s + static_cast<double>(j) * gap;
    // The tolerance keeps an instance that rounding puts just past an end. Since u moves one way
    // from a start on the path, all instances after the first skipped one are skipped too, and
    // positions in out still match j.
    if (u < -1e-6 || u > total + 1e-6) {
      doc::eval_ctx_add_warning(ctx, fmt::format("instance {} je za koncem cesty, vynechaná", j + 1));
      continue;
    }
    const PathPoint at = path_point_at_distance(path->points, path->tangents, path->lengths, u);
    Matrix12 m = features::translation_matrix(sub(at.point, base.point));
    if (p.along_path) {
      auto turn = along_path_turn(at.point, base.tangent, at.tangent);
      if (!turn)
        return fail(std::move(turn.error()));
      // The turn's axis passes through the instance point, where the shift has brought the base
      // point, so the two matrices cannot change places.
      if (*turn)
        m = features::compose_matrices(m, **turn);
    }
    out.push_back(m);
  }
  return out;
}

std::expected<std::vector<Matrix12>, std::string> instance_matrices(const EvalContext& ctx,
                                                                    const doc::PatternKind& kind) {
  return std::visit(
      [&](const auto& k) -> std::expected<std::vector<Matrix12>, std::string> {
        using K = std::decay_t<decltype(k)>;
        // The last branch takes whatever is neither circular nor rectangular, so a new pattern
        // kind needs its own branch before it.
        if constexpr (std::is_same_v<K, doc::PatternCircular>)
          return circular(ctx, k);
        else if constexpr (std::is_same_v<K, doc::PatternRectangular>)
          return rectangular(ctx, k);
        else
          return along_path(ctx, k);
      },
      static_cast<const doc::PatternKind::variant&>(kind));
}

} // namespace

std::expected<std::size_t, std::string> pattern_instance_count(const doc::EvalContext& ctx,
                                                               const doc::ExprText& count) {
  auto v = doc::eval_expr_number(ctx, count.text);
  if (!v)
    return fail(std::move(v.error()));
  const double n = std::round(*v);
  // The negated range also refuses NaN, and it must precede the cast, which is undefined for
  // values that do not fit. An input of 2.5 passes as 3, while 0.4 rounds to 0 and fails.
  if (!(n >= 1 && n <= 10000))
    return fail("počet instanci musí být 1 až 10000");
  return static_cast<std::size_t>(n);
}

// The count covers one side with the source: 3 with step 10 gives 0, 10, 20, -10, -20, so 2 ·
// count − 1 values.
std::vector<double> symmetric_offsets(std::size_t count, double step) {
  std::vector<double> out = pattern_instance_offsets(step, 0, count);
  eval_pattern_step_part2(out, step, 1, count);
  return out;
}

PathPoint path_point_at_distance(std::span<const Vec3d> points, std::span<const Vec3d> tangents,
                                 std::span<const double> lengths, double distance) {
  // Needs at least two samples, because b starts at 1 and lengths[b] is read without a check.
  const std::size_t last = lengths.size() - 1;
  std::size_t b = 1;
  while (b < last && distance > lengths[b])
    ++b;
  const double delta = lengths[b] - lengths[b - 1];
  // For lengths 0, 10, 30 and distance 15, b is 2 and t is 5 / 20 = 0.25. A segment of no length
  // gives t = 0, and the clamp holds distances beyond the ends.
  const double t = delta <= 1e-12 ? 0.0 : std::clamp((distance - lengths[b - 1]) / delta, 0.0, 1.0);
  PathPoint out;
  // Despite its name, pattern_path_tangent is given the points here and yields the position.
  out.point = pattern_path_tangent(points, b, t);
  const Vec3d tangent = pattern_path_tangent_b(tangents, b, t);
  // Blending two opposite tangents can cancel out; the sampled tangent at b is then used as it is.
  out.tangent = unit_or_none(tangent).value_or(tangents[b]);
  return out;
}

StepOutcome eval_pattern_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& p = std::get<doc::Pattern>(kind);
  auto matrices = instance_matrices(ctx, p.kind);
  if (!matrices)
    return std::unexpected(std::move(matrices.error()));
  if (auto total = checked_total(matrices->size()); !total)
    return std::unexpected(std::move(total.error()));
  std::vector<InstancePlacement> placements;
  placements.reserve(matrices->size());
  for (const Matrix12& m : *matrices)
    placements.push_back(TransformPlacement{m});
  // One flag per placement, at the same index, where 1 marks a suppressed instance.
  std::vector<std::uint8_t> flags(placements.size(), 0);
  // Indices beyond the present number of instances are passed over silently, so a list made for a
  // larger count still works.
  for (const std::uint32_t k : p.suppressed) {
    if (k == 0)
      doc::eval_ctx_add_warning(ctx, "original (instance 0) nejde potlačit");
    else if (k < flags.size())
      flags[k] = 1;
  }
  return pattern_engine(env.tolerance, ctx, p.objects, placements, flags, p.join, p.targets, false);
}

} // namespace kovra::eval
