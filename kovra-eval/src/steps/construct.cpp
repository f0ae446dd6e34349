// Construction plane, axis and point steps.

#include "kovra-eval/src/steps/construct.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/unit.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval {
namespace {

using core::add;
using core::cross;
using core::dot;
using core::length;
using core::scaled;
using core::sub;

using kovra::core::fail;
// Stands beside the string version brought in by the using declaration, so the steps below can
// write the same fail(std::move(x.error())) for expression errors and for kernel errors, which are
// turned into text here.
std::unexpected<std::string> fail(features::FeatureError error) {
  return std::unexpected(shape_error_to_text(std::move(error)));
}

// Element lists count from 0 and the kernel's numbering from 1, so index 0 becomes 1. The calls
// into features that take a face or edge number of an exact shape go through here; mesh groups use
// the plain index.
std::int32_t kernel_id(std::uint32_t index) {
  return static_cast<std::int32_t>(index) + 1;
}

Vec3d midpoint(const Vec3d& a, const Vec3d& b) {
  return scaled(add(a, b), 0.5);
}

// A direction of unit length; a shorter one than 1e-12 stays as it is (the operations refuse it).
Vec3d normalised(const Vec3d& v) {
  const double len = length(v);
  return len < 1e-12 ? v : scaled(v, 1 / len);
}

// The helper axis the construction rules cross a direction with, picked on the unit direction.
Vec3d helper_axis(const Vec3d& unit_dir) {
  return std::fabs(unit_dir[0]) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
}

// Takes away the signed distance along the normal, which must have unit length. With the plane z =
// 0, the point (1, 2, 5) gives (1, 2, 0).
Vec3d project_onto_plane(const PlaneFrame& plane, const Vec3d& p) {
  return sub(p, scaled(plane.normal, dot(sub(p, plane.origin), plane.normal)));
}

// The stored order is origin, normal, x direction. construct_plane_of_step and
// construct_plane_input read the nine numbers back by position, so the three must change together.
std::array<double, 9> plane_geom(const PlaneFrame& f) {
  return {f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
          f.normal[2], f.x_dir[0],  f.x_dir[1],  f.x_dir[2]};
}
// An axis fills the first six places and leaves the rest 0, so that all construction elements
// share one array type; a point fills three.
std::array<double, 9> axis_geom(const Vec3d& origin, const Vec3d& dir) {
  return {origin[0], origin[1], origin[2], dir[0], dir[1], dir[2], 0, 0, 0};
}
std::array<double, 9> point_geom(const Vec3d& p) {
  return {p[0], p[1], p[2], 0, 0, 0, 0, 0, 0};
}

// The centre and size serve only the display extent of what is built, so the geometry operations
// get the bare line.
features::AxisLine kernel_axis(const AxisLine& a) {
  return {a.origin, a.dir};
}

// The exact solid of an input body, "potřebuje přesné těleso (ne STL)" for a mesh; fatal for a
// solid of another thread.
std::expected<const ExactSolid*, std::string> exact_solid_needed(const InputBody& input) {
  const ExactSolid* solid = geom_as_exact_checked(*input.geom);
  if (!solid)
    return fail("potřebuje přesné těleso (ne STL)");
  return solid;
}

std::expected<double, std::string> angle_in_degrees(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_in_unit(ctx, text.text, doc::Unit::deg);
  if (!v)
    return fail(std::move(v.error()));
  return *v;
}

// The first planar face next to an edge reference, tried face name by face name.
std::optional<PlaneFrame> planar_face_next_to_edge(const EvalContext& ctx, const doc::TopoRef& ref) {
  // A wrong kind of reference, a missing body or a body without element names gives nullopt and
  // not an error, because plane_at_angle has a fallback frame for that case.
  const auto* edge = std::get_if<doc::EdgeName>(&ref.name);
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!edge || !input || !input->body->elements)
    return std::nullopt;
  const auto& faces = input->body->elements->faces;
  for (const doc::FaceName& name : edge->faces) {
    const auto entry = std::ranges::find_if(faces, [&](const doc::NamedElem& e) {
      const auto* f = std::get_if<doc::FaceName>(&e.name);
      return f && *f == name;
    });
    // A face named by the edge may no longer be in the body; the next name is tried.
    if (entry == faces.end())
      continue;
    // The position in the element list is the face's index, which both the exact solid and the
    // mesh groups are addressed by.
    const auto index = static_cast<std::uint32_t>(entry - faces.begin());
    if (const ExactSolid* solid = geom_as_exact_checked(*input->geom)) {
      // A curved face gives no frame, and the search goes on to the edge's next face.
      if (auto frame = features::face_plane_frame(solid->shape_unchecked(), kernel_id(index)))
        return *frame;
    } else if (const auto* mesh = std::get_if<mesh::MeshBody>(input->geom)) {
      // Only flat groups come back.
      if (const auto group = mesh::mesh_face_group(*mesh, index))
        if (auto frame = features::plane_frame_through_point(group->centroid, group->normal))
          return *frame;
    }
  }
  return std::nullopt;
}

// Planes ----------------------------------------------------------------------------------------

std::expected<PlaneInput, std::string> plane_offset(const EvalContext& ctx, const doc::PlaneOffset& m) {
  auto p = construct_plane_input(ctx, m.plane);
  if (!p)
    return p;
  auto d = doc::eval_expr_length(ctx, m.distance.text);
  if (!d)
    return fail(std::move(d.error()));
  // The distance is signed: a negative one moves the plane against its normal. Origin and centre
  // shift together, so the centre stays where it was relative to the plane.
  const Vec3d shift = scaled(p->frame.normal, *d);
  return PlaneInput{
      {add(p->frame.origin, shift), p->frame.normal, p->frame.x_dir}, add(p->center, shift), p->size};
}

// Turns a base plane about the axis. The base decides where angle 0 lies: a fixed plane for the
// model's own axes, a neighbouring flat face for an edge, and otherwise a frame made up from the
// direction.
std::expected<PlaneInput, std::string> plane_at_angle(const EvalContext& ctx, const doc::PlaneAtAngle& m) {
  auto a = resolve_axis_ref(ctx, m.axis);
  if (!a)
    return fail(std::move(a.error()));
  std::optional<PlaneFrame> base;
  if (const auto* origin = std::get_if<doc::OriginAxis>(&m.axis)) {
    // Each base must contain the axis it is turned about. The plane with normal (0, 0, 1) holds X
    // and Y but not Z, so Z gets the one with normal (0, −1, 0).
    base = *origin == doc::OriginAxis::z ? PlaneFrame{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}}
                                         : PlaneFrame{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  } else if (const auto* edge = std::get_if<doc::TopoRef>(&m.axis)) {
    base = planar_face_next_to_edge(ctx, *edge);
  }
  // Reached when the axis is of another kind or the edge has no flat neighbour. The normal is at
  // right angles to the axis, so the axis lies in the plane: direction (0, 0, 1) crossed with
  // helper (1, 0, 0) gives (0, 1, 0). The helper rule avoids a near-parallel pair, whose cross
  // product would vanish.
  if (!base) {
    const Vec3d d = normalised(a->dir);
    base = PlaneFrame{a->origin, cross(d, helper_axis(d)), d};
  }
  auto theta = angle_in_degrees(ctx, m.angle);
  if (!theta)
    return fail(std::move(theta.error()));
  auto frame = features::plane_at_angle_frame(*base, kernel_axis(*a), *theta);
  if (!frame)
    return fail(std::move(frame.error()));
  // The plane is shown around the axis it turns about, at the axis's size, so changing the angle
  // does not move the centre.
  return PlaneInput{*frame, a->center, a->size};
}

// Builds a plane touching a curved face at an angle counted from a reference direction. It needs
// the face's axis, hence an exact solid.
std::expected<PlaneInput, std::string> plane_tangent(const EvalContext& ctx, const doc::PlaneTangent& m) {
  auto input = eval_ctx_body_geom(ctx, m.face.body);
  if (!input)
    return fail(std::move(input.error()));
  auto solid = exact_solid_needed(*input);
  if (!solid)
    return fail(std::move(solid.error()));
  auto index = resolve_topo_ref_of_kind(ctx, m.face, doc::ElemKind::Face);
  if (!index)
    return fail(std::move(index.error()));
  const occt::ShapeRef shape = (*solid)->shape_unchecked();
  auto axis = features::face_axis(shape, kernel_id(*index));
  if (!axis)
    return fail(std::move(axis.error()));
  auto r = construct_plane_input(ctx, m.reference);
  if (!r)
    return r;
  Vec3d reference = r->frame.normal;
  // A reference normal parallel to the axis has no sideways part to count the angle from. The
  // direction from the axis to the point stored in the face reference is used instead: for the Z
  // axis and the point (3, 4, 7), the nearest axis point is (0, 0, 7) and the reference becomes
  // (3, 4, 0). Without a stored point the parallel normal is passed on as it is.
  if (length(cross(r->frame.normal, axis->direction)) < 1e-6 && m.face.hint) {
    const Vec3d& h = m.face.hint->point;
    reference = sub(h, project_point_on_line(axis->origin, axis->direction, h));
  }
  auto theta = angle_in_degrees(ctx, m.angle);
  if (!theta)
    return fail(std::move(theta.error()));
  auto frame = features::tangent_plane_frame(shape, kernel_id(*index), *theta, reference);
  if (!frame)
    return fail(std::move(frame.error()));
  // Without a display mesh there is no extent, and the size is 0; the plane itself does not depend
  // on it.
  const auto bounds = face_display_bounds(*input->body, *index);
  return PlaneInput{*frame, frame->origin, bounds ? bounds->half_diagonal : 0};
}

std::expected<PlaneInput, std::string> plane_midplane(const EvalContext& ctx, const doc::PlaneMidplane& m) {
  auto a = construct_plane_input(ctx, m.a);
  if (!a)
    return a;
  auto b = construct_plane_input(ctx, m.b);
  if (!b)
    return b;
  auto frame = features::midplane_frame(a->frame, b->frame);
  if (!frame)
    return fail(std::move(frame.error()));
  // The point halfway between the two centres need not lie in the new plane, so it is projected
  // onto it. The larger of the two sizes is used.
  return PlaneInput{*frame, project_onto_plane(*frame, midpoint(a->center, b->center)),
                    std::max(a->size, b->size)};
}

std::expected<PlaneInput, std::string> plane_perpendicular(const EvalContext& ctx,
                                                           const doc::PlanePerpendicular& m) {
  auto a = resolve_axis_ref(ctx, m.axis);
  if (!a)
    return fail(std::move(a.error()));
  auto p = resolve_point_ref(ctx, m.point);
  if (!p)
    return fail(std::move(p.error()));
  // The direction is brought to unit length here, but one too short to normalise goes through
  // unchanged and is left to the operation to refuse.
  auto frame = features::plane_perpendicular_to_axis({a->origin, normalised(a->dir)}, *p);
  if (!frame)
    return fail(std::move(frame.error()));
  // Centred on the chosen point and not on the axis, since the plane is placed by that point.
  return PlaneInput{*frame, *p, a->size};
}

std::expected<PlaneInput, std::string> plane_two_edges(const EvalContext& ctx, const doc::PlaneTwoEdges& m) {
  auto a = resolve_axis_ref(ctx, m.a);
  if (!a)
    return fail(std::move(a.error()));
  auto b = resolve_axis_ref(ctx, m.b);
  if (!b)
    return fail(std::move(b.error()));
  auto frame = features::plane_through_edges(kernel_axis(*a), kernel_axis(*b));
  if (!frame)
    return fail(std::move(frame.error()));
  // Same rule as for the midplane: the halfway point of the two edges' centres, dropped onto the
  // plane.
  return PlaneInput{*frame, project_onto_plane(*frame, midpoint(a->center, b->center)),
                    std::max(a->size, b->size)};
}

std::expected<PlaneInput, std::string> plane_three_points(const EvalContext& ctx,
                                                          const doc::PlaneThreePoints& m) {
  Vec3d p[3];
  // Pointers let one loop resolve the three references in the order a, b, c; the first that fails
  // decides the message.
  const doc::PointRef* refs[3] = {&m.a, &m.b, &m.c};
  for (int i = 0; i < 3; ++i) {
    auto r = resolve_point_ref(ctx, *refs[i]);
    if (!r)
      return fail(std::move(r.error()));
    p[i] = *r;
  }
  auto frame = features::plane_through_points(p[0], p[1], p[2]);
  if (!frame)
    return fail(std::move(frame.error()));
  // The centroid of points in a plane lies in that plane, so no projection is needed. The size
  // reaches the farthest point with a fifth to spare: (0, 0, 0), (6, 0, 0) and (0, 6, 0) give
  // centroid (2, 2, 0), a reach of about 4.47 and a size of about 5.37.
  const Vec3d g = scaled(add(add(p[0], p[1]), p[2]), 1.0 / 3);
  double reach = 0;
  for (const Vec3d& q : p)
    reach = std::max(reach, length(sub(q, g)));
  return PlaneInput{*frame, g, 1.2 * reach};
}

std::expected<PlaneInput, std::string> plane_along_path(const EvalContext& ctx,
                                                        const doc::PlaneAlongPath& m) {
  auto t = doc::eval_expr_number(ctx, m.position.text);
  if (!t)
    return fail(std::move(t.error()));
  // The position is evaluated as a plain number, not a length, and handed on without a range check
  // here.
  auto e = point_on_edge_ref(ctx, m.path, *t);
  if (!e)
    return fail(std::move(e.error()));
  const Vec3d tangent = normalised(e->tangent);
  // The tangent becomes the plane's normal. The x direction only has to be at right angles to it,
  // so it comes from the helper axis: a tangent along Z gives (0, 0, 1) × (1, 0, 0) = (0, 1, 0).
  // Along a curved path it can jump where the helper changes from X to Y.
  auto frame = features::plane_frame_from_normal(e->point, e->tangent, cross(tangent, helper_axis(tangent)));
  if (!frame)
    return fail(std::move(frame.error()));
  return PlaneInput{*frame, e->point, 0.6 * e->half_length};
}

// Axes ----------------------------------------------------------------------------------------------

using AxisResult = std::expected<AxisLine, std::string>; // origin, unit dir, centre, size

// Takes the axis of a face of an exact solid, then uses the face's display box to decide which
// stretch of that endless line to show.
AxisResult axis_through_cylinder(const EvalContext& ctx, const doc::AxisThroughCylinder& m) {
  auto input = eval_ctx_body_geom(ctx, m.face.body);
  if (!input)
    return fail(std::move(input.error()));
  auto solid = exact_solid_needed(*input);
  if (!solid)
    return fail(std::move(solid.error()));
  auto index = resolve_topo_ref_of_kind(ctx, m.face, doc::ElemKind::Face);
  if (!index)
    return fail(std::move(index.error()));
  auto axis = features::face_axis((*solid)->shape_unchecked(), kernel_id(*index));
  if (!axis)
    return fail(std::move(axis.error()));
  // The axis origin can lie far from the face along the line, so the box centre is projected onto
  // the axis to place the shown stretch beside the face. The factor 1.2 lets it stick out past the
  // ends.
  if (const auto bounds = face_display_bounds(*input->body, *index))
    return AxisLine{axis->origin, axis->direction,
                    project_point_on_line(axis->origin, axis->direction, bounds->center),
                    1.2 * bounds->half_diagonal};
  // Without a display mesh the line is still exact; just the centre falls back to its origin and
  // the size to 0.
  return AxisLine{axis->origin, axis->direction, axis->origin, 0};
}

AxisResult axis_perpendicular_at_point(const EvalContext& ctx, const doc::AxisPerpendicularAtPoint& m) {
  auto f = planar_face_ref_frame(ctx, m.face);
  if (!f)
    return fail(std::move(f.error()));
  auto p = resolve_point_ref(ctx, m.point);
  if (!p)
    return fail(std::move(p.error()));
  const Vec3d& n = f->frame.normal;
  // The foot of the perpendicular from the point to the face's plane. The axis starts there, so a
  // chosen point above the face still gives an axis standing on the face.
  const Vec3d q = sub(*p, scaled(n, dot(sub(*p, f->frame.origin), n)));
  // The floor of 5 covers tiny faces and those without display bounds, whose size is 0: the axis
  // then gets 0.6 · 5 = 3.
  return AxisLine{q, n, q, 0.6 * std::max(f->size, 5.0)};
}

AxisResult axis_two_planes(const EvalContext& ctx, const doc::AxisTwoPlanes& m) {
  auto a = construct_plane_input(ctx, m.a);
  if (!a)
    return fail(std::move(a.error()));
  auto b = construct_plane_input(ctx, m.b);
  if (!b)
    return fail(std::move(b.error()));
  // Two planes give a line only when they cross; the operation's error for other pairs is passed
  // on.
  auto line = features::planes_intersection_axis(a->frame, b->frame);
  if (!line)
    return fail(std::move(line.error()));
  // The line's own origin may be far from both planes' shown areas, so the middle of their
  // centres, projected onto the line, is used as the centre.
  return AxisLine{line->origin, line->direction,
                  project_point_on_line(line->origin, line->direction, midpoint(a->center, b->center)),
                  std::max(a->size, b->size)};
}

AxisResult axis_two_points(const EvalContext& ctx, const doc::AxisTwoPoints& m) {
  auto a = resolve_point_ref(ctx, m.a);
  if (!a)
    return fail(std::move(a.error()));
  auto b = resolve_point_ref(ctx, m.b);
  if (!b)
    return fail(std::move(b.error()));
  auto line = features::axis_through_points(*a, *b);
  if (!line)
    return fail(std::move(line.error()));
  // An axis's size is counted from the centre to one end: points 10 apart give 6, so the line
  // passes each point by 1.
  return AxisLine{line->origin, line->direction, midpoint(*a, *b), 0.6 * length(sub(*b, *a))};
}

AxisResult axis_through_edge(const EvalContext& ctx, const doc::AxisThroughEdge& m) {
  auto input = eval_ctx_body_geom(ctx, m.edge.body);
  if (!input)
    return fail(std::move(input.error()));
  // A mesh has no kernel edge to ask, so the line comes from the mesh edge reference. Its size is
  // stretched by the same 1.2 as for an exact edge below.
  if (std::holds_alternative<mesh::MeshBody>(*input->geom)) {
    auto l = line_of_edge_ref(ctx, m.edge);
    if (!l)
      return l;
    return AxisLine{l->origin, l->dir, l->center, 1.2 * l->size};
  }
  auto index = resolve_topo_ref_of_kind(ctx, m.edge, doc::ElemKind::Edge);
  if (!index)
    return fail(std::move(index.error()));
  // Meshes have returned above, so the body is exact here.
  const ExactSolid* solid = geom_as_exact_checked(*input->geom);
  auto axis = features::edge_axis(solid->shape_unchecked(), kernel_id(*index));
  if (!axis)
    return fail(std::move(axis.error()));
  // The edge's display polyline gives the extent: the mean of its points, projected onto the axis,
  // is the centre, and half its length times 1.2 the size. An edge 20 long gets 12, which is 2
  // past each end.
  if (const auto poly = display_edge_points(body_edge_lines(*input->body), *index)) {
    Vec3d mean{};
    for (const Vec3d& p : *poly)
      mean = add(mean, p);
    mean = scaled(mean, 1.0 / static_cast<double>(poly->size()));
    return AxisLine{axis->origin, axis->direction, project_point_on_line(axis->origin, axis->direction, mean),
                    1.2 * polyline_length(*poly) / 2};
  }
  // The line does not depend on the display mesh; without one the centre is the axis origin and
  // the size 0.
  return AxisLine{axis->origin, axis->direction, axis->origin, 0};
}

// Points --------------------------------------------------------------------------------------------

using PointResult = std::expected<Vec3d, std::string>;

PointResult point_two_edges(const EvalContext& ctx, const doc::PointTwoEdges& m) {
  auto a = resolve_axis_ref(ctx, m.a);
  if (!a)
    return fail(std::move(a.error()));
  auto b = resolve_axis_ref(ctx, m.b);
  if (!b)
    return fail(std::move(b.error()));
  // Whether two lines meet is decided by the operation, not here; its error text becomes the
  // step's.
  auto p = features::edges_intersection_point(kernel_axis(*a), kernel_axis(*b));
  if (!p)
    return fail(std::move(p.error()));
  return *p;
}

PointResult point_three_planes(const EvalContext& ctx, const doc::PointThreePlanes& m) {
  PlaneFrame f[3];
  const doc::PlaneRef* refs[3] = {&m.a, &m.b, &m.c};
  for (int i = 0; i < 3; ++i) {
    auto r = construct_plane_input(ctx, *refs[i]);
    if (!r)
      return fail(std::move(r.error()));
    // Only the frame is kept, since a point needs neither the planes' centres nor their sizes.
    f[i] = r->frame;
  }
  // Planes that share no single point, such as two parallel ones, have no answer, and the
  // operation's error is passed on.
  auto p = features::planes_intersection_point(f[0], f[1], f[2]);
  if (!p)
    return fail(std::move(p.error()));
  return *p;
}

// Serves two kinds of reference: a circular edge gives the circle's centre, and a spherical or
// toroidal face its middle.
PointResult point_circle_center(const EvalContext& ctx, const doc::PointCircleCenter& m) {
  auto input = eval_ctx_body_geom(ctx, m.edge.body);
  if (!input)
    return fail(std::move(input.error()));
  auto solid = exact_solid_needed(*input);
  if (!solid)
    return fail(std::move(solid.error()));
  const occt::ShapeRef shape = (*solid)->shape_unchecked();
  const bool face = std::holds_alternative<doc::FaceName>(m.edge.name);
  // Faces and edges are numbered separately, so the same flag has to choose both the kind looked
  // up here and the operation called below; a face index given to the edge operation would address
  // an unrelated edge.
  auto index = resolve_topo_ref_of_kind(ctx, m.edge, face ? doc::ElemKind::Face : doc::ElemKind::Edge);
  if (!index)
    return fail(std::move(index.error()));
  auto p = face ? features::face_sphere_torus_center(shape, kernel_id(*index))
                : features::edge_circle_info(shape, kernel_id(*index));
  if (!p)
    return fail(std::move(p.error()));
  return *p;
}

PointResult point_edge_and_plane(const EvalContext& ctx, const doc::PointEdgeAndPlane& m) {
  auto l = resolve_axis_ref(ctx, m.edge);
  if (!l)
    return fail(std::move(l.error()));
  // Taken through construct_plane_input, so the plane may be a construction plane, a flat face or
  // one of the other plane references.
  auto plane = construct_plane_input(ctx, m.plane);
  if (!plane)
    return fail(std::move(plane.error()));
  auto p = features::edge_plane_intersection_point(kernel_axis(*l), plane->frame);
  if (!p)
    return fail(std::move(p.error()));
  return *p;
}

PointResult point_along_path(const EvalContext& ctx, const doc::PointAlongPath& m) {
  auto t = doc::eval_expr_number(ctx, m.position.text);
  if (!t)
    return fail(std::move(t.error()));
  // Uses the same lookup and the same position number as plane_along_path, so a point and a plane
  // with equal path and position fall together.
  auto e = point_on_edge_ref(ctx, m.path, *t);
  if (!e)
    return fail(std::move(e.error()));
  return e->point;
}

// Joins the lambdas into one callable so that std::visit picks the one for the alternative held.
// An alternative that no lambda accepts fails to compile, which points out the place to extend
// when a method is added.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// Shared plane inputs -----------------------------------------------------------------------------

std::optional<FaceBounds> face_display_bounds(const CBody& body, std::uint32_t face_index) {
  // The bounds come from the triangles made for display, so they are approximate on curved faces
  // and absent when the body has no display mesh. Callers use them for centre and size, not for
  // the geometry itself.
  const GeomHolder* holder = body_geom_holder(body);
  if (!holder || !holder->display)
    return std::nullopt;
  const occt::RenderMesh& m = holder->display->mesh;
  // Taking the smaller count keeps both arrays within bounds when their lengths do not match: 10
  // face entries with 27 indices give 9 triangles.
  const std::size_t triangles = std::min(m.triangle_faces.size(), m.indices.size() / 3);
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starting from an empty box turned inside out, the first coordinate read replaces both ends.
  Vec3d lo{inf, inf, inf};
  Vec3d hi{-inf, -inf, -inf};
  bool any = false;
  for (std::size_t t = 0; t < triangles; ++t) {
    if (m.triangle_faces[t] != face_index)
      continue;
    for (std::size_t k = 0; k < 3; ++k) {
      // A vertex number past the end is skipped, and the triangle's other corners still count.
      const std::uint32_t v = m.indices[3 * t + k];
      if (v >= m.positions.size())
        continue;
      for (std::size_t c = 0; c < 3; ++c) {
        const double x = m.positions[v][c];
        lo[c] = std::fmin(lo[c], x); // fmin and fmax pass over NaN
        hi[c] = std::fmax(hi[c], x);
      }
    }
    any = true;
  }
  // The flag alone is not enough: when the matching triangles had no usable vertex, the lower
  // corner is still infinite and no bounds are returned.
  if (!any || !std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(lo[2]))
    return std::nullopt;
  // Half the box diagonal, so the size covers the face in all directions from the centre. A flat
  // face of 3 by 4 along the axes gives 2.5.
  return FaceBounds{midpoint(lo, hi), length(sub(hi, lo)) / 2};
}

// Reads the plane from the output of an earlier step, so that step must have been computed before
// this one; a step without output or without a construction element gives the first error, an axis
// or a point the second.
std::expected<PlaneFrame, std::string> construct_plane_of_step(const EvalContext& ctx, doc::StepId id) {
  const doc::COut* out = doc::eval_ctx_step_output(ctx, id);
  const ConstructElem* elem = out ? step_output_construct(*out) : nullptr;
  if (!elem)
    return fail("konstrukční rovina není spočítaná");
  if (elem->kind != ConstructKind::plane)
    return fail("konstrukční prvek není rovina");
  const auto& g = elem->geom;
  return PlaneFrame{{g[0], g[1], g[2]}, {g[3], g[4], g[5]}, {g[6], g[7], g[8]}};
}

// Gives a plane reference together with a centre and size to show it by. Construction steps and
// flat faces bring an extent of their own; the remaining kinds get one made up from their frame.
std::expected<PlaneInput, std::string> construct_plane_input(const EvalContext& ctx,
                                                             const doc::PlaneRef& ref) {
  if (const auto* step = std::get_if<doc::StepRef>(&ref)) {
    const doc::COut* out = doc::eval_ctx_step_output(ctx, step->id);
    const ConstructElem* elem = out ? step_output_construct(*out) : nullptr;
    if (!elem)
      return fail("konstrukční prvek není spočítaný");
    if (elem->kind != ConstructKind::plane)
      return fail("konstrukční prvek není rovina");
    // Same order of numbers as plane_geom writes. Unlike construct_plane_of_step, the stored
    // centre and size are kept, so a plane built on this one takes over its extent.
    const auto& g = elem->geom;
    return PlaneInput{{{g[0], g[1], g[2]}, {g[3], g[4], g[5]}, {g[6], g[7], g[8]}}, elem->center, elem->size};
  }
  if (const auto* face = std::get_if<doc::TopoRef>(&ref))
    return planar_face_ref_frame(ctx, *face);
  auto frame = resolve_plane_ref(ctx, ref);
  if (!frame)
    return fail(std::move(frame.error()));
  // Such a plane has no outline, so the centre is its origin and the size 0; callers that need a
  // visible extent must supply their own minimum.
  return PlaneInput{*frame, frame->origin, 0};
}

// Finds the frame of a flat face on a mesh or an exact body. Both branches also leave the face's
// index, which the display bounds at the end are looked up by.
std::expected<PlaneInput, std::string> planar_face_ref_frame(const EvalContext& ctx,
                                                             const doc::TopoRef& face) {
  auto input = eval_ctx_body_geom(ctx, face.body);
  if (!input)
    return fail(std::move(input.error()));
  // A mesh's faces are its flat face groups.
  std::uint32_t index = 0;
  features::FeatureResult<PlaneFrame> frame;
  if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
    auto group_index = find_stl_face_by_normal(ctx, *input->body, *m, face);
    if (!group_index)
      return fail(std::move(group_index.error()));
    index = *group_index;
    // A group without a result is not flat, so it cannot carry a plane and the reference is
    // refused.
    const auto group = mesh::mesh_face_group(*m, index);
    if (!group)
      return fail("plocha STL není rovinná");
    frame = features::plane_frame_through_point(group->centroid, group->normal);
  } else {
    // On an exact body the face is found by its name; a curved one is found too, and is refused
    // only when face_plane_frame fails.
    auto found = resolve_topo_ref_of_kind(ctx, face, doc::ElemKind::Face);
    if (!found)
      return fail(std::move(found.error()));
    index = *found;
    const ExactSolid* solid = geom_as_exact_checked(*input->geom);
    frame = features::face_plane_frame(solid->shape_unchecked(), kernel_id(index));
  }
  if (!frame)
    return fail(std::move(frame.error()));
  // The centre of a tilted face's box can lie off the face's plane. For the triangle (1, 0, 0),
  // (0, 1, 0), (0, 0, 1) the box centre is (0.5, 0.5, 0.5), and the projection brings it to (1/3,
  // 1/3, 1/3).
  if (const auto bounds = face_display_bounds(*input->body, index))
    return PlaneInput{*frame, project_onto_plane(*frame, bounds->center), bounds->half_diagonal};
  return PlaneInput{*frame, frame->origin, 0};
}

// Steps ---------------------------------------------------------------------------------------------

StepOutcome eval_construct_plane(const EvalContext& ctx, const doc::ConstructPlane& plane) {
  // The step type derives from its variant, and the cast hands std::visit that base. All the plane
  // methods return the same PlaneInput, so a new method needs one builder and one line here.
  auto made =
      std::visit(Overloaded{[&](const doc::PlaneOffset& m) { return plane_offset(ctx, m); },
                            [&](const doc::PlaneAtAngle& m) { return plane_at_angle(ctx, m); },
                            [&](const doc::PlaneTangent& m) { return plane_tangent(ctx, m); },
                            [&](const doc::PlaneMidplane& m) { return plane_midplane(ctx, m); },
                            [&](const doc::PlanePerpendicular& m) { return plane_perpendicular(ctx, m); },
                            [&](const doc::PlaneTwoEdges& m) { return plane_two_edges(ctx, m); },
                            [&](const doc::PlaneThreePoints& m) { return plane_three_points(ctx, m); },
                            [&](const doc::PlaneAlongPath& m) { return plane_along_path(ctx, m); }},
                 static_cast<const doc::ConstructPlane::variant&>(plane));
  if (!made)
    return fail(std::move(made.error()));
  // The nine numbers are what later steps build on; centre and size travel beside them for the
  // shown extent.
  return construct_output(ConstructKind::plane, plane_geom(made->frame), made->center, made->size);
}

StepOutcome eval_construct_axis(const EvalContext& ctx, const doc::ConstructAxis& axis) {
  auto made = std::visit(
      Overloaded{[&](const doc::AxisThroughCylinder& m) { return axis_through_cylinder(ctx, m); },
                 [&](const doc::AxisPerpendicularAtPoint& m) { return axis_perpendicular_at_point(ctx, m); },
                 [&](const doc::AxisTwoPlanes& m) { return axis_two_planes(ctx, m); },
                 [&](const doc::AxisTwoPoints& m) { return axis_two_points(ctx, m); },
                 [&](const doc::AxisThroughEdge& m) { return axis_through_edge(ctx, m); }},
      static_cast<const doc::ConstructAxis::variant&>(axis));
  if (!made)
    return fail(std::move(made.error()));
  // The direction is stored as the builder gave it, without normalising it again.
  return construct_output(ConstructKind::axis, axis_geom(made->origin, made->dir), made->center, made->size);
}

StepOutcome eval_construct_point(const EvalContext& ctx, const doc::ConstructPoint& point) {
  // A vertex is resolved directly; the other methods have their own builders above, all ending in
  // a single model point.
  auto made =
      std::visit(Overloaded{[&](const doc::PointAtVertex& m) { return resolve_vertex_ref(ctx, m.vertex); },
                            [&](const doc::PointTwoEdges& m) { return point_two_edges(ctx, m); },
                            [&](const doc::PointThreePlanes& m) { return point_three_planes(ctx, m); },
                            [&](const doc::PointCircleCenter& m) { return point_circle_center(ctx, m); },
                            [&](const doc::PointEdgeAndPlane& m) { return point_edge_and_plane(ctx, m); },
                            [&](const doc::PointAlongPath& m) { return point_along_path(ctx, m); }},
                 static_cast<const doc::ConstructPoint::variant&>(point));
  if (!made)
    return fail(std::move(made.error()));
  // The point is its own centre, and its size is 0 because it has no extent.
  return construct_output(ConstructKind::point, point_geom(*made), *made, 0);
}

} // namespace kovra::eval
