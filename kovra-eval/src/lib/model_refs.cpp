// Model references of feature steps.

#include "kovra-eval/src/lib/model_refs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

features::Point2 p2(sketch::Vec2 v) {
  return {v.x, v.y};
}

// Anything that is not a line, arc or circle lands in the last branch and is read as a spline, so
// a new segment kind needs its own branch ahead of it.
features::CSeg feature_seg(const sketch::CSeg& seg) {
  return std::visit(
      [](const auto& s) -> features::CSeg {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, sketch::CSegLine>) {
          return features::CSegLine{p2(s.a), p2(s.b)};
        } else if constexpr (std::is_same_v<T, sketch::CSegArc>) {
          return features::CSegArc{p2(s.a), p2(s.b), p2(s.c), s.ccw};
        } else if constexpr (std::is_same_v<T, sketch::CSegCircle>) {
          return features::CSegCircle{p2(s.c), s.r};
        } else {
          features::CSegSpline out;
          for (const sketch::Vec2 p : s.pts)
            out.pts.push_back(p2(p));
          return out;
        }
      },
      seg);
}

constexpr std::string_view kNoRegion = "náčrt nemá vybranou uzavřenou oblast";

} // namespace

std::expected<FacePlane, std::string> face_plane_checked(occt::ShapeRef solid, std::int32_t face_id) {
  const auto info = occt::shape_face_info(solid, face_id);
  if (!info)
    return std::unexpected(std::string("plocha neexistuje"));
  // The face info is a variant over surface kinds, so a null here means the face exists but is
  // curved, which gets a different error from a face id the solid does not have.
  const auto* plane = std::get_if<occt::PlaneFaceInfo>(&*info);
  if (!plane)
    return std::unexpected(std::string("plocha není rovinná"));
  return FacePlane{plane->centroid, plane->normal};
}

std::expected<SolidFace, std::string> exact_solid_of_ref(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  // Mesh bodies must be turned away before the cast below: geom_as_exact_checked gives null for
  // them, and the returned SolidFace would then carry a null solid.
  if (std::holds_alternative<mesh::MeshBody>(*input->geom))
    return std::unexpected(std::string("plocha STL tu nejde použít, je potřeba přesné těleso"));
  const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
  const auto found = doc::eval_ctx_resolve_topo_ref(ctx, ref);
  if (!found)
    return std::unexpected(std::string("plocha nenalezena"));
  // The resolved index is a 0-based place in the element map while kernel face ids start at 1, so
  // entry 0 becomes face 1.
  return SolidFace{solid, static_cast<std::int32_t>(found->index) + 1};
}

std::expected<std::vector<SketchProfileRecord>, std::string>
resolve_profile_sel(const EvalContext& ctx, StepId sketch_step, std::span<const doc::RegionRef> refs) {
  const doc::COut* out = doc::eval_ctx_step_output(ctx, sketch_step);
  // Null both when the step has no output and when its output is not a sketch; the two cases share
  // one error.
  const CSketch* evaluated = out ? step_output_sketch(*out) : nullptr;
  if (!evaluated)
    return std::unexpected(std::string("náčrt není spočítaný"));
  const std::vector<sketch::CProfile>& regions = evaluated->profiles;
  std::vector<SketchProfileRecord> chosen;
  // Each chosen region is copied, so the caller may keep or change the records without touching
  // the evaluated sketch.
  const auto take = [&](const sketch::CProfile& p) {
    chosen.push_back(
        SketchProfileRecord{sketch::CProfile{p.plane, clone_point_loops(p.loops), p.sources}, sketch_step});
  };
  if (refs.empty()) {
    for (const auto& p : regions)
      take(p);
  } else {
    // Regions follow the order of the references, not of the sketch. Two references that match the
    // same region yield two records.
    for (const doc::RegionRef& ref : refs) {
      if (const auto index = region_ref_match(regions, ref)) {
        take(regions[*index]);
      } else {
        // A lost region costs a warning, not the step, as long as another reference still matches.
        // With ids 4 and 7 the text shows [4, 7].
        doc::eval_ctx_add_warning(
            ctx, fmt::format("oblast náčrtu z prvků [{}] už neexistuje", fmt::join(ref.ids, ", ")));
      }
    }
  }
  // Also reached with an empty reference list when the sketch has no closed region.
  if (chosen.empty())
    return std::unexpected(std::string(kNoRegion));
  return chosen;
}

std::expected<TargetRange, std::string> targets_range_along_direction(const EvalContext& ctx,
                                                                      std::span<const BodyId> targets,
                                                                      std::span<const occt::ShapeRef> extra,
                                                                      const occt::Vec3& anchor,
                                                                      const occt::Vec3& direction) {
  // These are borrowed references; the extra solids and the body records keep ownership and must
  // outlive the call.
  std::vector<occt::ShapeRef> solids(extra.begin(), extra.end());
  for (const BodyId id : targets) {
    auto input = eval_ctx_body_geom(ctx, id);
    if (!input)
      return std::unexpected(std::move(input.error()));
    if (const ExactSolid* solid = geom_as_exact_checked(*input->geom)) // fatal on a foreign thread
      solids.push_back(solid->shape_unchecked());
  }
  // The bounds start inverted, so the first projected corner sets both lo and hi.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (const occt::ShapeRef solid : solids) {
    const std::vector<double> box = occt::shape_bounding_box(solid);
    // Fewer than six values means the solid has no usable box. It is passed over and does not mark
    // the range as found.
    if (box.size() < 6)
      continue;
    any = true;
    // The three low bits of the counter choose between the two box values per axis: corner 5
    // (binary 101) takes box[3], box[1], box[5]. Trying all eight corners makes the result right
    // for any sign of the direction's components.
    for (int corner = 0; corner < 8; ++corner) {
      const double x = box[(corner & 1) ? 3 : 0];
      const double y = box[(corner & 2) ? 4 : 1];
      const double z = box[(corner & 4) ? 5 : 2];
      // Signed position along the direction, measured from the anchor. It is a true length only
      // for a unit direction. With the anchor at the origin and direction (0, 0, 1), a box from z
      // = 2 to z = 7 gives (2, 7).
      const double t =
          (x - anchor[0]) * direction[0] + (y - anchor[1]) * direction[1] + (z - anchor[2]) * direction[2];
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  // An empty range is a success, distinct from the error above: with only mesh targets and no
  // extra solids there is nothing to measure.
  if (!any)
    return TargetRange{};
  return TargetRange{std::pair{lo, hi}};
}

std::expected<NamedShape, std::string>
sweep_fuse_results(const EvalContext& ctx, std::optional<NamedShape> accumulated, NamedShape next) {
  if (!accumulated)
    return next;
  const occt::ShapeRef tools[] = {next.shape};
  auto fused = features::feature_combine(accumulated->shape, tools, 0);
  // Both input shapes are released before the result is checked, so the failing path frees them
  // too. Their element maps are held separately and stay usable for the naming below.
  occt::shape_handle_drop(std::move(accumulated->shape));
  occt::shape_handle_drop(std::move(next.shape));
  if (!fused)
    return std::unexpected(shape_error_to_text(fused.error()));
  // The maps stand in the order the shapes entered the fuse, because name_result_elements uses an
  // origin's operand number as a position in this array.
  const doc::ElementMap* maps[] = {accumulated->elements.get(), next.elements.get()};
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(fused->shape, fused->origins, ctx.step.id, maps, nullptr, ""));
  return NamedShape{std::move(fused->shape), std::move(elements)};
}

// A box measuring 3 by 4 by 12 gives 13.
double solid_box_diagonal(occt::ShapeRef solid) {
  const std::vector<double> box = occt::shape_bounding_box(solid);
  if (box.size() < 6)
    return 0.0;
  return std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                   (box[5] - box[2]) * (box[5] - box[2]));
}

std::vector<std::vector<sketch::CSeg>>
clone_point_loops(const std::vector<std::vector<sketch::CSeg>>& loops) {
  return loops; // the segments own their point lists: a copy is deep
}

// Loop and segment order is kept, so a position in the result still points at the same segment of
// the sketch profile. The entity ids in p.sources are not carried over; naming needs them handed
// over separately as ProfileSources.
features::CProfile feature_profile(const sketch::CProfile& p) {
  features::CProfile out;
  out.plane = p.plane;
  for (const auto& loop : p.loops) {
    features::CLoop l;
    l.reserve(loop.size());
    for (const sketch::CSeg& s : loop)
      l.push_back(feature_seg(s));
    out.loops.push_back(std::move(l));
  }
  return out;
}

} // namespace kovra::eval
