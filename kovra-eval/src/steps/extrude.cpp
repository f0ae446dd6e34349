// The extrude step: profile, extent and direction resolved, the solid built by the shape
// operations, named, and applied to the targets.

#include "kovra-eval/src/steps/extrude.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-core/src/geom.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using features::ExtrudeSpan;
using occt::Vec3;

constexpr std::string_view kNoRegion = "náčrt nemá vybranou uzavřenou oblast";
constexpr std::string_view kAllNeedsTargets = "Vše potřebuje cílové těleso";

template <class T> using Res = std::expected<T, std::string>;
using Named = Res<NamedShape>;

// A planar face of an existing body used as the profile. The element map is that body's own, and
// the faces of the extrusion are named through it.
struct FaceProfile {
  occt::ShapeRef solid;
  std::int32_t face_id = 0;
  std::shared_ptr<const doc::ElementMap> elements;
};
// The profiles must not be empty and must lie in one plane: the code below takes the plane of the
// first one for all of them.
struct SketchProfiles {
  std::vector<SketchProfileRecord> profiles;
  ProfileSources source;
};
using ExtrudeProfile = std::variant<FaceProfile, SketchProfiles>;

// An unbounded plane as origin, normal and x direction. The side is 1 when it lies ahead of the
// profile's anchor along the profile normal and -1 when it lies behind.
struct BoundPlane {
  std::array<double, 9> frame{};
  int side = 1;
};
// Holds only faces that are not planar; resolve_extrude_bound turns a planar face into a
// BoundPlane.
struct BoundFace {
  occt::ShapeRef solid;
  std::int32_t face_id = 0;
  int side = 1;
};
// The length keeps the sign of its expression, so on one side a negative value extrudes the other
// way.
struct BoundDistance {
  double length = 0.0;
};
// Carries no length, because that depends on the targets and on the side; extrude_one_side
// measures it.
struct BoundThroughAll {};
using ExtrudeBound = std::variant<BoundPlane, BoundFace, BoundDistance, BoundThroughAll>;

// The point from which distances along the extrusion are measured, and the profile's normal.
struct Frame {
  Vec3 anchor{};
  Vec3 dir{};
};

using kovra::core::dot;
using kovra::core::scaled;
using kovra::core::sub;
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
std::array<double, 9> nine(const features::PlaneAxes& f) {
  return {f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
          f.normal[2], f.x_dir[0],  f.x_dir[1],  f.x_dir[2]};
}
Vec3 origin_of(const std::array<double, 9>& f) {
  return {f[0], f[1], f[2]};
}
Vec3 normal_of(const std::array<double, 9>& f) {
  return {f[3], f[4], f[5]};
}
Vec3 xdir_of(const std::array<double, 9>& f) {
  return {f[6], f[7], f[8]};
}

// Polygons -----------------------------------------------------------------------------------------

struct Box2 {
  // Starts inside out, so the first point sets all four limits and the box of an empty loop
  // overlaps nothing.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
Box2 box_of(const LoopPolyline& p) {
  Box2 b;
  for (const RegionPoint& q : p) {
    b.x0 = std::min(b.x0, q[0]);
    b.y0 = std::min(b.y0, q[1]);
    b.x1 = std::max(b.x1, q[0]);
    b.y1 = std::max(b.y1, q[1]);
  }
  return b;
}
// Boxes that only touch count as overlapping. polygons_cross relies on this, since it reports
// touching outlines too.
bool boxes_overlap(const Box2& a, const Box2& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, zero when the three are in line.
double cross2(const RegionPoint& o, const RegionPoint& a, const RegionPoint& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Tests against a single outline, so holes have to be checked by the caller. An empty outline
// contains nothing.
bool polygon_contains(const LoopPolyline& p, const RegionPoint& q) {
  return !p.empty() && region_contains_point(RegionPolylines{p}, q);
}

// Compares point by point in the stored order, to within 1e-6. The same outline started at another
// corner or run the other way counts as different.
bool same_polygons(const std::vector<LoopPolyline>& a, const std::vector<LoopPolyline>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].size() != b[k].size())
      return false;
    for (std::size_t j = 0; j < a[k].size(); ++j)
      if (std::hypot(a[k][j][0] - b[k][j][0], a[k][j][1] - b[k][j][1]) > 1e-6)
        return false;
  }
  return true;
}

// Steps of the extrusion -----------------------------------------------------------------------

Res<Frame> profile_frame(const ExtrudeProfile& profile) {
  // A face gives a point and the normal of its plane, and a curved face is refused here. Sketch
  // profiles give their mean point and the normal of the first one's plane.
  if (const auto* face = std::get_if<FaceProfile>(&profile)) {
    auto plane = face_plane_checked(face->solid, face->face_id);
    if (!plane)
      return std::unexpected(std::string("vysunout jde jen rovinnou plochu"));
    return Frame{plane->point, plane->normal};
  }
  const auto& profiles = std::get<SketchProfiles>(profile).profiles;
  return Frame{profile_anchor_point(profiles), normal_of(profiles.front().profile.plane)};
}

// A face profile is named through the element map of its body, sketch profiles through their
// sketch loops. The names are read from the shape before it is moved into the result.
Named name_extrusion(const doc::EvalContext& ctx, const ExtrudeProfile& profile,
                     features::ShapeResult shape) {
  const auto* face = std::get_if<FaceProfile>(&profile);
  const auto* sketch_profiles = std::get_if<SketchProfiles>(&profile);
  std::vector<const doc::ElementMap*> maps;
  if (face)
    maps.push_back(face->elements.get());
  const ProfileSources* source = sketch_profiles ? &sketch_profiles->source : nullptr;
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(shape.shape, shape.origins, ctx.step.id, maps, source, source ? "end" : "side"));
  return NamedShape{std::move(shape.shape), std::move(elements)};
}

// Chooses the shape operation: a face, a single profile, or several profiles united. Only the
// single profile can take a taper; the face branch does not look at it, so callers have to refuse
// a taper on a face beforehand.
Res<features::ShapeResult> extrude_profile_shape(const ExtrudeProfile& profile, const ExtrudeSpan& span,
                                                 double taper) {
  features::FeatureResult<features::ShapeResult> made;
  if (const auto* face = std::get_if<FaceProfile>(&profile)) {
    made = features::feature_extrude_face(face->solid, face->face_id, span);
  } else {
    const auto& records = std::get<SketchProfiles>(profile).profiles;
    if (records.size() == 1) {
      made = features::feature_extrude(feature_profile(records.front().profile), span, taper,
                                       features::kOpNewBody, std::nullopt);
    } else {
      // The union takes no taper, so the step fails here instead of losing the angle.
      // eval_extrude_step gets round this by sending tapered profiles one at a time.
      if (taper != 0.0)
        return std::unexpected(std::string("zkosení jde jen u jednoho profilu"));
      std::vector<features::CProfile> profiles;
      profiles.reserve(records.size());
      for (const auto& r : records)
        profiles.push_back(feature_profile(r.profile));
      made = features::feature_extrude_union(profiles, span);
    }
  }
  if (!made)
    return std::unexpected(shape_error_to_text(made.error()));
  return std::move(*made);
}

Named extrude_distance_named(const doc::EvalContext& ctx, const ExtrudeProfile& profile,
                             const ExtrudeSpan& span, double taper) {
  auto shape = extrude_profile_shape(profile, span, taper);
  if (!shape)
    return std::unexpected(std::move(shape.error()));
  return name_extrusion(ctx, profile, std::move(*shape));
}

ExtrudeSpan one_span(double length) {
  return ExtrudeSpan{ExtrudeSpan::kOneSide, length, 0.0};
}

// The extrusion's two halves, or its tapered profiles, fused and named from both maps.
Named fuse_named_results(const doc::EvalContext& ctx, NamedShape a, NamedShape b) {
  return sweep_fuse_results(ctx, std::move(a), std::move(b));
}

// Joins two halves or returns the error, the first one's when both failed. The half that did
// succeed is dropped here, because its handle was passed in and would otherwise have no one to
// release it.
Named fuse_halves(const doc::EvalContext& ctx, Named first, Named second) {
  if (!first) {
    if (second)
      occt::shape_handle_drop(std::move(second->shape));
    return first;
  }
  if (!second) {
    occt::shape_handle_drop(std::move(first->shape));
    return second;
  }
  return fuse_named_results(ctx, std::move(*first), std::move(*second));
}

// Turns the extent into a bound that no longer refers to the document. The anchor and the
// direction serve only to tell on which side of the profile a plane or face lies.
Res<ExtrudeBound> resolve_extrude_bound(const doc::EvalContext& ctx, const doc::Extent& extent,
                                        const Vec3& anchor, const Vec3& d) {
  if (const auto* distance = std::get_if<doc::ExprText>(&extent)) {
    auto length = doc::eval_expr_length(ctx, distance->text);
    if (!length)
      return std::unexpected(std::move(length.error()));
    return BoundDistance{*length};
  }
  if (const auto* plane_ref = std::get_if<doc::PlaneRef>(&extent)) {
    auto frame = resolve_plane_ref(ctx, *plane_ref);
    if (!frame)
      return std::unexpected(std::move(frame.error()));
    // t is the cosine between the plane's normal and the direction, and u the distance from the
    // anchor to the plane along the direction. With the anchor at z = 0, direction +z and a plane
    // at z = -5, u is -5 and the side -1. Reversing the plane's normal changes the sign of both
    // terms, so u stays the same. A plane through the anchor counts as ahead.
    const double t = dot(frame->normal, d);
    if (std::abs(t) < 1e-9)
      return std::unexpected(std::string("rovina je rovnoběžná se směrem vysunutí"));
    const double u = dot(sub(frame->origin, anchor), frame->normal) / t;
    return BoundPlane{nine(*frame), u >= 0.0 ? 1 : -1};
  }
  if (const auto* face_ref = std::get_if<doc::TopoRef>(&extent)) {
    auto face = exact_solid_of_ref(ctx, *face_ref);
    if (!face)
      return std::unexpected(std::move(face.error()));
    const occt::ShapeRef solid = face->solid->shape_unchecked();
    const auto info = occt::shape_face_info(solid, face->face_id);
    if (!info)
      return std::unexpected(std::string("plocha neexistuje"));
    const Vec3 centre = std::visit([](const auto& f) { return f.centroid; }, *info);
    // The side of a face is judged by its centroid alone, so a face that reaches past the anchor
    // both ways goes where its centre is. A centroid level with the anchor counts as ahead, a NaN
    // as behind.
    const double ahead = dot(sub(centre, anchor), d);
    const int side = (ahead < 0.0 || std::isnan(ahead)) ? -1 : 1;
    if (!face_plane_checked(solid, face->face_id))
      return BoundFace{solid, face->face_id, side};
    // A planar face is handed on as its whole plane, so its outline does not limit the trimming.
    auto frame = features::face_plane_frame(solid, face->face_id);
    if (!frame)
      return std::unexpected(shape_error_to_text(frame.error()));
    return BoundPlane{{frame->origin[0], frame->origin[1], frame->origin[2], frame->normal[0],
                       frame->normal[1], frame->normal[2], frame->x_dir[0], frame->x_dir[1], frame->x_dir[2]},
                      side};
  }
  return BoundThroughAll{};
}

// How far the profile reaches from its anchor, doubled: the length that surely covers it.
double profile_reach(const ExtrudeProfile& profile, const Vec3& anchor) {
  // The face lies within its body, so the diagonal of the body's box covers it and is returned
  // without doubling.
  if (const auto* face = std::get_if<FaceProfile>(&profile))
    return solid_box_diagonal(face->solid);
  const auto& records = std::get<SketchProfiles>(profile).profiles;
  const auto& plane = records.front().profile.plane;
  const Vec3 rel = sub(anchor, origin_of(plane));
  // The anchor in the sketch's own coordinates, with y along normal × x direction, so that it can
  // be compared with the segment points.
  const sketch::Vec2 c{dot(rel, xdir_of(plane)), dot(rel, cross3(normal_of(plane), xdir_of(plane)))};
  const auto dist = [](sketch::Vec2 a, sketch::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
  double v = 0.0;
  for (const auto& r : records)
    for (const auto& loop : r.profile.loops)
      for (const sketch::CSeg& seg : loop)
        std::visit(
            [&](const auto& s) {
              using T = std::decay_t<decltype(s)>;
              if constexpr (std::is_same_v<T, sketch::CSegLine>) {
                // The distance to the start plus the length of the line is at least the distance
                // to its end, so one sum covers both ends.
                v = std::max(v, dist(c, s.a) + dist(s.b, s.a));
              } else if constexpr (std::is_same_v<T, sketch::CSegArc>) {
                // The distance to the centre plus the radius covers the full circle and so the
                // arc, whichever part of it is drawn. A circle of radius 5 whose centre is 3 from
                // the anchor gives 8 in the same way, and the function then returns 16.
                v = std::max(v, dist(c, s.c) + dist(s.a, s.c));
              } else if constexpr (std::is_same_v<T, sketch::CSegCircle>) {
                v = std::max(v, dist(c, s.c) + s.r);
              } else {
                for (const sketch::Vec2 p : s.pts)
                  v = std::max(v, dist(c, p));
              }
            },
            seg);
  return 2.0 * v;
}

// Builds the extrusion towards one side: 1 along the profile's normal, -1 against it. Ranges are
// measured along dir, already turned to that side, so what lies ahead is positive. The spans are
// measured along the profile's normal, so each length is multiplied by s. Mixing the two would
// extrude away from the targets.
Named extrude_one_side(const doc::EvalContext& ctx, std::span<const BodyId> targets,
                       const ExtrudeProfile& profile, const ExtrudeBound& bound, int side, double taper) {
  auto frame = profile_frame(profile);
  if (!frame)
    return std::unexpected(std::move(frame.error()));
  const double s = side;
  const Vec3 a = frame->anchor;
  const Vec3 dir = scaled(frame->dir, s);
  if (const auto* distance = std::get_if<BoundDistance>(&bound))
    return extrude_distance_named(ctx, profile, one_span(s * distance->length), taper);
  if (std::holds_alternative<BoundThroughAll>(bound)) {
    auto range = targets_range_along_direction(ctx, targets, {}, a, dir);
    if (!range)
      return std::unexpected(std::move(range.error()));
    if (!*range)
      return std::unexpected(std::string(kAllNeedsTargets));
    // The second number is how far the targets reach along dir; at zero or below they all lie
    // behind the profile.
    if ((*range)->second <= 1e-6)
      return std::unexpected(std::string("ve směru vysunutí není žádné cílové těleso"));
    // The extra 1 takes the tool clear of the far end: targets reaching 12 ahead give a length of
    // 13.
    return extrude_distance_named(ctx, profile, one_span(s * ((*range)->second + 1.0)), taper);
  }

  // Up to a plane or a face: a tool far past the boundary, trimmed there.
  std::vector<occt::ShapeRef> extra;
  features::ExtrudeBoundary boundary;
  if (const auto* face = std::get_if<BoundFace>(&bound)) {
    // The solid that carries the face joins the measured range, so the tool gets past the face
    // even when that solid is not a target.
    extra.push_back(face->solid);
    boundary = features::BoundaryFace{face->solid, face->face_id};
  } else {
    boundary = features::BoundaryPlane{std::get<BoundPlane>(bound).frame};
  }
  auto range = targets_range_along_direction(ctx, targets, extra, a, dir);
  if (!range)
    return std::unexpected(std::move(range.error()));
  // Starts from the farthest point ahead, or 0 when nothing lies there, and grows to the distance
  // of the plane when that is farther. A plane parallel to the direction has no such distance and
  // is left out of the measure.
  double t = *range ? std::max((*range)->second, 0.0) : 0.0;
  if (const auto* plane = std::get_if<BoundPlane>(&bound)) {
    const Vec3 n = normal_of(plane->frame);
    const double h = dot(n, dir);
    if (std::abs(h) > 1e-9) {
      const double u = dot(sub(origin_of(plane->frame), a), n) / h;
      if (!std::isnan(u))
        t = std::max(t, u);
    }
  }
  // The reach of the profile leaves room for a slanted boundary, which the edge of the profile may
  // meet later than its anchor does. With t = 12 and v = 16 the tool is 2 × 29 + 10 = 68 long.
  const double v = profile_reach(profile, a);
  auto tool = extrude_profile_shape(profile, one_span(s * (2.0 * (t + v + 1.0) + 10.0)), taper);
  if (!tool)
    return std::unexpected(std::move(tool.error()));
  auto trimmed = features::feature_extrude_to_object(*tool, boundary, a, dir);
  // The long tool is needed only for the trimming, so it is dropped before the error check and is
  // released on both paths.
  occt::shape_handle_drop(std::move(tool->shape));
  if (!trimmed)
    return std::unexpected(shape_error_to_text(trimmed.error()));
  return name_extrusion(ctx, profile, std::move(*trimmed));
}

// A distance and a through-all bound have no side of their own, so the caller supplies one.
int bound_side_or(const ExtrudeBound& b, int otherwise) {
  if (const auto* p = std::get_if<BoundPlane>(&b))
    return p->side;
  if (const auto* f = std::get_if<BoundFace>(&b))
    return f->side;
  return otherwise;
}
bool is_object_bound(const ExtrudeBound& b) {
  return std::holds_alternative<BoundPlane>(b) || std::holds_alternative<BoundFace>(b);
}

// Splits the step by its direction into one or two calls of extrude_one_side, or a single span
// where distances alone decide. The bounds are resolved against the untouched profile normal, and
// the side is chosen afterwards.
Named extrude_profile_with_extent(const doc::EvalContext& ctx, const doc::Extrude& step,
                                  const ExtrudeProfile& profile, double taper) {
  auto frame = profile_frame(profile);
  if (!frame)
    return std::unexpected(std::move(frame.error()));
  auto b1 = resolve_extrude_bound(ctx, step.extent, frame->anchor, frame->dir);
  if (!b1)
    return std::unexpected(std::move(b1.error()));
  // The symmetric and two-sided branches below pass a taper of 0, so a taper has to be refused
  // before they are reached.
  if (taper != 0.0 && !std::holds_alternative<doc::DirectionOne>(step.direction))
    return std::unexpected(std::string("zkosení jde jen při vysunutí na jednu stranu"));

  if (std::holds_alternative<doc::DirectionOne>(step.direction)) {
    if (std::holds_alternative<BoundDistance>(*b1))
      return extrude_one_side(ctx, step.targets, profile, *b1, 1, taper);
    // A plane or face decides the side by where it lies, so the user need not turn the direction
    // towards it.
    if (is_object_bound(*b1))
      return extrude_one_side(ctx, step.targets, profile, *b1, bound_side_or(*b1, 1), taper);
    auto range = targets_range_along_direction(ctx, step.targets, {}, frame->anchor, frame->dir);
    if (!range)
      return std::unexpected(std::move(range.error()));
    if (!*range)
      return std::unexpected(std::string(kAllNeedsTargets));
    // Through all goes to the side on which the targets reach farther. A range of -30 to 12 gives
    // 12 < 30 and so side -1; an equal reach goes forward.
    const int side = (*range)->second < -(*range)->first ? -1 : 1;
    return extrude_one_side(ctx, step.targets, profile, *b1, side, taper);
  }

  if (std::holds_alternative<doc::DirectionSymmetric>(step.direction)) {
    // With a distance both sides come from one span, so nothing has to be fused.
    if (const auto* distance = std::get_if<BoundDistance>(&*b1))
      return extrude_distance_named(ctx, profile, ExtrudeSpan{ExtrudeSpan::kSymmetric, distance->length, 0.0},
                                    0.0);
    if (is_object_bound(*b1))
      return std::unexpected(std::string("symetrický směr jde jen se vzdáleností nebo Vše"));
    // The first half is checked before the second is built, which spares the work and leaves no
    // second shape to release.
    Named forward = extrude_one_side(ctx, step.targets, profile, *b1, 1, 0.0);
    if (!forward)
      return forward;
    return fuse_halves(ctx, std::move(forward), extrude_one_side(ctx, step.targets, profile, *b1, -1, 0.0));
  }

  const auto& two = std::get<doc::DirectionTwo>(step.direction);
  auto b2 = resolve_extrude_bound(ctx, two.second, frame->anchor, frame->dir);
  if (!b2)
    return std::unexpected(std::move(b2.error()));
  const auto* d1 = std::get_if<BoundDistance>(&*b1);
  const auto* d2 = std::get_if<BoundDistance>(&*b2);
  // Two distances fit in one span too. Any other pair is built as two halves and fused.
  if (d1 && d2)
    return extrude_distance_named(ctx, profile, ExtrudeSpan{ExtrudeSpan::kTwoSides, d1->length, d2->length},
                                  0.0);
  const int s1 = bound_side_or(*b1, 1);
  Named first = extrude_one_side(ctx, step.targets, profile, *b1, s1, 0.0);
  if (!first)
    return first;
  // A second bound without a side of its own goes opposite the first: when the first plane lies
  // behind the profile, s1 is -1 and a second through-all goes forward. A second plane or face
  // keeps the side on which it lies.
  const int s2 = bound_side_or(*b2, -s1);
  return fuse_halves(ctx, std::move(first), extrude_one_side(ctx, step.targets, profile, *b2, s2, 0.0));
}

// Needs at least one record, since the sketch is taken from the first. The loops of all records
// follow in order, as the profiles do.
ProfileSources sources_of(std::span<const SketchProfileRecord> records) {
  ProfileSources out;
  out.sketch = records.front().sketch;
  for (const auto& r : records)
    for (const auto& loop : r.profile.sources)
      out.loops.emplace_back(loop.begin(), loop.end());
  return out;
}

} // namespace

// Marks the regions that add nothing to the union of the others: those lying wholly in the
// material of another region, and repeated ones. The first loop of a region is its outline and the
// rest are holes. The flags match the profiles by index.
std::vector<bool> nested_region_flags(std::span<const SketchProfileRecord> profiles) {
  std::vector<std::vector<LoopPolyline>> polys;
  polys.reserve(profiles.size());
  for (const auto& p : profiles) {
    std::vector<LoopPolyline> loops;
    for (const auto& loop : p.profile.loops)
      loops.push_back(loop_polyline(loop));
    polys.push_back(std::move(loops));
  }
  std::vector<bool> flags(profiles.size(), false);
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].empty() || polys[i][0].empty())
      continue;
    const LoopPolyline& outer = polys[i][0];
    for (std::size_t n = 0; n < polys.size() && !flags[i]; ++n) {
      if (n == i || polys[n].empty())
        continue;
      // Of two equal regions only the later is marked, and only against an earlier one still kept,
      // so one copy remains. The earlier copy is not marked by the later, because polygons_cross
      // reports their shared edges.
      if (n < i && !flags[n] && same_polygons(polys[i], polys[n])) {
        flags[i] = true;
        break;
      }
      const LoopPolyline& other = polys[n][0];
      // Once the outlines are known not to meet, a single point tells whether the whole outline
      // lies inside.
      if (!polygon_contains(other, outer.front()) || polygons_cross(outer, other))
        continue;
      bool holes_clear = true;
      for (std::size_t h = 1; h < polys[n].size() && holes_clear; ++h) {
        const LoopPolyline& hole = polys[n][h];
        // A hole must neither meet the region, nor contain it, nor lie inside it. In a ring with
        // radii 50 and 20, a disc of radius 5 within the band is marked, a disc of radius 10 in
        // the hole is kept, and a concentric disc of radius 30 is kept because it fills the hole.
        holes_clear = !polygons_cross(outer, hole) && !polygon_contains(hole, outer.front()) &&
                      (hole.empty() || !polygon_contains(outer, hole.front()));
      }
      if (holes_clear)
        flags[i] = true;
    }
  }
  return flags;
}

// Tells whether two closed outlines meet; touching counts. The last point is joined to the first,
// so loops need not repeat it. One outline wholly inside the other gives false, and callers test
// containment separately.
bool polygons_cross(const LoopPolyline& a, const LoopPolyline& b) {
  if (a.empty() || b.empty() || !boxes_overlap(box_of(a), box_of(b)))
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RegionPoint& p1 = a[i];
    const RegionPoint& p2 = a[(i + 1) % a.size()];
    for (std::size_t j = 0; j < b.size(); ++j) {
      const RegionPoint& q1 = b[j];
      const RegionPoint& q2 = b[(j + 1) % b.size()];
      // Each segment must have its ends on opposite sides of the other's line, or on it. For
      // (0,0)-(2,2) and (0,2)-(2,0) the values are -4, 4, 4 and -4, so both products are negative
      // and the segments cross.
      const double d1 = cross2(q1, q2, p1);
      const double d2 = cross2(q1, q2, p2);
      const double d3 = cross2(p1, p2, q1);
      const double d4 = cross2(p1, p2, q2);
      if (d1 * d2 <= 0.0 && d3 * d4 <= 0.0)
        return true;
    }
  }
  return false;
}

// The mean of one point per segment, holes included: the start of a line or arc, the centre of a
// circle, the first point of a spline. A 4 by 2 rectangle with a corner at the sketch origin gives
// (2, 1). It is not a centre of area and may lie outside the profile. No profiles give the world
// origin.
Vec3 profile_anchor_point(std::span<const SketchProfileRecord> profiles) {
  if (profiles.empty())
    return {0, 0, 0};
  double sx = 0.0, sy = 0.0;
  std::size_t count = 0;
  const auto add = [&](sketch::Vec2 p) {
    sx += p.x;
    sy += p.y;
    ++count;
  };
  for (const auto& r : profiles)
    for (const auto& loop : r.profile.loops)
      for (const sketch::CSeg& seg : loop)
        std::visit(
            [&](const auto& s) {
              using T = std::decay_t<decltype(s)>;
              if constexpr (std::is_same_v<T, sketch::CSegCircle>) {
                add(s.c);
              } else if constexpr (std::is_same_v<T, sketch::CSegSpline>) {
                if (!s.pts.empty())
                  add(s.pts.front());
              } else {
                add(s.a);
              }
            },
            seg);
  const auto& plane = profiles.front().profile.plane;
  // Without a single point the mean would divide by zero, so the origin of the sketch plane is
  // used.
  if (count == 0)
    return origin_of(plane);
  const double n = static_cast<double>(count);
  return core::plane_to_world(plane, sx / n, sy / n);
}

// Evaluates the taper and start offset, builds one named solid from a face or from sketch regions,
// and hands it to the targets with the step's operation. Until that last call no target is
// changed, so an error on the way leaves nothing half done.
StepOutcome eval_extrude_step(double tolerance, const doc::EvalContext& ctx, const doc::Extrude& step) {
  auto taper = doc::eval_expr_in_unit(ctx, step.taper.text, doc::Unit::deg);
  if (!taper)
    return std::unexpected(std::move(taper.error()));
  auto offset = doc::eval_expr_length(ctx, step.start_offset.text);
  if (!offset)
    return std::unexpected(std::move(offset.error()));

  // Starts as an error because there is no solid yet; each branch below either replaces it or
  // returns.
  Named named = std::unexpected(std::string());
  if (const auto* face_ref = std::get_if<doc::TopoRef>(&step.profile)) {
    if (*offset != 0.0)
      return std::unexpected(std::string("posunutí začátku u vysunutí plochy zatím není"));
    if (*taper != 0.0)
      return std::unexpected(std::string("zkosení u vysunutí plochy tělesa zatím není"));
    auto body = eval_ctx_body_geom(ctx, face_ref->body);
    if (!body)
      return std::unexpected(std::move(body.error()));
    auto face = exact_solid_of_ref(ctx, *face_ref);
    if (!face)
      return std::unexpected(std::move(face.error()));
    named = extrude_profile_with_extent(
        ctx, step, FaceProfile{face->solid->shape_unchecked(), face->face_id, body->body->elements}, 0.0);
  } else {
    const auto& sel = std::get<doc::ProfileSketch>(step.profile);
    auto selected = resolve_profile_sel(ctx, sel.sketch.id, sel.regions);
    if (!selected)
      return std::unexpected(std::move(selected.error()));
    // Without a taper, covered regions are left out before the union. With one, all are kept and
    // fused one after another.
    const std::vector<bool> flags =
        *taper == 0.0 ? nested_region_flags(*selected) : std::vector<bool>(selected->size(), false);
    std::vector<SketchProfileRecord> kept;
    for (std::size_t i = 0; i < selected->size(); ++i) {
      if (flags[i])
        continue;
      // The records are moved out of the selection here, so the nesting flags have to be worked
      // out before this loop.
      SketchProfileRecord r = std::move((*selected)[i]);
      // Moves the origin of the plane along its normal: an offset of 5 takes a sketch at z = 0
      // facing +z to z = 5. The anchor and the bounds are computed later and so start from the
      // moved plane.
      if (*offset != 0.0)
        for (std::size_t k = 0; k < 3; ++k)
          r.profile.plane[k] += *offset * r.profile.plane[3 + k];
      kept.push_back(std::move(r));
    }
    if (kept.empty())
      return std::unexpected(std::string(kNoRegion));
    if (*taper == 0.0) {
      // The sources are copied out before the records are moved into the profile; afterwards kept
      // is empty.
      ProfileSources source = sources_of(kept);
      named = extrude_profile_with_extent(ctx, step, SketchProfiles{std::move(kept), std::move(source)}, 0.0);
    } else {
      // Tapered profiles one at a time, fused into the first.
      std::optional<NamedShape> accumulated;
      std::optional<std::string> error;
      // Each profile is its own extrusion with its own anchor, so the side of a bound and the
      // through-all length are worked out for it separately.
      for (SketchProfileRecord& r : kept) {
        if (auto c = check_recompute_cancelled(ctx); !c) {
          error = std::move(c.error());
          break;
        }
        std::vector<SketchProfileRecord> one;
        one.push_back(std::move(r));
        ProfileSources source = sources_of(one);
        Named part =
            extrude_profile_with_extent(ctx, step, SketchProfiles{std::move(one), std::move(source)}, *taper);
        if (!part) {
          error = std::move(part.error());
          break;
        }
        if (!accumulated) {
          accumulated = std::move(*part);
          continue;
        }
        Named fused = fuse_named_results(ctx, std::move(*accumulated), std::move(*part));
        // The shape has been moved into the fusion, so the emptied value is cleared; otherwise the
        // clean-up after the loop would drop a handle that is no longer held here.
        accumulated.reset();
        if (!fused) {
          error = std::move(fused.error());
          break;
        }
        accumulated = std::move(*fused);
      }
      // A cancelled or failed profile also releases what the earlier ones had built.
      if (error) {
        if (accumulated)
          occt::shape_handle_drop(std::move(accumulated->shape));
        return std::unexpected(std::move(*error));
      }
      // There is a value here: kept is not empty, and a pass without an error leaves one.
      named = std::move(*accumulated);
    }
  }
  if (!named)
    return std::unexpected(std::move(named.error()));
  return apply_operation_to_targets(tolerance, ctx, step.operation, step.targets, std::move(*named));
}

} // namespace kovra::eval
