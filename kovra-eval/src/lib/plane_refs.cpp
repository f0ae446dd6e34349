// Plane frames of plane references, referenced planar faces and faces of bodies.

#include "kovra-eval/src/lib/plane_refs.hpp"

#include <cmath>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/steps/construct.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using occt::Vec3;

using kovra::core::cross;

// The frame of flat face group `face` of a mesh, or none for a curved or missing group.
std::optional<PlaneFrame> mesh_group_frame(const mesh::MeshBody& body, std::uint64_t face) {
  const auto group = mesh::mesh_face_group(body, face);
  if (!group)
    return std::nullopt;
  auto frame = features::plane_frame_through_point(group->centroid, group->normal);
  if (!frame)
    return std::nullopt;
  return *frame;
}

std::expected<PlaneFrame, std::string> face_plane(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
    auto index = find_stl_face_by_normal(ctx, *input->body, *m, ref);
    if (!index)
      return std::unexpected(std::move(index.error()));
    const auto group = mesh::mesh_face_group(*m, *index);
    if (!group)
      return std::unexpected(std::string("plocha STL není rovinná"));
    auto frame = features::plane_frame_through_point(group->centroid, group->normal);
    if (!frame)
      return std::unexpected(shape_error_to_text(std::move(frame.error())));
    return *frame;
  }
  const auto resolved = doc::eval_ctx_resolve_topo_ref(ctx, ref);
  // A name of an edge or a vertex resolves in another list: no face of the body is meant.
  if (!resolved || resolved->kind != doc::ElemKind::Face)
    return std::unexpected(std::string("plocha pro rovinu nenalezena"));
  const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(*input->geom));
  auto frame =
      features::face_plane_frame(solid.shape_unchecked(), static_cast<std::int32_t>(resolved->index) + 1);
  if (!frame)
    return std::unexpected(shape_error_to_text(std::move(frame.error())));
  return *frame;
}

std::expected<PlaneFrame, std::string> explicit_plane(const EvalContext& ctx,
                                                      const doc::PlaneExplicit& plane) {
  Vec3 origin{};
  Vec3 normal{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = doc::eval_expr_length(ctx, plane.origin[i].text);
    if (!v)
      return std::unexpected(std::move(v.error()));
    origin[i] = *v;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = doc::eval_expr_number(ctx, plane.normal[i].text);
    if (!v)
      return std::unexpected(std::move(v.error()));
    normal[i] = *v;
  }
  // The hint follows the direction, not its length: (0.5, 0.5, 0) and (5, 5, 0) are one plane.
  const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  const double x = length > 0.0 && std::isfinite(length) ? normal[0] / length : normal[0];
  const Vec3 hint = std::fabs(x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  auto frame = features::plane_frame_from_normal(origin, normal, hint);
  if (!frame)
    return std::unexpected(shape_error_to_text(std::move(frame.error())));
  return *frame;
}

} // namespace

PlaneFrame origin_plane_frame(doc::OriginPlane plane) {
  switch (plane) {
  case doc::OriginPlane::xz:
    return PlaneFrame{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
  case doc::OriginPlane::yz:
    return PlaneFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  case doc::OriginPlane::xy:
  default:
    return PlaneFrame{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  }
}

std::expected<PlaneFrame, std::string> resolve_plane_ref(const EvalContext& ctx, const doc::PlaneRef& ref) {
  if (const auto* o = std::get_if<doc::OriginPlane>(&ref))
    return origin_plane_frame(*o);
  if (const auto* step = std::get_if<doc::StepRef>(&ref))
    return construct_plane_of_step(ctx, step->id);
  if (const auto* face = std::get_if<doc::TopoRef>(&ref))
    return face_plane(ctx, *face);
  if (const auto* e = std::get_if<doc::PlaneExplicit>(&ref))
    return explicit_plane(ctx, *e);
  const auto& fp = std::get<doc::PlaneFacePoint>(ref);
  auto frame = resolve_planar_face_ref(ctx, fp.face);
  if (!frame)
    return frame;
  const Vec3 y = cross(frame->normal, frame->x_dir);
  for (std::size_t i = 0; i < 3; ++i)
    frame->origin[i] += fp.at[0] * frame->x_dir[i] + fp.at[1] * y[i];
  return frame;
}

std::expected<PlaneFrame, std::string> resolve_planar_face_ref(const EvalContext& ctx,
                                                               const doc::TopoRef& face) {
  auto input = eval_ctx_body_geom(ctx, face.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  std::uint32_t index = 0;
  if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
    auto found = find_stl_face_by_normal(ctx, *input->body, *m, face);
    if (!found)
      return std::unexpected(std::move(found.error()));
    index = *found;
  } else {
    const auto resolved = doc::eval_ctx_resolve_topo_ref(ctx, face);
    if (!resolved || resolved->kind != doc::ElemKind::Face)
      return std::unexpected(std::string("plocha nenalezena"));
    index = resolved->index;
  }
  auto frame = body_face_geometry(*input->body, index);
  if (!frame)
    return std::unexpected(std::string("plocha není rovinná"));
  return *frame;
}

namespace {

// The frame of a body's face: a mesh's flat group, or what `exact_frame` makes of the exact solid's
// face (kernel id face + 1); none for a solid of another thread.
template <class ExactFrame>
std::optional<PlaneFrame> body_frame(const CBody& body, std::uint32_t face, ExactFrame exact_frame) {
  const BodyGeom* geom = body_geom_ref(body);
  if (!geom)
    return std::nullopt;
  if (const auto* m = std::get_if<mesh::MeshBody>(geom))
    return mesh_group_frame(*m, face);
  const ExactSolid* solid = geom_as_exact_on_thread(*geom);
  if (!solid)
    return std::nullopt;
  return exact_frame(solid->shape_unchecked(), static_cast<std::int32_t>(face) + 1);
}

} // namespace

std::optional<PlaneFrame> body_face_geometry(const CBody& body, std::uint32_t face) {
  return body_frame(body, face, [](occt::ShapeRef shape, std::int32_t id) -> std::optional<PlaneFrame> {
    const auto info = occt::shape_face_info(shape, id);
    if (!info || !std::holds_alternative<occt::PlaneFaceInfo>(*info))
      return std::nullopt;
    const auto centroid = features::face_centroid(shape, id);
    const auto own = features::face_plane_frame(shape, id);
    if (!centroid || !own)
      return std::nullopt;
    auto frame = features::plane_frame_through_point(*centroid, own->normal);
    if (!frame)
      return std::nullopt;
    return *frame;
  });
}

std::optional<PlaneFrame> body_edge_geometry(const CBody& body, std::uint32_t face) {
  return body_frame(body, face, [](occt::ShapeRef shape, std::int32_t id) -> std::optional<PlaneFrame> {
    auto frame = features::face_plane_frame(shape, id);
    if (!frame)
      return std::nullopt;
    return *frame;
  });
}

} // namespace kovra::eval
