// Stand-ins for the shared reference, naming and target services (see the header).

#include "kovra-eval/src/steps/primitive_refs.hpp"

#include <cmath>
#include <variant>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-features/src/combine.hpp"

namespace kovra::eval::body_standin {

namespace {

using features::PlaneAxes;
using PlaneResult = std::expected<PlaneAxes, std::string>;

// Each frame is origin, normal, x direction. The xz plane has its normal along -Y so that normal
// cross x gives +Z: a sketch's y axis then points up, as it does on yz.
PlaneResult origin_plane(doc::OriginPlane p) {
  switch (p) {
  case doc::OriginPlane::xy:
    return PlaneAxes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  case doc::OriginPlane::xz:
    return PlaneAxes{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
  case doc::OriginPlane::yz:
    return PlaneAxes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  }
  // Reached only by a value outside the enumerators; it is treated as xy.
  return PlaneAxes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
}

// The origin is read as lengths and the normal as plain numbers, since a direction carries no
// unit. The frame builder gets the normal as entered and may refuse it.
PlaneResult explicit_plane(const doc::EvalContext& ctx, const doc::PlaneExplicit& p) {
  occt::Vec3 origin{}, normal{};
  for (int i = 0; i < 3; ++i) {
    auto v = doc::eval_expr_length(ctx, p.origin[i].text);
    if (!v)
      return std::unexpected(v.error());
    origin[i] = *v;
  }
  for (int i = 0; i < 3; ++i) {
    auto v = doc::eval_expr_number(ctx, p.normal[i].text);
    if (!v)
      return std::unexpected(v.error());
    normal[i] = *v;
  }
  const occt::Vec3 hint = std::abs(normal[0]) < 0.9 ? occt::Vec3{1, 0, 0} : occt::Vec3{0, 1, 0};
  auto frame = features::plane_frame_from_normal(origin, normal, hint);
  if (!frame)
    return std::unexpected(shape_error_to_text(frame.error()));
  return *frame;
}

// The exact solid and kernel face id of a face reference.
struct ExactFace {
  // Borrowed from the body's geometry, not owned here.
  const ExactSolid* solid = nullptr;
  // Counted from 1, while resolved references count from 0.
  std::int32_t face_id = 0;
};

// The caller supplies the not_found text so that whole-face and face-point references report
// differently; a mesh body gets its own message before the reference is even resolved.
std::expected<ExactFace, std::string> exact_face(const doc::EvalContext& ctx, const doc::TopoRef& ref,
                                                 std::string_view not_found) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return std::unexpected(input.error());
  const ExactSolid* solid = geom_as_exact_checked(*input->geom);
  if (!solid)
    return std::unexpected(std::string("plocha STL zatím nejde použít jako rovina"));
  auto resolved = doc::eval_ctx_resolve_topo_ref(ctx, ref);
  // A reference that resolves to something other than a face is reported just like one that is not
  // found.
  if (!resolved || resolved->kind != doc::ElemKind::Face)
    return std::unexpected(std::string(not_found));
  // The first face, index 0, becomes face id 1.
  return ExactFace{solid, static_cast<std::int32_t>(resolved->index) + 1};
}

} // namespace

// The alternatives are tried one after another, and whatever is left ends in the error on the last
// line. Callers get a complete frame or a text, never a partly filled frame.
std::expected<PlaneAxes, std::string> resolve_plane_ref(const doc::EvalContext& ctx,
                                                        const doc::PlaneRef& ref) {
  if (const auto* o = std::get_if<doc::OriginPlane>(&ref))
    return origin_plane(*o);
  if (const auto* e = std::get_if<doc::PlaneExplicit>(&ref))
    return explicit_plane(ctx, *e);
  if (const auto* f = std::get_if<doc::TopoRef>(&ref)) {
    auto face = exact_face(ctx, *f, "plocha pro rovinu nenalezena");
    if (!face)
      return std::unexpected(face.error());
    auto frame = features::face_plane_frame(face->solid->shape_unchecked(), face->face_id);
    if (!frame)
      return std::unexpected(shape_error_to_text(frame.error()));
    return *frame;
  }
  if (const auto* fp = std::get_if<doc::PlaneFacePoint>(&ref)) {
    auto face = exact_face(ctx, fp->face, "plocha nenalezena");
    if (!face)
      return std::unexpected(face.error());
    const occt::ShapeRef shape = face->solid->shape_unchecked();
    auto frame = features::face_plane_frame(shape, face->face_id);
    auto centre = features::face_centroid(shape, face->face_id);
    // Either failure is reported as a face that is not planar; the kernel's own texts are dropped
    // here.
    if (!frame || !centre)
      return std::unexpected(std::string("plocha není rovinná"));
    const occt::Vec3& n = frame->normal;
    const occt::Vec3& x = frame->x_dir;
    // Normal cross x, written out by components.
    const occt::Vec3 y{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
    // Normal and x direction stay those of the face; only the origin moves. With axes along X and
    // Y, a centroid at (10, 10, 3) and at = (5, 2), the new origin is (15, 12, 3).
    PlaneAxes out = *frame;
    for (int i = 0; i < 3; ++i)
      out.origin[i] = (*centre)[i] + fp->at[0] * x[i] + fp->at[1] * y[i];
    return out;
  }
  return std::unexpected(std::string("konstrukční rovina zatím nejde použít"));
}

// The map is empty but not null, so a caller may dereference the result.
ElementMapPtr name_primitive_elements(occt::ShapeRef, doc::StepId, std::string_view) {
  return std::make_shared<const doc::ElementMap>();
}

ElementMapPtr name_result_elements(occt::ShapeRef, doc::StepId, std::span<const ElementMapPtr>) {
  return std::make_shared<const doc::ElementMap>();
}

// The index tells apart several bodies made by one step, since the key is the pair of step and
// index.
doc::CBody update_output_bodies(doc::StepId step, std::uint32_t index, std::string name,
                                mesh::MeshBody body) {
  auto holder = std::make_shared<const GeomHolder>(eval::BodyGeom(std::move(body)));
  return doc::CBody{doc::BodyId{step, index}, std::move(name), std::move(holder),
                    std::make_shared<const doc::ElementMap>(), std::nullopt};
}

// A new body takes the tool as it is. A join melts the tool and all targets into the first target;
// the other operations rework each target separately. Reworked bodies keep their key and name, so
// later steps still find them, but get an empty element map: the tool's elements are used only for
// a new body.
StepOutcome apply_operation_to_targets(double tolerance, const doc::EvalContext& ctx,
                                       doc::Operation operation, std::span<const doc::BodyId> targets,
                                       occt::ShapeHandle tool, ElementMapPtr elements) {
  const doc::StepId step = ctx.step.id;
  if (operation == doc::Operation::new_body) {
    auto body = new_exact_body_from_shape(tolerance, std::move(tool), doc::BodyId{step, 0},
                                          "Těleso " + std::to_string(doc::eval_ctx_scan_bodies(ctx)),
                                          std::move(elements));
    if (!body)
      return std::unexpected(body.error());
    auto out = std::make_shared<doc::COut>();
    out->bodies.push_back(std::move(*body));
    return out;
  }
  // Drops the tool on every early return below. It is set up after the new-body branch, which
  // gives the tool away, and the test on the handle covers the successful end, where the tool has
  // been moved into the extra record.
  struct Dropper {
    occt::ShapeHandle& h;
    ~Dropper() {
      if (h)
        occt::shape_handle_drop(std::move(h));
    }
  } dropper{tool};
  if (targets.empty())
    return std::unexpected(std::string("operace potřebuje cílové těleso"));
  auto solids = gather_exact_solids(ctx, targets, "cílové těleso je STL, použij Kombinovat STL");
  if (!solids)
    return std::unexpected(solids.error());
  auto out = std::make_shared<doc::COut>();
  auto info = std::make_shared<ToolBodyInfo>();
  info->operation = static_cast<std::uint8_t>(operation);
  // The targets as they were before the operation, recorded along with the tool.
  for (const InputSolid& s : *solids)
    info->before.push_back(*s.body);
  // Kind 0 joins, 1 cuts and 2 stands for the remaining operation. The result goes straight into
  // the output list under the target's own key.
  auto make = [&](const InputSolid& target, std::span<const occt::ShapeRef> tools,
                  std::uint8_t kind) -> std::expected<void, std::string> {
    auto combined = features::feature_combine(target.solid->shape_unchecked(), tools, kind);
    if (!combined)
      return std::unexpected(shape_error_to_text(combined.error()));
    auto body = new_exact_body_from_shape(tolerance, std::move(combined->shape), target.body->key,
                                          target.body->name, std::make_shared<const doc::ElementMap>());
    if (!body)
      return std::unexpected(body.error());
    out->bodies.push_back(std::move(*body));
    return {};
  };
  if (operation == doc::Operation::join) {
    // Everything is joined in one call: targets A, B, C give A + tool + B + C under A's key, and B
    // and C are listed as removed. Reading targets[i] for solids[i] relies on both lists having
    // the same order.
    std::vector<occt::ShapeRef> tools{occt::ShapeRef(tool)};
    for (std::size_t i = 1; i < solids->size(); ++i)
      tools.push_back((*solids)[i].solid->shape_unchecked());
    if (auto r = make((*solids)[0], tools, 0); !r)
      return std::unexpected(r.error());
    for (std::size_t i = 1; i < solids->size(); ++i)
      out->removed.push_back(targets[i]);
  } else {
    const occt::ShapeRef one[] = {occt::ShapeRef(tool)};
    const std::uint8_t kind = operation == doc::Operation::cut ? 1 : 2;
    // One failing target fails the step, and the bodies already finished for earlier targets are
    // discarded with the output.
    for (const InputSolid& s : *solids)
      if (auto r = make(s, one, kind); !r)
        return std::unexpected(r.error());
  }
  // The tool may be given away only here, because the combines above borrow it through references.
  info->tool = std::make_shared<const GeomHolder>(exact_solid_here(std::move(tool)));
  out->extra = std::move(info);
  return out;
}

} // namespace kovra::eval::body_standin
