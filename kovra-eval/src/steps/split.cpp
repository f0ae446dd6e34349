// The "split_face" and "split_body" steps.

#include "kovra-eval/src/steps/split.hpp"

#include <memory>
#include <string>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-features/src/modify/modify.hpp"

namespace kovra::eval {

namespace {

// The order is fixed by position alone: origin at 0–2, normal at 3–5, x direction at 6–8. Swapping
// two groups would still compile.
features::Plane9 plane9(const PlaneFrame& f) {
  return {f.origin[0], f.origin[1], f.origin[2], f.normal[0], f.normal[1],
          f.normal[2], f.x_dir[0],  f.x_dir[1],  f.x_dir[2]};
}

// The plane of a planar face; none for a face of any other surface (or one the check refuses),
// which then cuts as itself.
std::optional<std::expected<features::Plane9, std::string>> face_plane_of(occt::ShapeRef solid,
                                                                          std::int32_t face) {
  // The two layers of the result mean different things to the callers: an empty optional makes
  // them cut with the face itself, while an error inside it fails the step. Callers therefore test
  // the optional first and the expected second.
  if (!face_plane_checked(solid, face))
    return std::nullopt;
  auto frame = features::face_plane_frame(solid, face);
  if (!frame)
    return std::unexpected(shape_error_to_text(frame.error()));
  return plane9(*frame);
}

// The split-face tool drawn by sketch lines: all curves of the sketch for an empty list, else the
// listed lines (other entities are passed over).
std::expected<features::SplitToolLines, std::string> sketch_tool(const EvalContext& ctx,
                                                                 const doc::SplitFaceSketch& s) {
  // A missing step output and an output without an evaluated sketch both leave `sk` null and end
  // in the same error.
  const COut* out = doc::eval_ctx_step_output(ctx, s.sketch.id);
  const CSketch* sk = out ? step_output_sketch(*out) : nullptr;
  if (!sk)
    return std::unexpected(std::string("náčrt není spočítaný"));
  features::SplitToolLines tool;
  // Entries 3 to 5 of the plane are its normal, so the lines cut perpendicular to the sketch.
  tool.direction = {sk->plane[3], sk->plane[4], sk->plane[5]};
  if (s.entities.empty()) {
    // Reading the curves samples each spline here, and every polyline is copied into the tool.
    // Construction lines are not among the curves, yet `sk->lines` below holds them, so a
    // construction line cuts only when it is listed by id.
    tool.lines.assign(sk->curves.begin(), sk->curves.end());
  } else {
    // Each match becomes a polyline of two points, in the order of the list. An id without a
    // solved line adds nothing and raises no error by itself, and an id listed twice adds its line
    // twice.
    for (const doc::SketchEntityId id : s.entities)
      for (const SketchLine& line : sk->lines)
        if (line.id == id)
          tool.lines.push_back({line.start, line.end});
  }
  // Reached both by a sketch without curves and by a list in which no id matched a line.
  if (tool.lines.empty())
    return std::unexpected(std::string("náčrt nemá žádné čáry"));
  return tool;
}

} // namespace

StepOutcome eval_split_face_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::SplitFace>(kind);
  // The selection is resolved before the tool, because the body branch below compares its tool
  // with `selection->body`.
  auto selection = faces_on_one_body(ctx, s.faces);
  if (!selection)
    return std::unexpected(std::move(selection.error()));

  features::SplitToolInput tool;
  if (const auto* plane = std::get_if<doc::PlaneRef>(&s.tool)) {
    auto frame = resolve_plane_ref(ctx, *plane);
    if (!frame)
      return std::unexpected(std::move(frame.error()));
    tool = features::SplitToolPlane{plane9(*frame)};
  } else if (const auto* face = std::get_if<doc::TopoRef>(&s.tool)) {
    auto ref = exact_solid_of_ref(ctx, *face);
    if (!ref)
      return std::unexpected(std::move(ref.error()));
    const occt::ShapeRef solid = ref->solid->shape_unchecked();
    // A planar face is reduced to its plane, so the face's own outline does not reach the tool.
    // Only a face of another kind is passed on with its solid.
    if (auto plane = face_plane_of(solid, ref->face_id)) {
      if (!*plane)
        return std::unexpected(std::move(plane->error()));
      tool = features::SplitToolPlane{**plane};
    } else {
      tool = features::SplitToolFace{solid, ref->face_id};
    }
  } else if (const auto* body = std::get_if<BodyId>(&s.tool)) {
    // Only a whole body is compared with the body being split; a face or a plane reference goes on
    // without this check.
    if (*body == selection->body)
      return std::unexpected(std::string("plochy nejde rozdělit vlastním tělesem"));
    auto input = eval_ctx_body_geom(ctx, *body);
    if (!input)
      return std::unexpected(std::move(input.error()));
    const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
    if (!solid)
      return std::unexpected(std::string("nástroj musí být přesné těleso"));
    tool = features::SplitToolBody{solid->shape_unchecked()};
  } else {
    // The sketch is the last alternative left, so std::get succeeds. A further kind of tool added
    // to the step needs its own branch above, or this line throws.
    auto lines = sketch_tool(ctx, std::get<doc::SplitFaceSketch>(s.tool));
    if (!lines)
      return std::unexpected(std::move(lines.error()));
    tool = std::move(*lines);
  }

  auto split = features::feature_split_face(selection->solid->shape_unchecked(), selection->faces, tool);
  if (!split)
    return std::unexpected(shape_error_to_text(split.error()));
  // The split itself worked on the selection's solid; this lookup supplies the body record that
  // the finishing call takes along with the result.
  auto input = eval_ctx_body_geom(ctx, selection->body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  return finish_single_body_result(env.tolerance, ctx, selection->body, *input->body, std::move(*split),
                                   "split");
}

StepOutcome eval_split_body_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::SplitBody>(kind);
  auto input = eval_ctx_body_geom(ctx, s.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
  if (!solid)
    return std::unexpected(std::string("rozdělit jde jen přesné těleso"));
  const occt::ShapeRef shape = solid->shape_unchecked();

  features::FeatureResult<std::vector<features::ShapeResult>> parts;
  // Every branch below assigns `parts`, and errors in finding the tool return at once, so the
  // single check after the branches sees only the kernel's own result.
  if (const auto* plane = std::get_if<doc::PlaneRef>(&s.tool)) {
    auto frame = resolve_plane_ref(ctx, *plane);
    if (!frame)
      return std::unexpected(std::move(frame.error()));
    parts = features::feature_split_by_plane(shape, plane9(*frame));
  } else if (const auto* face = std::get_if<doc::TopoRef>(&s.tool)) {
    auto ref = exact_solid_of_ref(ctx, *face);
    if (!ref)
      return std::unexpected(std::move(ref.error()));
    const occt::ShapeRef tool = ref->solid->shape_unchecked();
    // As in the split-face step, a planar face cuts by its plane and any other face is handed over
    // with its solid and id.
    if (auto plane = face_plane_of(tool, ref->face_id)) {
      if (!*plane)
        return std::unexpected(std::move(plane->error()));
      parts = features::feature_split_by_plane(shape, **plane);
    } else {
      parts = features::feature_split_by_tool(shape, tool, ref->face_id);
    }
  } else {
    // Only a body key is left here. A new kind of tool without a branch above would make std::get
    // throw.
    const BodyId& tool_key = std::get<BodyId>(s.tool);
    if (tool_key == s.body)
      return std::unexpected(std::string("těleso nejde rozdělit samo sebou"));
    auto tool = eval_ctx_body_geom(ctx, tool_key);
    if (!tool)
      return std::unexpected(std::move(tool.error()));
    const ExactSolid* tool_solid = geom_as_exact_checked(*tool->geom); // fatal on a foreign thread
    if (!tool_solid)
      return std::unexpected(std::string("nástroj rozdělení musí být přesné těleso"));
    // The last argument is 0 instead of a face id, since the whole body is the tool.
    parts = features::feature_split_by_tool(shape, tool_solid->shape_unchecked(), 0);
  }
  if (!parts)
    return std::unexpected(shape_error_to_text(parts.error()));

  // Read once before the loop, because the new parts are numbered by adding to it. With
  // next_number 4 and three parts, the first keeps the old name and the others become "Těleso4"
  // and "Těleso5".
  const std::uint32_t next_number = doc::eval_ctx_scan_bodies(ctx);
  // A raw pointer into the map that `input->body` owns, so `input` has to stay alive through the
  // loop. All parts are named from this one map.
  const doc::ElementMap* operands[] = {input->body->elements.get()};
  auto out = std::make_shared<COut>();
  for (std::size_t n = 0; n < parts->size(); ++n) {
    // Asked before each part, so a cancelled recompute stops between parts. `out` is local, and
    // the parts already pushed go away with it.
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    features::ShapeResult& part = (*parts)[n];
    // The faces of the cut are the step's own, counted per part.
    std::int32_t made = 0;
    // The origins are rewritten in place and must be so before name_result_elements reads them.
    // Two unknown faces in a part become numbers 1 and 2, and the next part starts at 1 again.
    for (features::FaceOrigin& o : part.origins)
      if (o.kind == features::FaceOriginKind::Unknown)
        o = features::FaceOrigin{features::FaceOriginKind::Edge, -1, ++made};
    // Naming reads `part.shape`, so it has to run before the shape is moved into the new body
    // below.
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(part.shape, part.origins, ctx.step.id, operands, nullptr, "cut"));
    BodyId key = s.body;
    std::string name = input->body->name;
    // Part 0 goes on under the old key, so references to the body by key now mean this part. The
    // kernel's order of parts therefore decides which piece that is.
    if (n > 0) {
      auto index = step_body_index(n);
      if (!index)
        return std::unexpected(std::move(index.error()));
      key = BodyId{ctx.step.id, *index};
      name = "Těleso" + std::to_string(next_number + n - 1);
    }
    auto body = new_exact_body_from_shape(env.tolerance, std::move(part.shape), key, std::move(name),
                                          std::move(elements));
    if (!body)
      return std::unexpected(std::move(body.error()));
    // Further parts have keys of this step, so the body they were cut from is recorded here; part
    // 0 still carries that body's key.
    if (n > 0)
      body->source = s.body;
    step_output_push_body(*out, std::move(*body));
  }
  return out;
}

} // namespace kovra::eval
