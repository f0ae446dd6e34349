// Paths from sketch curves and from edges of exact solids, and the checks the path steps share.

#include "kovra-eval/src/lib/paths.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-occt/src/shaping/path.hpp"

namespace kovra::eval {
namespace {

using sketch::CSeg;
using sketch::CSegArc;
using sketch::CSegCircle;
using sketch::CSegLine;
using sketch::CSegSpline;
using sketch::Vec2;

using kovra::core::fail;

// Two sketch points are one within 1e-6 in each coordinate.
bool same(Vec2 a, Vec2 b) {
  // Closeness does not carry over: with x at 0, 0.0000008 and 0.0000016, neighbours match but the
  // first and last do not.
  return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6;
}

occt::Vec3 world(const std::array<double, 9>& plane, Vec2 p) {
  return core::plane_to_world(plane, p.x, p.y);
}

} // namespace

// Segments -------------------------------------------------------------------------------------

std::optional<std::pair<Vec2, Vec2>> path_segment_ends(const CSeg& seg) {
  // A circle, or a spline with fewer than two points, has no pair of ends to join and gives none.
  if (const auto* l = std::get_if<CSegLine>(&seg))
    return std::pair{l->a, l->b};
  if (const auto* a = std::get_if<CSegArc>(&seg))
    return std::pair{a->a, a->b};
  if (const auto* s = std::get_if<CSegSpline>(&seg); s && s->pts.size() >= 2)
    return std::pair{s->pts.front(), s->pts.back()};
  return std::nullopt;
}

// Works on a copy, so the caller's segment stays as it was. A circle comes back unchanged.
CSeg reverse_path_segment(const CSeg& seg) {
  CSeg out = seg;
  if (auto* l = std::get_if<CSegLine>(&out)) {
    std::swap(l->a, l->b);
  } else if (auto* a = std::get_if<CSegArc>(&out)) {
    std::swap(a->a, a->b);
    // Swapping the ends alone would trace the rest of the circle instead. A counter-clockwise
    // quarter from (1,0) to (0,1) about the origin becomes a clockwise one from (0,1) to (1,0),
    // over the same points.
    a->ccw = !a->ccw;
  } else if (auto* s = std::get_if<CSegSpline>(&out)) {
    std::ranges::reverse(s->pts);
  }
  return out;
}

// Appends to the wire, so a caller building a path must pass its segments in order and already
// turned the right way.
void path_segment_to_curve(occt::WireData& wire, const std::array<double, 9>& plane, const CSeg& seg) {
  const occt::Vec3 normal{plane[3], plane[4], plane[5]};
  if (const auto* l = std::get_if<CSegLine>(&seg)) {
    occt::wire_push_line(wire, world(plane, l->a), world(plane, l->b));
  } else if (const auto* a = std::get_if<CSegArc>(&seg)) {
    // A clockwise arc runs counter-clockwise about the flipped normal.
    occt::wire_push_arc(wire, world(plane, a->c), a->ccw ? normal : core::scaled(normal, -1),
                        world(plane, a->a), world(plane, a->b));
  } else if (const auto* c = std::get_if<CSegCircle>(&seg)) {
    // The circle begins and ends at its point of largest x in the sketch: centre (2,3) with radius
    // 1 gives (3,3). The same point is passed as both ends, which closes the arc on itself.
    const occt::Vec3 s = world(plane, Vec2{c->c.x + c->r, c->c.y});
    occt::wire_push_arc(wire, world(plane, c->c), normal, s, s);
  } else if (const auto* sp = std::get_if<CSegSpline>(&seg)) {
    // Two points fix only a straight piece, so no curve fitting is needed.
    if (sp->pts.size() == 2) {
      occt::wire_push_line(wire, world(plane, sp->pts[0]), world(plane, sp->pts[1]));
      return;
    }
    std::vector<core::Point2d> through;
    through.reserve(sp->pts.size());
    for (const Vec2& p : sp->pts)
      through.push_back({p.x, p.y});
    const auto poles = core::spline_to_beziers(through);
    const auto at = [&](std::size_t i) { return core::plane_to_world(plane, poles[i][0], poles[i][1]); };
    // Neighbouring pieces share a pole: seven poles give one piece from 0 to 3 and one from 3 to
    // 6. Adding to i, rather than subtracting from the unsigned size, keeps the test right when
    // there are fewer than three poles.
    for (std::size_t i = 0; i + 3 < poles.size(); i += 3)
      occt::wire_push_bezier(wire, at(i), at(i + 1), at(i + 2), at(i + 3));
  }
}

occt::LoopData path_segments_to_wire(const sketch::CProfile& profile) {
  occt::LoopData loops;
  for (const auto& loop : profile.loops) {
    // Each loop gets a wire of its own, so curves of an outline and of another loop do not run
    // together.
    occt::WireData wire;
    for (const CSeg& seg : loop)
      path_segment_to_curve(wire, profile.plane, seg);
    occt::profile_data_append_loop(loops, wire);
  }
  return loops;
}

// Sketch chains ----------------------------------------------------------------------------------

std::expected<SketchChain, std::string> sketch_path_chain(const EvalContext& ctx, doc::StepId sketch_step,
                                                          std::span<const doc::SketchEntityId> entities) {
  const doc::COut* out = doc::eval_ctx_step_output(ctx, sketch_step);
  // A step without output and a step whose output is no sketch end in the same error below.
  const CSketch* sketch = out ? step_output_sketch(*out) : nullptr;
  if (!sketch)
    return fail("náčrt není spočítaný");

  std::vector<CSeg> pool;
  // The pool follows the sketch's order and not that of the given ids, and an id listed twice adds
  // nothing twice. An empty list means the whole sketch.
  for (const SketchSeg& s : sketch->segs)
    if (entities.empty() || std::ranges::find(entities, s.id) != entities.end())
      pool.push_back(s.seg);
  // A curve deleted from the sketch only causes a warning; the path goes on with the rest and
  // fails only when nothing is left.
  for (const doc::SketchEntityId id : entities)
    if (std::ranges::none_of(sketch->segs, [&](const SketchSeg& s) { return s.id == id; }))
      doc::eval_ctx_add_warning(ctx, fmt::format("křivka náčrtu {} už neexistuje", id));
  if (pool.empty())
    return fail("cesta nemá žádnou křivku");

  SketchChain chain;
  chain.plane = sketch->plane;
  if (const auto circle =
          std::ranges::find_if(pool, [](const CSeg& s) { return std::holds_alternative<CSegCircle>(s); });
      circle != pool.end()) {
    // A circle has no free end to chain to, so it is dealt with before the ends are collected and
    // allowed only by itself.
    if (pool.size() != 1)
      return fail("kružnice může být jen samostatná uzavřená cesta");
    chain.segments = {*circle};
    chain.closed = true;
    return chain;
  }

  // Runs parallel to pool: ends[i] belongs to pool[i], so every erase below must be done on both.
  std::vector<std::pair<Vec2, Vec2>> ends;
  for (const CSeg& s : pool) {
    const auto e = path_segment_ends(s);
    // Circles have already returned, so only a spline with fewer than two points gets here.
    if (!e)
      return fail("prázdná křivka");
    ends.push_back(*e);
  }
  // The curve's own end is counted as well, so 1 means a free end. For lines (0,0)-(1,0) and
  // (1,0)-(1,1), the point (0,0) counts 1 and (1,0) counts 2.
  const auto count = [&](Vec2 p) {
    std::size_t n = 0;
    for (const auto& [a, b] : ends)
      n += static_cast<std::size_t>(same(a, p)) + static_cast<std::size_t>(same(b, p));
    return n;
  };
  // Begin at a free end when there is one; a closed loop begins with its first curve.
  std::size_t first = 0;
  bool reversed = false;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const bool start_free = count(ends[i].first) == 1;
    if (start_free || count(ends[i].second) == 1) {
      first = i;
      // Turned round only when the second end alone is free, so that the chain starts at the free
      // end and runs inwards.
      reversed = !start_free;
      break;
    }
  }
  chain.segments.push_back(reversed ? reverse_path_segment(pool[first]) : pool[first]);
  Vec2 start = reversed ? ends[first].second : ends[first].first;
  Vec2 end = reversed ? ends[first].first : ends[first].second;
  pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(first));
  ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(first));

  // The chain grows only at its end, never at its start, which is why an open path has to begin at
  // a free end. Each pass uses up one curve, so the loop ends.
  while (!pool.empty()) {
    std::size_t k = 0;
    // Takes the first curve in pool order that touches the end; where three curves meet, that
    // order decides which one is followed.
    while (k < pool.size() && !same(ends[k].first, end) && !same(ends[k].second, end))
      ++k;
    // Curves remain but none touches the end, so they belong to a separate piece or to a branch.
    if (k == pool.size())
      return fail("křivky cesty netvoří jeden souvislý řetěz");
    // When both ends of the curve match, it is taken in its stored direction.
    if (same(ends[k].first, end)) {
      chain.segments.push_back(pool[k]);
      end = ends[k].second;
    } else {
      chain.segments.push_back(reverse_path_segment(pool[k]));
      end = ends[k].first;
    }
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // Also true for a single arc or spline whose two ends coincide.
  chain.closed = same(end, start);
  return chain;
}

// Path references ------------------------------------------------------------------------------------

std::expected<occt::WireData, std::string> resolve_path_ref(const EvalContext& ctx, const doc::PathRef& ref) {
  if (const auto* s = std::get_if<doc::PathSketch>(&ref)) {
    auto chain = sketch_path_chain(ctx, s->sketch.id, s->entities);
    if (!chain)
      return fail(std::move(chain.error()));
    occt::WireData wire;
    for (const CSeg& seg : chain->segments)
      path_segment_to_curve(wire, chain->plane, seg);
    return wire;
  }
  const auto& edges = std::get<std::vector<doc::TopoRef>>(ref);
  if (edges.empty())
    return fail("cesta nemá žádnou hranu");
  // The first edge decides the body for the whole path; the loop below refuses an edge of any
  // other.
  auto input = eval_ctx_body_geom(ctx, edges.front().body);
  if (!input)
    return fail(std::move(input.error()));
  // A mesh gives null and an error, while a solid owned by another thread stops the program.
  const ExactSolid* solid = geom_as_exact_checked(*input->geom);
  if (!solid)
    return fail("hrany STL nejdou použít jako cesta");
  std::vector<std::int32_t> ids;
  ids.reserve(edges.size());
  for (const doc::TopoRef& edge : edges) {
    if (edge.body != edges.front().body)
      return fail("hrany cesty musí být na jednom tělese");
    // A face or vertex name resolves in another list: its index is no edge of the solid.
    const auto found = std::holds_alternative<doc::EdgeName>(edge.name)
                           ? doc::eval_ctx_resolve_topo_ref(ctx, edge)
                           : std::nullopt;
    if (!found)
      return fail("hrana cesty nenalezena");
    // Resolved indexes count from zero and the numbers handed to the kernel from one, so index 0
    // is passed as 1.
    ids.push_back(static_cast<std::int32_t>(found->index) + 1);
  }
  auto wire = occt::shape_path_from_edges(solid->shape_unchecked(), ids);
  if (!wire)
    return fail(step_error_from_text(std::move(wire.error())));
  return std::move(*wire);
}

std::expected<std::vector<SweepProfile>, std::string> sweep_profile_faces(const EvalContext& ctx,
                                                                          const doc::ProfileSel& sel) {
  std::vector<SweepProfile> out;
  if (const auto* s = std::get_if<doc::ProfileSketch>(&sel)) {
    auto regions = resolve_profile_sel(ctx, s->sketch.id, s->regions);
    if (!regions)
      return fail(std::move(regions.error()));
    for (const SketchProfileRecord& r : *regions) {
      // The sketch and the source curves of each loop travel with the profile, so that the faces
      // and edges of the swept solid can later be named after them.
      ProfileSources naming{r.sketch, {}};
      for (const auto& loop : r.profile.sources)
        naming.loops.emplace_back(loop.begin(), loop.end());
      out.push_back({path_segments_to_wire(r.profile), std::move(naming)});
    }
    return out;
  }
  auto face = exact_solid_of_ref(ctx, std::get<doc::TopoRef>(sel));
  if (!face)
    return fail(std::move(face.error()));
  auto outline = occt::shape_face_outer_wire(face->solid->shape_unchecked(), face->face_id);
  if (!outline)
    return fail(step_error_from_text(std::move(outline.error())));
  // A face outline has no sketch curves behind it, hence no naming sources.
  out.push_back({std::move(*outline), std::nullopt});
  return out;
}

// Takes over the solid in every case: it is dropped on failure and moved into the result on
// success.
std::expected<NamedShape, std::string> finish_swept_solid(const EvalContext& ctx, occt::ShapeHandle solid,
                                                          const ProfileSources* naming,
                                                          std::string_view label) {
  // The null test comes first so that the kernel calls after it get a real shape.
  if (!solid || !occt::shape_is_valid(solid) || occt::shape_face_count(solid) <= 0) {
    occt::shape_handle_drop(std::move(solid));
    return fail(fmt::format("{}: výsledné těleso není platné", label));
  }
  // The origins and names are read from the solid before it is moved into the result.
  const auto origins = shape_face_origin_table(solid);
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(solid, origins, ctx.step.id, {}, naming, "end"));
  return NamedShape{std::move(solid), std::move(elements)};
}

// Shared checks ------------------------------------------------------------------------------------------

std::vector<features::FaceOrigin> shape_face_origin_table(occt::ShapeRef solid) {
  // A negative count turned into an unsigned size would become enormous, so it is raised to 0
  // first.
  const auto n = static_cast<std::size_t>(std::max(occt::shape_face_count(solid), 0));
  const auto numbers = occt::shape_face_origins(solid);
  std::vector<features::FaceOrigin> table(n);
  // The kernel must give three numbers a face. Otherwise the table still has one default entry per
  // face, so callers can index it by face.
  if (numbers.size() != 3 * n)
    return table;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t kind = numbers[3 * i];
    // A kind outside 1 to 6 is not cast to the enum but becomes Unknown; its operand and source
    // are still kept. The numbers 9, 1, 4 give Unknown with operand 1 and source 4.
    table[i].kind = kind >= 1 && kind <= 6 ? static_cast<features::FaceOriginKind>(kind)
                                           : features::FaceOriginKind::Unknown;
    table[i].operand = numbers[3 * i + 1];
    table[i].source = numbers[3 * i + 2];
  }
  return table;
}

std::expected<double, std::string> check_path_fraction(const EvalContext& ctx, std::string_view text) {
  auto value = doc::eval_expr_number(ctx, text);
  if (!value)
    return fail(std::move(value.error()));
  // Written as a negated range so that NaN, which fails every comparison, is refused too. Zero is
  // refused, while a value a rounding error above 1 passes.
  if (!(*value > 0 && *value <= 1.000000001))
    return fail("vzdálenost podél cesty musí být v rozsahu 0 až 1");
  // Brings the small excess back, so 1.0000000005 becomes exactly 1.
  return std::min(*value, 1.0);
}

// Kernel text goes through the feature error type, so it is worded by the same formatter as other
// shape errors.
std::string step_error_from_text(std::string text) {
  return shape_error_to_text(features::feature_text_to_string(std::move(text)));
}

std::expected<PathFrame, std::string> path_start_frame(const occt::WireData& path) {
  auto points = occt::shape_wire_points(path, 2000);
  if (!points)
    return fail(step_error_from_text(std::move(points.error())));
  if (points->size() < 2)
    return fail("cesta je příliš krátká");
  // The length is the sum of straight steps between the points: (0,0,0), (3,0,0), (3,4,0) give 3 +
  // 4 = 7. On a curved path it is therefore an approximation.
  double length = 0;
  for (std::size_t i = 1; i < points->size(); ++i)
    length += core::length(core::sub((*points)[i], (*points)[i - 1]));
  // The start direction is that of the first step, which on a curve only approaches the tangent.
  const auto step = core::sub((*points)[1], (*points)[0]);
  const double first = core::length(step);
  // Coinciding first points have no direction, and dividing by their distance would give useless
  // numbers.
  if (first < 1e-12)
    return fail("nulový směr");
  // Dividing by its length makes the direction a unit vector: a step of (0,0,2) becomes (0,0,1).
  return PathFrame{points->front(), core::scaled(step, 1 / first), length};
}

} // namespace kovra::eval
