// The "emboss" step.
//
// On a plane every region is extruded from the face: out of the body when raising, into it when
// engraving. On a cylinder every region is wrapped around the axis between two radii, angle 0
// lying where the sketch plane faces the axis from, so the relief reads on the cylinder as the
// sketch does seen from its front. All reliefs meet the body in one boolean.

#include "kovra-eval/src/steps/emboss.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/modify/wrap.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using kovra::core::fail;

// The relief reaches this far across the face surface, so the boolean never meets the face
// exactly on a curved surface.
constexpr double kCylinderReach = 0.01;

// One solid to be joined to or cut from the body. eval_emboss_step keeps raw pointers to the
// element maps, so the list of reliefs has to live until the result has been named.
struct Relief {
  occt::ShapeHandle shape;
  std::shared_ptr<const doc::ElementMap> elements;
};

// A profile already turned and shifted, kept beside the sketch loops it came from, which the
// naming of its relief needs.
struct Region {
  features::CProfile profile;
  ProfileSources sources;
};

// The names are worked out from the shape before its handle is moved into the result; the other
// order would name an emptied handle.
Relief named_relief(const EvalContext& ctx, occt::ShapeHandle shape,
                    std::span<const features::FaceOrigin> origins, const ProfileSources& sources) {
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(shape, origins, ctx.step.id, {}, &sources, "end"));
  return {std::move(shape), std::move(elements)};
}

// Wraps the regions one by one between two radii that are the same for all of them. The first
// failure ends the work, so a list that is returned has one relief for each region, in the same
// order.
std::expected<std::vector<Relief>, std::string> cylinder_reliefs(const EvalContext& ctx,
                                                                 const std::vector<Region>& regions,
                                                                 const occt::CylinderFaceParams& cylinder,
                                                                 double depth, bool raise) {
  const auto& c = cylinder.numbers;
  const Vec3d centre{c[0], c[1], c[2]};
  // A zero axis is left as it is, which avoids dividing by zero.
  const Vec3d axis = [&] {
    const Vec3d a{c[3], c[4], c[5]};
    const double l = core::length(a);
    return l > 0 ? core::scaled(a, 1 / l) : a;
  }();
  const double radius = c[9];
  // Raising on an outer surface and engraving in a bore both go away from the axis; the other two
  // cases go towards it. With radius 10 and depth 2, engraving a shaft spans 8 to 10.01 and
  // raising on it spans 9.99 to 12.
  const bool inward = !raise != cylinder.internal;
  const double r1 = inward ? radius - depth : radius - kCylinderReach;
  const double r2 = inward ? radius + kCylinderReach : radius + depth;
  // A depth equal to the radius is refused too, since the inner radius would then be zero.
  if (r1 <= 0)
    return fail("hloubka je větší než poloměr válce");

  std::vector<Relief> reliefs;
  for (const Region& region : regions) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    const auto& p = region.profile.plane;
    const Vec3d origin{p[0], p[1], p[2]};
    const Vec3d normal{p[3], p[4], p[5]};
    // Signed distance of the sketch plane from the cylinder's centre along the sketch normal. For
    // an axis along z through the origin, a sketch at x = 20 gives 20 with normal +x and side 1,
    // or -20 with normal -x and side -1; both end up facing +x. A plane within 1e-6 of the centre
    // counts as side 1.
    const double offset = core::dot(normal, core::sub(origin, centre));
    const double side = std::fabs(offset) <= 1e-6 ? 1.0 : (offset > 0 ? 1.0 : -1.0);
    // The axis as it runs across the sketch: none when the sketch looks along the axis.
    const Vec3d along = emboss_project_to_plane(axis, normal, side);
    if (core::length(along) < 1e-6)
      return fail("rovina náčrtu je kolmá na osu válce, profil nejde navinout");
    // Angle 0 of the wrap points from the axis towards the sketch's side of it.
    const Vec3d facing = core::scaled(normal, side);
    // The order is centre, axis, direction of angle 0, radius, and then two numbers of the face
    // passed on unchanged.
    const std::array<double, 12> frame{centre[0], centre[1], centre[2], axis[0], axis[1], axis[2],
                                       facing[0], facing[1], facing[2], radius,  c[10],   c[11]};
    auto solid = features::feature_wrap_on_cylinder(region.profile, frame, r1, r2);
    if (!solid)
      return fail(shape_error_to_text(std::move(solid.error())));
    const auto origins = shape_face_origin_table(*solid);
    reliefs.push_back(named_relief(ctx, std::move(*solid), origins, region.sources));
  }
  return reliefs;
}

// Moves each profile into the plane of the face and extrudes it there by the depth. It works on a
// copy of the profile, so the regions stay as they were resolved.
std::expected<std::vector<Relief>, std::string> plane_reliefs(const EvalContext& ctx,
                                                              const std::vector<Region>& regions,
                                                              const occt::PlaneFaceInfo& face, double depth,
                                                              bool raise) {
  std::vector<Relief> reliefs;
  for (const Region& region : regions) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    features::CProfile profile = region.profile;
    auto& p = profile.plane;
    const Vec3d origin{p[0], p[1], p[2]};
    const Vec3d normal{p[3], p[4], p[5]};
    const double facing = core::dot(normal, face.normal);
    // With unit normals 0.999 allows a tilt of about 2.5 degrees, with the sketch facing either
    // way. The negated comparison also refuses a NaN.
    if (!(std::fabs(facing) >= 0.999))
      return fail("rovina náčrtu není rovnoběžná s plochou");
    // Into the face's plane along the sketch normal.
    const Vec3d moved =
        emboss_point_along_dir(origin, normal, core::dot(normal, core::sub(face.centroid, origin)));
    // Only the origin moves; the normal and the x direction stay, so the outline keeps its
    // orientation. A sketch at z = 30 over a face at z = 10 is moved by -20 along +z.
    p[0] = moved[0];
    p[1] = moved[1];
    p[2] = moved[2];
    // Out of the body when raising, into it when engraving, whichever way the sketch faces.
    const double sign = (facing > 0) == raise ? 1.0 : -1.0;
    features::ExtrudeSpan span;
    // The distance runs along the sketch normal. Raising by 2 from a sketch that looks against the
    // face normal gives sign -1 and distance -2, which is 2 along the face normal.
    span.distance = sign * depth;
    auto solid = features::feature_extrude(profile, span, 0, features::kOpNewBody, std::nullopt);
    if (!solid)
      return fail(shape_error_to_text(std::move(solid.error())));
    reliefs.push_back(named_relief(ctx, std::move(solid->shape), solid->origins, region.sources));
  }
  return reliefs;
}

} // namespace

// Evaluates the numbers, resolves the regions and the face, builds the reliefs for the kind of
// face found and applies them to the body in one boolean. The result takes the key and name of the
// input body.
StepOutcome eval_emboss_step(double tolerance, const EvalContext& ctx, const doc::Emboss& emboss) {
  const auto* sketch_sel = std::get_if<doc::ProfileSketch>(&emboss.profile);
  if (!sketch_sel)
    return fail("reliéfní text bere profil nebo text z náčrtu");
  auto depth_value = doc::eval_expr_length(ctx, emboss.depth.text);
  if (!depth_value)
    return fail(std::move(depth_value.error()));
  // The sign of the depth is dropped, so -2 works as 2 does; the direction comes from the effect
  // and the flip alone. The check below refuses zero and, being negated, NaN.
  const double depth = std::fabs(*depth_value);
  if (!(depth >= 1e-6))
    return fail("hloubka musí být kladná");
  auto angle = doc::eval_expr_in_unit(ctx, emboss.angle.text, doc::Unit::deg);
  if (!angle)
    return fail(std::move(angle.error()));
  auto dx = doc::eval_expr_length(ctx, emboss.h_distance.text);
  if (!dx)
    return fail(std::move(dx.error()));
  auto dy = doc::eval_expr_length(ctx, emboss.v_distance.text);
  if (!dy)
    return fail(std::move(dy.error()));
  // The flip swaps the two effects: a flipped emboss engraves and a flipped engraving raises.
  const bool raise = (emboss.effect == doc::EmbossEffect::emboss) != emboss.flip_normal;

  auto records = resolve_profile_sel(ctx, sketch_sel->sketch.id, sketch_sel->regions);
  if (!records)
    return fail(std::move(records.error()));
  std::vector<Region> regions;
  regions.reserve(records->size());
  for (const SketchProfileRecord& r : *records) {
    ProfileSources sources{r.sketch, {}};
    for (const auto& loop : r.profile.sources)
      sources.loops.emplace_back(loop.begin(), loop.end());
    regions.push_back(
        {features::eval_emboss_step_part2(feature_profile(r.profile), *angle, *dx, *dy), std::move(sources)});
  }

  auto input = eval_ctx_body_geom(ctx, emboss.face.body);
  if (!input)
    return fail(std::move(input.error()));
  const ExactSolid* solid = geom_as_exact_checked(*input->geom);
  if (!solid)
    return fail("reliéfní text je jen pro přesné těleso");
  // A reference that names something other than a face is not looked up at all and ends in the
  // same error as a face that is gone.
  const auto found = std::holds_alternative<doc::FaceName>(emboss.face.name)
                         ? doc::eval_ctx_resolve_topo_ref(ctx, emboss.face)
                         : std::nullopt;
  if (!found)
    return fail("plocha reliéfu nenalezena");
  // The resolved index counts from 0 and the face ids of the shape queries from 1, so index 4 is
  // face 5.
  const auto face_id = static_cast<std::int32_t>(found->index) + 1;
  const occt::ShapeRef body = solid->shape_unchecked();

  std::expected<std::vector<Relief>, std::string> reliefs;
  if (const auto cylinder = occt::shape_cylinder_face_params(body, face_id)) {
    reliefs = cylinder_reliefs(ctx, regions, *cylinder, depth, raise);
  } else {
    const auto info = occt::shape_face_info(body, face_id);
    const auto* plane = info ? std::get_if<occt::PlaneFaceInfo>(&*info) : nullptr;
    if (!plane)
      return fail("reliéfní text umí rovinnou a válcovou plochu");
    reliefs = plane_reliefs(ctx, regions, *plane, depth, raise);
  }
  if (!reliefs)
    return fail(std::move(reliefs.error()));

  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return fail(std::move(cancelled.error()));
  std::vector<occt::ShapeRef> tools;
  // The maps go in the same order as the shapes enter the boolean: the body first, then the
  // reliefs as in tools. Both lists must be filled together.
  std::vector<const doc::ElementMap*> operands{input->body->elements.get()};
  for (const Relief& relief : *reliefs) {
    tools.push_back(relief.shape);
    operands.push_back(relief.elements.get());
  }
  // Raising passes operation 0 and engraving 1, for all the reliefs at once.
  auto combined = features::feature_combine(body, tools, raise ? 0 : 1);
  if (!combined)
    return fail(shape_error_to_text(std::move(combined.error())));
  // The naming reads the combined shape, so it has to come before the shape is moved into the new
  // body.
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(combined->shape, combined->origins, ctx.step.id, operands, nullptr, ""));
  auto changed = new_exact_body_from_shape(tolerance, std::move(combined->shape), input->body->key,
                                           input->body->name, std::move(elements));
  if (!changed)
    return fail(std::move(changed.error()));
  auto out = std::make_shared<doc::COut>();
  step_output_push_body(*out, std::move(*changed));
  return out;
}

// std::get throws when the kind holds another step, so only an emboss step may be sent here.
StepOutcome eval_emboss_kind(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  return eval_emboss_step(env.tolerance, ctx, std::get<doc::Emboss>(kind));
}

} // namespace kovra::eval
