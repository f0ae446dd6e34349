// The "thicken", "shell", "scale" and "replace_face" steps.

#include "kovra-eval/src/steps/modify.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-features/src/modify/modify.hpp"

namespace kovra::eval {

namespace {

std::expected<double, std::string> length_of(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

std::expected<double, std::string> number_of(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_number(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

// The order is origin, normal, x direction. Both kinds of plane target in the replace_face step
// are flattened here, so they share one layout.
features::Plane9 plane9(const PlaneFrame& f) {
  return {f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
          f.normal[2], f.x_dir[0],  f.x_dir[1],  f.x_dir[2]};
}

} // namespace

// "thicken" ---------------------------------------------------------------------------------------

StepOutcome eval_thicken_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  // Faces are thickened body by body, and the parts are joined into a single tool, because the
  // operation on the targets takes one shape.
  const auto& t = std::get<doc::Thicken>(kind);
  if (t.faces.empty())
    return std::unexpected(std::string("nejsou vybrané plochy"));
  auto thickness = length_of(ctx, t.thickness);
  if (!thickness)
    return std::unexpected(std::move(thickness.error()));

  std::vector<BodyId> bodies;
  for (const doc::TopoRef& ref : t.faces)
    bodies.push_back(ref.body);
  // std::unique removes only neighbouring duplicates, so the keys have to be sorted first. Faces
  // picked on B, A, B give A, B, and the order of joining does not depend on the order of picking.
  std::sort(bodies.begin(), bodies.end());
  bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());

  std::optional<NamedShape> tool;
  for (const BodyId& key : bodies) {
    // Checked once per body, so a cancelled recompute stops between bodies and returns no partial
    // tool.
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, key);
    if (!input)
      return std::unexpected(std::move(input.error()));
    const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
    if (!solid)
      return std::unexpected(std::string("zesílení je jen pro plochy přesného tělesa"));
    // Bounds the resolved indices below, so an index outside this shape is never handed on as a
    // face id.
    const std::int32_t face_count = occt::shape_face_count(solid->shape_unchecked());
    std::vector<std::int32_t> ids;
    for (const doc::TopoRef& ref : t.faces) {
      if (ref.body != key)
        continue;
      // The resolver warns about what it cannot find; only face names can give a face.
      const auto found = doc::eval_ctx_resolve_topo_ref(ctx, ref);
      // Element indices count from 0 and face ids from 1. On a body with 6 faces, index 5 becomes
      // id 6 and index 6 is skipped.
      if (found && found->kind == doc::ElemKind::Face && static_cast<std::int64_t>(found->index) < face_count)
        ids.push_back(static_cast<std::int32_t>(found->index) + 1);
    }
    // Two references may resolve to the same face, which must be thickened only once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Missing faces are tolerated as long as one face of this body is found. A body left with none
    // fails the whole step, even if other bodies gave a part.
    if (ids.empty())
      return std::unexpected(std::string("vybrané plochy nebyly nalezeny"));

    auto part = features::feature_thicken(solid->shape_unchecked(), ids, *thickness, t.symmetric);
    if (!part)
      return std::unexpected(shape_error_to_text(part.error()));
    const doc::ElementMap* operands[] = {input->body->elements.get()};
    // Names are worked out while part still owns its shape; the move into the named shape has to
    // come after this.
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(part->shape, part->origins, ctx.step.id, operands, nullptr, "side"));
    NamedShape named{std::move(part->shape), std::move(elements)};
    // The first part becomes the tool as it is, and every later one is joined to it.
    if (!tool) {
      tool = std::move(named);
      continue;
    }
    const occt::ShapeRef more[] = {named.shape};
    auto fused = features::feature_combine(tool->shape, more, 0);
    if (!fused)
      return std::unexpected(shape_error_to_text(fused.error()));
    // The maps stand in the same order as the shapes given to the combine call, the tool first and
    // the new part second. Swapping one without the other would mix up the operands' names.
    const doc::ElementMap* both[] = {tool->elements.get(), named.elements.get()};
    // The old map of the tool stays alive until the new one is complete, since the assignment
    // happens last. The shape is replaced afterwards because the naming still reads it from the
    // fused result.
    tool->elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(fused->shape, fused->origins, ctx.step.id, both, nullptr, "side"));
    tool->shape = std::move(fused->shape);
  }
  if (!tool)
    return std::unexpected(std::string("nic k zesílení"));
  return apply_operation_to_targets(env.tolerance, ctx, t.operation, t.targets, std::move(*tool));
}

// "shell" -----------------------------------------------------------------------------------------

StepOutcome eval_shell_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::Shell>(kind);
  // Both lengths are evaluated whatever the direction, so a faulty expression for the unused side
  // also fails the step.
  auto inside = length_of(ctx, s.inside);
  if (!inside)
    return std::unexpected(std::move(inside.error()));
  auto outside = length_of(ctx, s.outside);
  if (!outside)
    return std::unexpected(std::move(outside.error()));
  features::ShellThickness thickness;
  switch (s.direction) {
  case doc::ShellDirection::inside:
    thickness = features::ShellInside{*inside};
    break;
  case doc::ShellDirection::outside:
    thickness = features::ShellOutside{*outside};
    break;
  case doc::ShellDirection::both:
    thickness = features::ShellBoth{*inside, *outside};
    break;
  }

  // The bodies to hollow, each once: those of the faces in order of first appearance, with all
  // their picked faces opened, then the listed bodies not among them, closed.
  struct Work {
    BodyId body;
    std::vector<std::int32_t> faces;
  };
  // Picked faces on A, B, A with listed bodies B, C give three entries: A with two faces, B with
  // one and C with none.
  std::vector<Work> work;
  // A linear search keeps the entries in order of first appearance, which also becomes the order
  // of the output bodies.
  const auto listed = [&](const BodyId& key) {
    return std::any_of(work.begin(), work.end(), [&](const Work& w) { return w.body == key; });
  };
  for (const doc::TopoRef& first : s.faces) {
    if (listed(first.body))
      continue;
    std::vector<doc::TopoRef> on_body;
    for (const doc::TopoRef& ref : s.faces)
      if (ref.body == first.body)
        on_body.push_back(ref);
    // Receives only references that share one body key, so faces on several bodies are handled by
    // repeated calls.
    auto selection = faces_on_one_body(ctx, on_body);
    if (!selection)
      return std::unexpected(std::move(selection.error()));
    work.push_back({first.body, std::move(selection->faces)});
  }
  // Each added body is seen by the next test, so a body listed twice is still hollowed once.
  for (const BodyId& key : s.bodies)
    if (!listed(key))
      work.push_back({key, {}});
  if (work.empty())
    return std::unexpected(std::string("vyberte plochy k odebrání nebo těleso"));

  // Collects the results of all bodies. It is returned only after the last one succeeds, so an
  // error on any body discards those already hollowed.
  auto out = std::make_shared<COut>();
  for (const Work& w : work) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, w.body);
    if (!input)
      return std::unexpected(std::move(input.error()));
    const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
    if (!solid)
      return std::unexpected(std::string("skořepina jde jen u přesného tělesa"));
    auto shelled = features::shell_body(solid->shape_unchecked(), w.faces, thickness, s.rounded);
    if (!shelled)
      return std::unexpected(shape_error_to_text(shelled.error()));
    // This gives a complete output for one body, with the body's own key passed in. Only its body
    // is taken over into the shared output.
    auto one =
        finish_single_body_result(env.tolerance, ctx, w.body, *input->body, std::move(*shelled), "shell");
    if (!one)
      return std::unexpected(std::move(one.error()));
    step_output_push_body(*out, (*one)->bodies.front());
  }
  return out;
}

// "scale" -----------------------------------------------------------------------------------------

StepOutcome eval_scale_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::Scale>(kind);
  if (s.bodies.empty())
    return std::unexpected(std::string("nejsou vybraná tělesa"));
  auto centre = resolve_point_ref(ctx, s.point);
  if (!centre)
    return std::unexpected(std::move(centre.error()));
  std::array<double, 3> f{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Uniform scaling evaluates the same expression for all three axes; the separate factors are
    // not read then, so errors in them do not matter.
    auto v = number_of(ctx, s.uniform ? s.factor : s.factors[i]);
    if (!v)
      return std::unexpected(std::move(v.error()));
    f[i] = *v;
  }
  // Not > rather than <= so that a factor that is not a number is refused too.
  if (!std::all_of(f.begin(), f.end(), [](double v) { return v > 1e-9; }))
    return std::unexpected(std::string("faktor měřítka musí být kladný"));
  const Vec3d& c = *centre;
  // The first nine numbers hold the factors on the diagonal, the last three a shift that keeps the
  // centre in place. With factor 2 and centre 10 the shift is -10, so 10 stays at 10 and 13 goes
  // to 16.
  const mesh::Transform12 matrix{
      f[0], 0, 0, 0, f[1], 0, 0, 0, f[2], (1 - f[0]) * c[0], (1 - f[1]) * c[1], (1 - f[2]) * c[2]};

  auto out = std::make_shared<COut>();
  for (const BodyId& key : s.bodies) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, key);
    if (!input)
      return std::unexpected(std::move(input.error()));
    // Mesh bodies take the matrix, while exact bodies below take the centre and the factors
    // themselves. Both must describe the same scaling, or mixed selections would drift apart.
    if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
      step_output_push_body(*out, update_output_bodies(key.step, key.index, input->body->name,
                                                       mesh::mesh_transform(*m, matrix)));
      continue;
    }
    const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
    auto scaled = features::feature_scale(solid->shape_unchecked(), c, f);
    if (!scaled)
      return std::unexpected(shape_error_to_text(scaled.error()));
    const doc::ElementMap* operands[] = {input->body->elements.get()};
    // Reads the scaled shape, so it has to run before the shape is moved into the new body.
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(scaled->shape, scaled->origins, ctx.step.id, operands, nullptr, ""));
    // The input's key and name are passed on, so the result stands for the same body.
    auto body = new_exact_body_from_shape(env.tolerance, std::move(scaled->shape), key, input->body->name,
                                          std::move(elements));
    if (!body)
      return std::unexpected(std::move(body.error()));
    step_output_push_body(*out, std::move(*body));
  }
  return out;
}

// "replace_face" ----------------------------------------------------------------------------------

StepOutcome eval_replace_face_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& r = std::get<doc::ReplaceFace>(kind);
  // The picked faces are reduced to one body with its key, solid and face ids; the rest of the
  // step works on that body alone.
  auto selection = faces_on_one_body(ctx, r.faces);
  if (!selection)
    return std::unexpected(std::move(selection.error()));

  features::SplitToolInput target;
  if (const auto* face = std::get_if<doc::TopoRef>(&r.target)) {
    // Compared by body key, before the target is resolved. A plane reference has no such limit,
    // which is why the message offers it.
    if (face->body == selection->body)
      return std::unexpected(std::string("cílová plocha musí být na jiném tělese nebo použijte rovinu"));
    auto ref = exact_solid_of_ref(ctx, *face);
    if (!ref)
      return std::unexpected(std::move(ref.error()));
    const occt::ShapeRef tool = ref->solid->shape_unchecked();
    // A planar target face is turned into a plane, so it is treated like a plane reference. Any
    // other face is passed on together with the shape it belongs to.
    if (face_plane_checked(tool, ref->face_id)) {
      auto frame = features::face_plane_frame(tool, ref->face_id);
      if (!frame)
        return std::unexpected(shape_error_to_text(frame.error()));
      target = features::SplitToolPlane{plane9(*frame)};
    } else {
      target = features::SplitToolFace{tool, ref->face_id};
    }
  } else {
    auto frame = resolve_plane_ref(ctx, std::get<doc::PlaneRef>(r.target));
    if (!frame)
      return std::unexpected(std::move(frame.error()));
    target = features::SplitToolPlane{plane9(*frame)};
  }

  auto replaced = features::shape_replace_face(selection->solid->shape_unchecked(), selection->faces, target);
  if (!replaced)
    return std::unexpected(shape_error_to_text(replaced.error()));
  // The selection supplies the solid and the faces; the body record fetched here is what the
  // finishing call needs besides the new shape.
  auto input = eval_ctx_body_geom(ctx, selection->body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  return finish_single_body_result(env.tolerance, ctx, selection->body, *input->body, std::move(*replaced),
                                   "replace");
}

} // namespace kovra::eval
