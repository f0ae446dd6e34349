// The "offset_face" step.

#include "kovra-eval/src/steps/offset_face.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-features/src/modify/modify.hpp"
#include "kovra-features/src/modify/thread.hpp"
#include "kovra-occt/src/exchange.hpp"

namespace kovra::eval {

namespace {

// The thread step that made the face, when its persistent name is one of a thread's faces.
struct ThreadFace {
  // The id taken from the face name's origin; offset_thread uses it to find the output of the step
  // that made the thread.
  StepId thread = 0;
  // True just for the role "thread_crest". Other roles with the "thread_" prefix leave it false,
  // and offset_thread sorts those faces by geometry.
  bool crest = false;
};
// Face numbers count from 1 and the element map from 0, so face 1 reads faces[0]. A body without a
// map, or a number outside the map, gives none, and the face is then treated as an ordinary one.
std::optional<ThreadFace> thread_face(const CBody& body, std::int32_t face) {
  if (!body.elements || face < 1 || static_cast<std::size_t>(face) > body.elements->faces.size())
    return std::nullopt;
  const auto* name =
      std::get_if<doc::FaceName>(&body.elements->faces[static_cast<std::size_t>(face) - 1].name);
  if (!name || name->role.size() < 7 || !name->role.starts_with("thread_"))
    return std::nullopt;
  return ThreadFace{name->origin.id, name->role == "thread_crest"};
}

// The thread rebuilt with the chosen faces' surfaces moved by the distance.
StepOutcome offset_thread(double tolerance, const EvalContext& ctx, const CBody& body,
                          const ExactSolid& solid, const std::vector<std::int32_t>& faces,
                          const std::vector<std::optional<ThreadFace>>& kinds, double distance) {
  // The first face with a thread name sets the id, and the second loop refuses any face without a
  // name or with another id. After that each entry of kinds holds a value, which the unchecked
  // k->crest and kinds[i]->crest below rely on.
  StepId thread = 0;
  for (const auto& k : kinds)
    if (k) {
      thread = k->thread;
      break;
    }
  for (const auto& k : kinds)
    if (!k || k->thread != thread)
      return std::unexpected(
          std::string("závit se odsazuje sám: odeber z výběru plochy mimo závit (nebo jiný závit)"));
  // The geometry comes from the recorded output of the step that made the thread, so a missing
  // output and one without thread info end in the same error.
  const COut* made = doc::eval_ctx_step_output(ctx, thread);
  const ThreadInfo* info = made ? step_output_thread_info(*made) : nullptr;
  if (!info)
    return std::unexpected(std::string("závit těchto ploch nejde dohledat"));
  const ThreadGeom& g = info->geometry;

  double radius = g.face_radius;
  for (const auto& k : kinds)
    if (k->crest) {
      // Outward from the material means a larger radius on an external thread and a smaller one on
      // an internal thread: a face radius of 5 and a distance of 0.2 give 5.2 or 4.8. The break
      // keeps a second crest face from adding the distance again.
      radius += g.internal ? -distance : distance;
      break;
    }

  // A surface's new offset is its offset so far less the distance, however many of its faces
  // are chosen; the crest acts only through the face radius.
  std::array<double, 4> offsets = g.edge_offsets;
  const occt::ShapeRef shape = solid.shape_unchecked();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (kinds[i]->crest)
      continue;
    // The name tells just crest from non-crest, so which surface a face belongs to is found from
    // the current shape and the recorded geometry.
    const std::uint8_t role = features::thread_face_role(shape, faces[i], g);
    std::size_t entry = 0;
    switch (role) {
    case 0:
      entry = 0;
      break;
    case 1:
      // This is the one role whose entry depends on the kind of thread, so a single call changes
      // entry 1 or entry 3 but not both.
      entry = g.internal ? 1 : 3;
      break;
    case 2:
      entry = 2;
      break;
    default:
      return std::unexpected(std::string("závit se od svého vzniku posunul, jeho plochy nejde odsadit"));
    }
    // Reads g.edge_offsets and not offsets, so repeated faces write the same value: from 0.1 with
    // a distance of 0.3, two faces both give -0.2, not -0.2 and then -0.5.
    offsets[entry] = g.edge_offsets[entry] - distance;
  }

  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return std::unexpected(std::move(cancelled.error()));

  // The solid before threading, when its text reads back; the rebuild is limited to it.
  occt::ShapeHandle unthreaded;
  // A missing or unreadable text is no error: unthreaded stays empty and the rebuild runs without
  // a limit.
  if (info->unthreaded)
    if (auto read = occt::shape_brep_read(*info->unthreaded))
      unthreaded = std::move(*read);
  std::optional<occt::ShapeRef> limit;
  if (unthreaded)
    limit = occt::ShapeRef(unthreaded);

  auto rebuilt = features::feature_modeled_thread(shape, g, offsets, radius, limit);
  if (!rebuilt)
    return std::unexpected(shape_error_to_text(rebuilt.error()));
  // Naming reads the rebuilt shape, so it has to come before the shape is moved into the new body
  // below.
  auto elements = std::make_shared<const doc::ElementMap>(
      name_thread_faces(rebuilt->result.shape, rebuilt->result.origins, rebuilt->geometry, ctx.step.id,
                        body.elements.get(), "shell"));
  // The result takes over the input body's key and name, so it stands in for that body.
  auto out_body = new_exact_body_from_shape(tolerance, std::move(rebuilt->result.shape), body.key, body.name,
                                            std::move(elements));
  if (!out_body)
    return std::unexpected(std::move(out_body.error()));

  // The faces were named with this step's id, so a later offset looks for the thread info in this
  // output. Storing the rebuilt geometry lets the next distance add to this one, while the solid
  // before threading is handed on unchanged.
  auto next = std::make_shared<ThreadInfo>();
  next->designation = info->designation;
  next->geometry = rebuilt->geometry;
  next->unthreaded = info->unthreaded;
  next->modeled = true;
  auto out = std::make_shared<COut>();
  step_output_push_body(*out, std::move(*out_body));
  out->extra = std::move(next);
  return out;
}

} // namespace

// One thread face in the selection sends all of it to offset_thread, which refuses a mix;
// otherwise the faces are offset directly. The kind must hold an OffsetFace, since std::get throws
// on anything else.
StepOutcome eval_offset_face_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& o = std::get<doc::OffsetFace>(kind);
  auto selection = faces_on_one_body(ctx, o.faces);
  if (!selection)
    return std::unexpected(std::move(selection.error()));
  auto distance = doc::eval_expr_length(ctx, o.distance.text);
  if (!distance)
    return std::unexpected(std::move(distance.error()));
  auto input = eval_ctx_body_geom(ctx, selection->body);
  if (!input)
    return std::unexpected(std::move(input.error()));

  std::vector<std::optional<ThreadFace>> kinds;
  bool any_thread = false;
  // One entry is pushed per face, empty ones included, so that kinds[i] describes faces[i] in
  // offset_thread.
  for (const std::int32_t face : selection->faces) {
    kinds.push_back(thread_face(*input->body, face));
    any_thread = any_thread || kinds.back().has_value();
  }
  if (any_thread)
    return offset_thread(env.tolerance, ctx, *input->body, *selection->solid, selection->faces, kinds,
                         *distance);

  auto moved =
      features::feature_offset_faces(selection->solid->shape_unchecked(), selection->faces, *distance);
  if (!moved)
    return std::unexpected(shape_error_to_text(moved.error()));
  return finish_single_body_result(env.tolerance, ctx, selection->body, *input->body, std::move(*moved),
                                   "shell");
}

} // namespace kovra::eval
