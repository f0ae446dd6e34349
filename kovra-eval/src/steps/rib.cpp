// The "rib" and "web" steps and their shared finish.

#include "kovra-eval/src/steps/rib.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using sketch::CSeg;
using sketch::CSegArc;
using sketch::CSegCircle;
using sketch::CSegLine;
using sketch::CSegSpline;
using sketch::Vec2;
using V3 = occt::Vec3;
using Plane = std::array<double, 9>;

using kovra::core::kTwoPi;

using kovra::core::fail;

double norm(Vec2 a) {
  return std::hypot(a.x, a.y);
}

// A plane is nine numbers: the origin at 0 to 2, the normal at 3 to 5 and the x direction at 6 to
// 8. The y direction is not stored; it is normal cross x.
V3 world_point(const Plane& plane, Vec2 p) {
  return core::plane_to_world(plane, p.x, p.y);
}
V3 plane_normal(const Plane& plane) {
  return {plane[3], plane[4], plane[5]};
}
// A direction of the plane in model space.
V3 world_direction(const Plane& plane, Vec2 d) {
  // The origin is left out on purpose: this converts directions, and adding it would turn them
  // into points.
  const V3 x{plane[6], plane[7], plane[8]};
  const V3 y = core::cross(plane_normal(plane), x);
  return core::add(core::scaled(x, d.x), core::scaled(y, d.y));
}

// The end angle of an arc moved by whole turns so that it runs from the start angle the arc's
// way, with 1e-12 slack.
double arc_end_angle(double start, double end, bool ccw) {
  // For a counter-clockwise arc from 3.0 to -3.0 the end becomes 3.283, a short sweep of 0.283
  // across the wrap of atan2. Equal angles come out as a full turn, not as an empty arc.
  if (ccw) {
    while (start + 1e-12 >= end)
      end += kTwoPi;
  } else {
    while (start - 1e-12 <= end)
      end -= kTwoPi;
  }
  return end;
}
double angle_of(Vec2 v) {
  return std::atan2(v.y, v.x);
}
Vec2 at_angle(Vec2 c, double r, double angle) {
  return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// A point on the curve itself, not the middle of its chord. For a circle it is the point at angle
// 0, and for a spline the middle entry of its point list, which need not be halfway by length.
Vec2 curve_segment_midpoint(const CSeg& seg) {
  if (const auto* l = std::get_if<CSegLine>(&seg))
    return 0.5 * (l->a + l->b);
  if (const auto* a = std::get_if<CSegArc>(&seg)) {
    const double start = angle_of(a->a - a->c);
    const double end = arc_end_angle(start, angle_of(a->b - a->c), a->ccw);
    // Averaging needs the unwrapped end: 3.0 and 3.283 give 3.14, while 3.0 and -3.0 would give 0,
    // on the far side of the circle.
    return at_angle(a->c, norm(a->a - a->c), (start + end) / 2);
  }
  if (const auto* c = std::get_if<CSegCircle>(&seg))
    return {c->c.x + c->r, c->c.y};
  const auto& pts = std::get<CSegSpline>(seg).pts;
  return pts.empty() ? Vec2{} : pts[pts.size() / 2];
}

// The direction of travel at the start (or the end) of a segment, unnormalised; none for a circle.
std::optional<Vec2> segment_end_tangent(const CSeg& seg, bool at_end) {
  if (const auto* l = std::get_if<CSegLine>(&seg))
    return l->b - l->a;
  if (const auto* a = std::get_if<CSegArc>(&seg)) {
    // The tangent is the radius turned by a quarter: at (1, 0) from the centre a counter-clockwise
    // arc travels along (0, 1), a clockwise one along (0, -1).
    const Vec2 r = (at_end ? a->b : a->a) - a->c;
    return a->ccw ? Vec2{-r.y, r.x} : Vec2{r.y, -r.x};
  }
  if (const auto* s = std::get_if<CSegSpline>(&seg)) {
    const auto& p = s->pts;
    // Too few points give a zero vector, which the length check in eval_rib_step turns into an
    // error; an empty optional is kept for the circle.
    if (p.size() < 2)
      return Vec2{};
    return at_end ? p[p.size() - 1] - p[p.size() - 2] : p[1] - p[0];
  }
  return std::nullopt;
}

// Centre and ends move together, so an arc keeps its radius and sweep.
CSeg translated(const CSeg& seg, Vec2 by) {
  CSeg out = seg;
  if (auto* l = std::get_if<CSegLine>(&out)) {
    l->a = l->a + by, l->b = l->b + by;
  } else if (auto* a = std::get_if<CSegArc>(&out)) {
    a->a = a->a + by, a->b = a->b + by, a->c = a->c + by;
  } else if (auto* c = std::get_if<CSegCircle>(&out)) {
    c->c = c->c + by;
  } else {
    for (Vec2& p : std::get<CSegSpline>(out).pts)
      p = p + by;
  }
  return out;
}

// The span must not look into the vector being extended, as the insert may reallocate it.
void rib_extend_segments(std::vector<CSeg>& into, std::span<const CSeg> segs) {
  into.insert(into.end(), segs.begin(), segs.end());
}

// How far any search towards the body may go from p.
double solid_reach(occt::ShapeRef solid, const V3& p) {
  // The box holds the three minima and then the three maxima; fewer than six numbers means there
  // is no box, and a fixed reach is used.
  const std::vector<double> box = occt::shape_bounding_box(solid);
  if (box.size() < 6)
    return 1000;
  const V3 centre{(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
  // The distance to the box centre plus the box diagonal goes past the far side of the body from
  // any p, and the extra 1 keeps the reach above zero.
  return core::length(core::sub(centre, p)) + solid_box_diagonal(solid) + 1;
}
std::optional<V3> box_centre(occt::ShapeRef solid) {
  const std::vector<double> box = occt::shape_bounding_box(solid);
  if (box.size() < 6)
    return std::nullopt;
  return V3{(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
}

// The distance along d from M at which the target is first met, in 400 steps up to R.
std::expected<std::optional<double>, std::string> probe_towards(occt::ShapeRef target, const V3& m,
                                                                const V3& d, double reach) {
  // Starts one step away, so m itself is not tested. The answer is a multiple of the step: with a
  // reach of 200 the step is 0.5, and a body first met at 3.2 is reported at 3.5.
  for (int i = 1; i <= 400; ++i) {
    const double t = i * reach / 400;
    const V3 p = core::add(m, core::scaled(d, t));
    const auto place = occt::shape_classify_point(target, p);
    if (!place)
      return fail(step_error_from_text(std::move(place.error())));
    // A point on the surface counts as met, as well as one inside.
    if (*place != occt::PointPlace::Outside)
      return std::optional<double>(t);
  }
  // Meeting nothing is a success with an empty value, so callers can tell it from a failed
  // classification.
  return std::optional<double>();
}

// The target's exact solid, or the step's error.
std::expected<const ExactSolid*, std::string> target_solid(const doc::EvalContext& ctx, doc::BodyId id,
                                                           std::string_view mesh_text) {
  auto input = eval_ctx_body_geom(ctx, id);
  if (!input)
    return fail(std::move(input.error()));
  const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
  if (!solid)
    return fail(std::string(mesh_text));
  return solid;
}

std::expected<double, std::string> positive_length(const doc::EvalContext& ctx, const doc::ExprText& text,
                                                   const char* not_positive) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return fail(std::move(v.error()));
  // Written as a negation so that a value that is not a number is refused too.
  if (!(*v > 0))
    return fail(not_positive);
  return *v;
}

// The segments must follow one another head to tail and end where they began, since they form the
// profile's only loop. The result is a free-standing solid.
std::expected<occt::ShapeHandle, std::string> extrude_loop(const Plane& plane, std::vector<CSeg> loop,
                                                           const features::ExtrudeSpan& span) {
  sketch::CProfile profile;
  profile.plane = plane;
  profile.loops.push_back(std::move(loop));
  auto solid =
      features::feature_extrude(feature_profile(profile), span, 0, features::kOpNewBody, std::nullopt);
  if (!solid)
    return fail(shape_error_to_text(std::move(solid.error())));
  return std::move(solid->shape);
}

} // namespace

// Two hundredths of the depth, but at most 0.05: depth 1 gives 0.02, and from depth 2.5 upwards
// the cap holds. The probe so stays inside even a very shallow wall.
double rib_probe_inset(double depth) noexcept {
  return std::min(0.02 * depth, 0.05);
}

// Trims an oversized tool to the part that belongs to the rib: it is clipped to the body's box,
// the body's material is cut away, and of the remaining pieces only those holding a probe are kept
// and fused to the body. The probes must lie just inside the wall beside the sketched curve, for
// they alone decide which pieces survive.
StepOutcome rib_finish(double tolerance, const doc::EvalContext& ctx, doc::BodyId target,
                       occt::ShapeHandle tool, std::span<const V3> probes, std::string_view label) {
  auto solid = target_solid(ctx, target, "cílové těleso je STL, žebro potřebuje přesné těleso");
  if (!solid)
    return fail(std::move(solid.error()));
  const occt::ShapeRef body = (*solid)->shape_unchecked();
  // Beyond the body's box the tool can touch nothing: cutting it back first keeps the booleans small.
  if (const auto box = occt::shape_bounding_box_tight(body); box.size() == 6) {
    auto block = occt::shape_make_box(box[3] - box[0], box[4] - box[1], box[5] - box[2]);
    if (!block)
      return fail(step_error_from_text(std::move(block.error())));
    // The axes stay as they are and the last three numbers carry the block to the box's minimum
    // corner.
    const double move[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, box[0], box[1], box[2]};
    auto placed = occt::shape_move_by_matrix(*block, move);
    if (!placed)
      return fail(step_error_from_text(std::move(placed.error())));
    auto clipped = occt::shape_boolean(tool, *placed, occt::kBooleanCommon, false);
    if (!clipped)
      return fail(step_error_from_text(std::move(clipped.error())));
    tool = std::move(*clipped);
  }
  const std::string_view not_beside = "{} neleží vedle tělesa (křivka je uvnitř materiálu nebo mimo těleso)";
  // A tool wholly outside the box, or wholly inside the body, leaves nothing: no part to keep.
  if (occt::shape_solid_count(tool) == 0)
    return fail(fmt::format(fmt::runtime(not_beside), label));
  // What is left is the tool outside the material. Where the wall runs through the body it falls
  // into pieces, for example one in front of a partition and one behind it.
  auto parts = occt::shape_boolean(tool, body, occt::kBooleanCut, true);
  if (!parts)
    return fail(step_error_from_text(std::move(parts.error())));
  occt::ShapeHandle kept;
  const std::int32_t count = occt::shape_solid_count(*parts);
  // Solids are numbered from 1.
  for (std::int32_t n = 1; n <= count; ++n) {
    auto part = occt::shape_solid_at(*parts, n);
    if (!part)
      return fail(step_error_from_text(std::move(part.error())));
    bool touches = false;
    // One probe is enough to keep a piece, and a probe on its surface counts.
    for (const V3& p : probes) {
      const auto place = occt::shape_classify_point(*part, p);
      if (!place)
        return fail(step_error_from_text(std::move(place.error())));
      if (*place != occt::PointPlace::Outside) {
        touches = true;
        break;
      }
    }
    if (!touches)
      continue;
    if (!kept) {
      kept = std::move(*part);
      continue;
    }
    // Several pieces may each hold a probe, as when a body part crosses the curve; they are
    // gathered into one shape before the body is added.
    auto fused = occt::shape_fuse(kept, *part);
    if (!fused)
      return fail(step_error_from_text(std::move(fused.error())));
    kept = std::move(*fused);
  }
  if (!kept)
    return fail(fmt::format(fmt::runtime(not_beside), label));
  auto joined = occt::shape_fuse(body, kept);
  if (!joined)
    return fail(step_error_from_text(std::move(joined.error())));
  // A piece that does not meet the body stays a solid of its own, so the count exposes a rib that
  // falls short.
  if (occt::shape_solid_count(*joined) != 1)
    return fail(fmt::format("{} nedosáhne k tělesu, zvetsi hloubku nebo obrat směr", label));
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(*joined, shape_face_origin_table(*joined), ctx.step.id, {}, nullptr, "end"));
  const doc::BodyId targets[] = {target};
  // The joined shape already contains the target, so this join adds no further material; it serves
  // to put the result under the target's key through the common path.
  return apply_operation_to_targets(tolerance, ctx, doc::Operation::join, targets, std::move(*joined),
                                    std::move(elements));
}

// The open curve is swept sideways in its own plane towards the body, which gives a flat outline,
// and that outline is extruded by the thickness across the plane. The outline is deliberately
// longer than needed at both ends; rib_finish cuts it back to the body.
StepOutcome eval_rib_step(double tolerance, const doc::EvalContext& ctx, const doc::Rib& r) {
  auto chain = sketch_path_chain(ctx, r.sketch.id, r.entities);
  if (!chain)
    return fail(std::move(chain.error()));
  if (chain->closed)
    return fail("žebro potřebuje otevřenou křivku");
  auto thickness = positive_length(ctx, r.thickness, "tloušťka musí být kladná");
  if (!thickness)
    return fail(std::move(thickness.error()));
  const double T = *thickness;
  auto solid = target_solid(ctx, r.target, "cílové těleso je STL, žebro potřebuje přesné těleso");
  if (!solid)
    return fail(std::move(solid.error()));
  const occt::ShapeRef target = (*solid)->shape_unchecked();
  const Plane& plane = chain->plane;
  const std::vector<CSeg>& segs = chain->segments;
  const auto first = path_segment_ends(segs.front());
  const auto last = path_segment_ends(segs.back());
  if (!first || !last)
    return fail("kružnice není otevřená křivka");
  // The free ends of the whole chain: the start of the first segment and the end of the last.
  const Vec2 G = first->first;
  const Vec2 Q = last->second;

  double L = 0;
  const auto* depth = std::get_if<doc::ExprText>(&r.extent);
  if (depth) {
    auto given = positive_length(ctx, *depth, "hloubka musí být kladná");
    if (!given)
      return fail(std::move(given.error()));
    L = *given;
  } else {
    // With no depth given the wall is made long enough to pass the whole body, and the trimming in
    // rib_finish sets its real end.
    L = solid_reach(target, world_point(plane, G));
  }

  const Vec2 chord = Q - G;
  // The chord gives the sideways direction, so an open curve whose ends coincide has none.
  if (norm(chord) < 1e-12)
    return fail("žebro: konce křivky splývají");
  // The unit normal to the left of the chord: a chord of (4, 0) gives (0, 1).
  const Vec2 m = (1 / norm(chord)) * Vec2{-chord.y, chord.x};

  // Taken from the middle segment by count, so of three segments the second is used.
  const Vec2 M = curve_segment_midpoint(segs[segs.size() / 2]);
  const V3 M3 = world_point(plane, M);
  const double R = solid_reach(target, M3);
  // The body is looked for on both sides of the curve, since the sketch does not tell where it
  // lies.
  auto ahead = probe_towards(target, M3, world_direction(plane, m), R);
  if (!ahead)
    return fail(std::move(ahead.error()));
  auto behind = probe_towards(target, M3, world_direction(plane, -1.0 * m), R);
  if (!behind)
    return fail(std::move(behind.error()));
  bool towards_m = true;
  // Met on both sides, the nearer one wins and a tie goes to m; met on one side, that side wins;
  // met on neither, the side of the box centre is taken.
  if (*ahead && *behind)
    towards_m = **ahead <= **behind;
  else if (*ahead || *behind)
    towards_m = ahead->has_value();
  else if (const auto centre = box_centre(target))
    towards_m = core::dot(core::sub(*centre, M3), world_direction(plane, m)) >= 0;
  // Applied after the automatic choice, so it reverses whatever was found; the hit test below then
  // looks at the reversed side.
  if (r.flip)
    towards_m = !towards_m;
  const bool hits = towards_m ? ahead->has_value() : behind->has_value();
  // Without a depth the wall must have something to run into. With a given depth a miss is let
  // through here, and rib_finish judges whether the wall joins the body.
  if (!depth && !hits)
    return fail("žebro nedosáhne k tělesu, obrat směr");
  const Vec2 d = towards_m ? m : -1.0 * m;

  auto t0 = segment_end_tangent(segs.front(), false);
  auto t1 = segment_end_tangent(segs.back(), true);
  if (!t0 || !t1)
    return fail("kružnice není otevřená křivka");
  // Both tangents are divided by their length next, and a zero length would spoil the whole
  // outline.
  if (norm(*t0) < 1e-12 || norm(*t1) < 1e-12)
    return fail("křivka nulové délky");
  *t0 = (1 / norm(*t0)) * *t0;
  *t1 = (1 / norm(*t1)) * *t1;

  // The curve lengthened by the depth at both ends, and the same moved by the depth towards the body.
  std::vector<CSeg> extended{CSeg{CSegLine{G - L * *t0, G}}};
  rib_extend_segments(extended, segs);
  extended.push_back(CSegLine{Q, Q + L * *t1});
  // The far ends of the lengthened curve. With G = (0, 0), Q = (10, 0), L = 2 and d = (0, 1) the
  // outline runs (-2, 0), (12, 0), (12, 2), (-2, 2).
  const Vec2 A = G - L * *t0;
  const Vec2 B = Q + L * *t1;
  const Vec2 shift = L * d;
  std::vector<CSeg> loop = extended;
  loop.push_back(CSegLine{B, B + shift});
  // The moved copy is walked from its last segment to its first, with each segment turned round,
  // so that the outline continues from B + shift back to A + shift without a jump.
  for (auto it = extended.rbegin(); it != extended.rend(); ++it)
    loop.push_back(reverse_path_segment(translated(*it, shift)));
  loop.push_back(CSegLine{A + shift, A});

  features::ExtrudeSpan span;
  double mid = 0; // the offset of the wall's middle along the plane normal
  // The side decides where the thickness lies relative to the sketch plane, and mid must follow
  // it: for T = 4 it is 2, -2 or 0. A wrong mid would put the probes outside the wall.
  switch (r.side) {
  case doc::RibSide::one:
    span = {features::ExtrudeSpan::kOneSide, T, 0};
    mid = T / 2;
    break;
  case doc::RibSide::other:
    span = {features::ExtrudeSpan::kTwoSides, 0, T};
    mid = -T / 2;
    break;
  default:
    span = {features::ExtrudeSpan::kSymmetric, T, 0};
  }
  auto tool = extrude_loop(plane, std::move(loop), span);
  if (!tool)
    return fail(std::move(tool.error()));

  // The curve is itself an edge of the wall, so each probe is pushed a little towards the body and
  // lifted to the middle of the thickness.
  const double e = rib_probe_inset(L);
  const V3 lift = core::scaled(plane_normal(plane), mid);
  std::vector<V3> probes;
  // One probe for each segment, because the body may split the wall along the curve and every
  // split piece next to the curve is wanted.
  for (const CSeg& seg : segs)
    probes.push_back(core::add(world_point(plane, curve_segment_midpoint(seg) + e * d), lift));
  return rib_finish(tolerance, ctx, r.target, std::move(*tool), probes, "žebro");
}

// Unlike a rib, the walls stand up from the sketch plane: each line or arc is widened to a band of
// the thickness within the plane, and the band is extruded along the normal towards the body. The
// walls are fused first and then finished together by rib_finish.
StepOutcome eval_web_step(double tolerance, const doc::EvalContext& ctx, const doc::Rib& r) {
  const doc::COut* sketch_out = doc::eval_ctx_step_output(ctx, r.sketch.id);
  // A step with no output and an output that is no sketch end in the same error.
  const CSketch* sk = sketch_out ? step_output_sketch(*sketch_out) : nullptr;
  if (!sk)
    return fail("náčrt není spočítaný");
  // Pointers into the sketch's own segments. An empty entity list selects every curve, and listed
  // ids that match no segment are passed over.
  std::vector<const CSeg*> curves;
  for (const SketchSeg& s : sk->segs)
    if (r.entities.empty() || std::ranges::find(r.entities, s.id) != r.entities.end())
      curves.push_back(&s.seg);
  if (curves.empty())
    return fail("síť žeber nemá žádnou křivku");
  auto thickness = positive_length(ctx, r.thickness, "tloušťka musí být kladná");
  if (!thickness)
    return fail(std::move(thickness.error()));
  const double T = *thickness;
  auto solid = target_solid(ctx, r.target, "cílové těleso je STL, síť žeber potřebuje přesné těleso");
  if (!solid)
    return fail(std::move(solid.error()));
  const occt::ShapeRef target = (*solid)->shape_unchecked();
  const Plane& plane = sk->plane;
  const V3 origin{plane[0], plane[1], plane[2]};
  const V3 normal = plane_normal(plane);

  double H = 0;
  if (const auto* depth = std::get_if<doc::ExprText>(&r.extent)) {
    auto given = positive_length(ctx, *depth, "hloubka musí být kladná");
    if (!given)
      return fail(std::move(given.error()));
    H = *given;
  } else {
    // Measured from the plane's origin, since one depth serves all the curves.
    H = solid_reach(target, origin);
  }
  // The sign of the normal that leads to the body's box centre, with zero counted as positive; if
  // there is no box the model origin stands in for the centre.
  double sigma = core::dot(core::sub(box_centre(target).value_or(V3{0, 0, 0}), origin), normal) >= 0 ? 1 : -1;
  if (r.flip)
    sigma = -sigma;
  // The band's two edges as distances along the curve's left normal: for T = 2 they are -1 and 1
  // when centred, 0 and 2 on one side, -2 and 0 on the other.
  double o1 = -T / 2, o2 = T / 2;
  if (r.side == doc::RibSide::one)
    o1 = 0, o2 = T;
  else if (r.side == doc::RibSide::other)
    o1 = -T, o2 = 0;
  // Lengthening by at least the box diagonal carries a line's ends past the body's walls; the
  // surplus is trimmed in rib_finish. Arcs do not use it.
  const double x = r.extend ? std::max(H, solid_box_diagonal(target)) : 0;
  const double e = rib_probe_inset(H);
  // The depth goes into the second length when the wall must grow against the normal.
  const features::ExtrudeSpan span = sigma > 0
                                         ? features::ExtrudeSpan{features::ExtrudeSpan::kOneSide, H, 0}
                                         : features::ExtrudeSpan{features::ExtrudeSpan::kTwoSides, 0, H};

  std::vector<occt::ShapeHandle> walls;
  std::vector<V3> probes;
  for (const CSeg* curve : curves) {
    // No check before the first wall, as no solid has been built yet.
    if (!walls.empty())
      if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
        return fail(std::move(cancelled.error()));
    std::vector<CSeg> loop;
    Vec2 mid;
    if (const auto* l = std::get_if<CSegLine>(curve)) {
      const Vec2 along = l->b - l->a;
      if (norm(along) < 1e-12)
        return fail("křivka nulové délky");
      const Vec2 u = (1 / norm(along)) * along;
      const Vec2 n{-u.y, u.x};
      const Vec2 a = l->a - x * u;
      const Vec2 b = l->b + x * u;
      // The corners in order round the band: a line from (0, 0) to (10, 0) with offsets -1 and 1
      // and no lengthening gives (0, -1), (10, -1), (10, 1), (0, 1).
      const Vec2 p[] = {a + o1 * n, b + o1 * n, b + o2 * n, a + o2 * n};
      for (int k = 0; k < 4; ++k)
        loop.push_back(CSegLine{p[k], p[(k + 1) % 4]});
      // Taken from the line as drawn, so the probe stays beside the sketch even when the band is
      // lengthened.
      mid = 0.5 * (l->a + l->b) + ((o1 + o2) / 2) * n;
    } else if (const auto* arc = std::get_if<CSegArc>(curve)) {
      if (r.extend)
        doc::eval_ctx_add_warning_str(ctx, "prodloužení konce oblouku site žeber zatím není");
      const double radius = norm(arc->a - arc->c);
      const double v = arc->ccw ? -1 : 1; // the left normal points to the centre on a counter-clockwise arc
      // With radius 10 and offsets 0 and 2 a counter-clockwise arc gives radii 8 and 10, a
      // clockwise one 10 and 12. The minimum and maximum are needed because v can swap the two.
      const double inner = std::min(radius + v * o1, radius + v * o2);
      const double outer = std::max(radius + v * o1, radius + v * o2);
      // At or below zero the inner edge would collapse or turn over.
      if (inner <= 1e-6)
        return fail("tloušťka site žeber je větší než poloměr oblouku");
      const double start = angle_of(arc->a - arc->c);
      const double end = arc_end_angle(start, angle_of(arc->b - arc->c), arc->ccw);
      const Vec2 c = arc->c;
      // The outline goes along the outer arc, across the end, back on the inner arc in the
      // opposite sense, and across the start.
      loop.push_back(CSegArc{at_angle(c, outer, start), at_angle(c, outer, end), c, arc->ccw});
      loop.push_back(CSegLine{at_angle(c, outer, end), at_angle(c, inner, end)});
      loop.push_back(CSegArc{at_angle(c, inner, end), at_angle(c, inner, start), c, !arc->ccw});
      loop.push_back(CSegLine{at_angle(c, inner, start), at_angle(c, outer, start)});
      mid = at_angle(c, (inner + outer) / 2, (start + end) / 2);
    } else {
      return fail("síť žeber podporuje jen úsečky a oblouky");
    }
    auto wall = extrude_loop(plane, std::move(loop), span);
    if (!wall)
      return fail(std::move(wall.error()));
    walls.push_back(std::move(*wall));
    // Moved off the sketch plane in the direction of growth, so that the probe lies within the
    // wall and not on its base.
    probes.push_back(core::add(world_point(plane, mid), core::scaled(normal, e * sigma)));
  }
  occt::ShapeHandle tool = std::move(walls.front());
  if (walls.size() > 1) {
    // Starts at the second wall, because the first has been moved into the tool. The references
    // borrow from walls, which must stay alive through the fuse.
    std::vector<occt::ShapeRef> others(walls.begin() + 1, walls.end());
    auto united = features::feature_combine(tool, others, occt::kBooleanFuse);
    if (!united)
      return fail(shape_error_to_text(std::move(united.error())));
    tool = std::move(united->shape);
  }
  return rib_finish(tolerance, ctx, r.target, std::move(tool), probes, "síť žeber");
}

StepOutcome eval_rib_kind(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_rib_step(env.tolerance, ctx, std::get<doc::Rib>(kind));
}
StepOutcome eval_web_kind(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  // The web payload is accepted where a rib record is expected, so both steps read the same
  // parameters.
  return eval_web_step(env.tolerance, ctx, std::get<doc::Web>(kind));
}

} // namespace kovra::eval
