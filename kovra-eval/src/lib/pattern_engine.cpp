// The pattern engine behind the pattern and mirror steps.
//
// Everything a pattern will make is counted before any geometry is built, so an oversized
// pattern fails at once instead of filling the memory. Copies are keyed (step, 0, 1, ...) and
// bodies of new-body tools from kPatternToolIndexBase (or after the copies, should there ever be
// more copies than that), so the two never share a key. Fusing uses one kernel boolean over all
// copies or all tools of a run: the kernel sorts out the overlaps in one pass, where one boolean
// per copy would redo the growing result every time.

#include "kovra-eval/src/lib/pattern_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using Vec3d = doc::Vec3d;

using kovra::core::fail;

// The box is read as minimum x, y, z then maximum x, y, z, so {0, 0, 0, 10, 4, 2} gives (5, 2, 1).
// Fewer than six numbers, or a minimum x above the maximum x, counts as no box and gives the
// origin.
Vec3d box_centre(std::span<const double> box) {
  if (box.size() < 6 || box[0] > box[3])
    return {0, 0, 0};
  return {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
}

// The centre of the box of the body's display-mesh vertices; (0, 0, 0) without any.
Vec3d display_centre(const CBody& body) {
  const GeomHolder* holder = body_geom_holder(body);
  if (!holder || !holder->display || holder->display->mesh.positions.empty())
    return {0, 0, 0};
  // The box starts inside out, so the first vertex replaces all six bounds. Vertices (1, 2, 3) and
  // (3, 2, 7) leave {1, 2, 3, 3, 2, 7} and the centre (2, 2, 5).
  std::array<double, 6> box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (const occt::Vec3f& p : holder->display->mesh.positions)
    for (std::size_t k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], static_cast<double>(p[k]));
      box[k + 3] = std::max(box[k + 3], static_cast<double>(p[k]));
    }
  return box_centre(box);
}

// A moved or mirrored copy keeps the source's faces in their order: face k comes from face k.
std::vector<features::FaceOrigin> kept_faces(occt::ShapeRef shape) {
  // A negative count is taken as no faces; cast to an unsigned size as it stands, it would ask
  // reserve for an enormous block.
  const std::int32_t n = std::max(occt::shape_face_count(shape), 0);
  std::vector<features::FaceOrigin> origins;
  origins.reserve(static_cast<std::size_t>(n));
  // Face numbers run from 1 to n inclusive, so a solid of six faces gets six records numbered 1 to
  // 6.
  for (std::int32_t k = 1; k <= n; ++k)
    origins.push_back({features::FaceOriginKind::Face, 0, k});
  return origins;
}

// Places one mesh by whichever kind of placement it gets. A transform applies its matrix directly,
// while a mirror can fail, and its error is turned into text here so that callers handle only
// strings.
std::expected<mesh::MeshBody, std::string> placed_mesh(const mesh::MeshBody& body,
                                                       const InstancePlacement& placement) {
  if (const auto* t = std::get_if<TransformPlacement>(&placement))
    return mesh::mesh_transform(body, t->matrix);
  const auto& m = std::get<MirrorPlacement>(placement);
  occt::Vec3 n = m.normal;
  const double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // The normal is scaled to unit length: (0, 3, 4) has a squared length of 25 and becomes (0, 0.6,
  // 0.8). A zero normal is passed on unchanged, because dividing by its length would give NaN.
  if (len2 != 0.0) {
    const double len = std::sqrt(len2);
    n = {n[0] / len, n[1] / len, n[2] / len};
  }
  auto mirrored = mesh::mesh_mirror_about_point(body, m.origin, n);
  if (!mirrored)
    return fail(mesh_error_to_text(std::move(mirrored.error())));
  return std::move(*mirrored);
}

// A tool of a repeated feature, moved to one instance, with the operation to apply it by.
struct PlacedTool {
  doc::Operation operation = doc::Operation::cut;
  occt::ShapeHandle shape;
  // Kept beside the shape because apply_pattern_tools hands a pointer to this map to the naming
  // call for the run the tool belongs to.
  doc::ElementMap elements;
};

// A feature step to repeat: its tool, or its own new bodies.
struct FeatureSource {
  StepId step = 0;
  // Null means the step is repeated through its bodies instead. The pointer is borrowed from the
  // step's output, so it must not outlive that output.
  const ToolBodyInfo* tool = nullptr;
  std::vector<const CBody*> bodies;
};

// One object serves one evaluation: set_suppressed, then either bodies or features, then finish.
// It holds the context by reference and the placements and flags as spans, so the caller's data
// must stay alive until finish has returned.
class Engine {
public:
  Engine(double tolerance, const EvalContext& ctx, std::span<const InstancePlacement> placements,
         std::vector<PatternInstance> instances, bool include_first)
      : tolerance_(tolerance), ctx_(ctx), placements_(placements), instances_(std::move(instances)),
        include_first_(include_first) {
    // The placements are copied out in the order of instances_, so that solid i returned for them
    // belongs to instances_[i]. The names and index-based labels given to copies rely on this
    // match.
    instance_placements_.reserve(instances_.size());
    for (const PatternInstance& i : instances_)
      instance_placements_.push_back(i.placement);
  }

  // Handles whole bodies. With join, each listed body yields one body that keeps its own key;
  // without it, each body yields one new body per instance, and the copy index runs on from one
  // body to the next.
  std::expected<void, std::string> bodies(std::span<const BodyId> ids, bool join) {
    if (ids.empty())
      return fail("nejsou vybraná tělesa");
    // Only separate copies multiply the number of bodies: 3 bodies and 4 instances need room for
    // 12. Joining gives one result per listed body, so no count is checked.
    if (!join) {
      if (auto room = check_count(ids.size() * instances_.size(), 0); !room)
        return room;
    }
    for (const BodyId id : ids) {
      auto input = eval_ctx_body_geom(ctx_, id);
      if (!input)
        return fail(std::move(input.error()));
      // The centre is taken from the source body, before any placement, and finish works out the
      // anchor from these centres.
      centres_.push_back(display_centre(*input->body));
      auto done = join ? join_body(*input->body, *input->geom) : copy_body(*input->body, *input->geom);
      if (!done)
        return done;
    }
    return {};
  }

  // Works in two passes. The first sorts each step into tool or bodies and counts the result; the
  // second copies bodies at once but only collects the moved tools, so that tools of different
  // steps can share a boolean when they are applied together at the end.
  std::expected<void, std::string> features(std::span<const StepId> steps, std::span<const BodyId> targets) {
    // What the features will make, counted before any of it is made.
    std::vector<FeatureSource> sources;
    std::size_t copies = 0;
    // Only new-body tools are counted here. Tools with another operation change the targets and
    // make no body of their own.
    std::size_t new_tools = 0;
    for (const StepId step : steps) {
      const COut* out = doc::eval_ctx_step_output(ctx_, step);
      if (!out)
        return fail("prvek pole není spočítaný");
      FeatureSource source{step, step_output_extra<ToolBodyInfo>(*out), {}};
      // A record without a tool shape is treated like no record at all, so the step falls back to
      // being repeated through its bodies.
      if (source.tool && !source.tool->tool)
        source.tool = nullptr;
      if (source.tool) {
        if (static_cast<doc::Operation>(source.tool->operation) == doc::Operation::new_body)
          new_tools += instances_.size();
      } else {
        source.bodies = pattern_engine_part(out->bodies, step);
        if (source.bodies.empty())
          return fail("prvek nemá nástroj ani nové těleso, nejde opakovat");
        copies += source.bodies.size() * instances_.size();
      }
      sources.push_back(std::move(source));
    }
    if (auto room = check_count(copies, new_tools); !room)
      return room;
    // Must be set before apply_pattern_tools runs, which adds the running number of the new body
    // to it.
    tool_base_ = std::max<std::size_t>(kPatternToolIndexBase, copies);

    std::vector<PlacedTool> tools;
    for (const FeatureSource& source : sources) {
      if (!source.tool) {
        for (const CBody* body : source.bodies) {
          const BodyGeom* geom = body_geom_ref(*body);
          if (!geom)
            return fail("těleso nemá geometrii");
          centres_.push_back(display_centre(*body));
          if (auto done = copy_body(*body, *geom); !done)
            return done;
        }
        continue;
      }
      const auto* exact = std::get_if<ExactSolid>(&source.tool->tool->geom);
      if (!exact)
        eval_fatal("nástroj prvku není přesné těleso");
      // The thread check comes first; the box query below then reads the shape through the
      // unchecked accessor.
      const ExactSolid& solid = exact_solid_check_thread(*exact);
      centres_.push_back(box_centre(occt::shape_bounding_box(solid.shape_unchecked())));
      auto moved = transform_solid_per_placement(ctx_, solid, instance_placements_);
      if (!moved)
        return fail(std::move(moved.error()));
      for (std::size_t i = 0; i < moved->size(); ++i) {
        if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
          return cancelled;
        PlacedTool tool;
        tool.operation = static_cast<doc::Operation>(source.tool->operation);
        // The label joins the step and the instance index: step 7 at index 2 gives "pattern_7_2".
        // The elements are named from the shape before the next statement moves it away.
        tool.elements = name_counted_elements((*moved)[i], ctx_.step.id,
                                              fmt::format("pattern_{}_{}", source.step, instances_[i].index));
        tool.shape = std::move((*moved)[i]);
        tools.push_back(std::move(tool));
      }
    }
    // With nothing but body copies there is nothing to apply, so the step succeeds even without
    // target bodies.
    if (tools.empty())
      return {};
    return apply_pattern_tools(targets, std::move(tools));
  }

  // Call this once and last, because it moves the collected output out of the engine. The
  // positions cover all placements, not just those that became instances, and the flags are read
  // against the same number of placements. Without any centre the anchor is the origin.
  COut finish() {
    const Vec3d anchor = centres_.empty() ? Vec3d{0, 0, 0} : pattern_axis_frame(centres_);
    auto info = std::make_shared<PatternInfo>();
    info->positions = pattern_engine_part4(placements_, anchor);
    info->suppressed = pattern_engine_part6(suppressed_, 0, placements_.size());
    out_.extra = std::move(info);
    return std::move(out_);
  }

  // Keeps only a view of the flags; finish reads them, so they must still exist then.
  void set_suppressed(std::span<const std::uint8_t> flags) { suppressed_ = flags; }

private:
  // Limits the index range as well as the number of bodies. New-body tools are numbered from the
  // tool base even when there are few copies: with 10 copies and 4 such tools they take base to
  // base + 3, and base + 4 must not exceed the limit. Without new tools only the number of copies
  // matters.
  std::expected<void, std::string> check_count(std::size_t copies, std::size_t new_tools) const {
    const std::size_t last_tool = std::max<std::size_t>(kPatternToolIndexBase, copies) + new_tools;
    if (copies > kMaxPatternBodies || (new_tools > 0 && last_tool > kMaxPatternBodies))
      return fail(fmt::format("pole by vytvořilo {} těles, jeden krok jich může vytvořit nejvýš {}",
                              copies + new_tools, kMaxPatternBodies));
    return {};
  }

  // Instance index 1 of a body named "A" gives "A (2)" when the first one is included in the
  // pattern and "A (1)" otherwise.
  std::string copy_name(const CBody& source, const PatternInstance& instance) const {
    return fmt::format("{} ({})", source.name, instance.index + (include_first_ ? 1 : 0));
  }

  // One copy of the body per instance, keyed by the running index.
  std::expected<void, std::string> copy_body(const CBody& source, const BodyGeom& geom) {
    if (const auto* m = std::get_if<mesh::MeshBody>(&geom)) {
      for (const PatternInstance& instance : instances_) {
        // Cancellation is checked before each placement, so a long pattern stops early. Copies
        // already in out_ are dropped with the engine, since an error skips finish.
        if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
          return cancelled;
        auto placed = placed_mesh(*m, instance.placement);
        if (!placed)
          return fail(std::move(placed.error()));
        CBody body = update_output_bodies(ctx_.step.id, next_copy_index(), copy_name(source, instance),
                                          std::move(*placed));
        // A copy records the key of the body it was made from, whereas a joined body passes on the
        // source recorded in its input.
        body.source = source.key;
        out_.bodies.push_back(std::move(body));
      }
      return {};
    }
    const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(geom));
    // All placements go to the kernel helper in one call; the loop below then names and wraps the
    // solids one at a time.
    auto moved = transform_solid_per_placement(ctx_, solid, instance_placements_);
    if (!moved)
      return fail(std::move(moved.error()));
    const doc::ElementMap* operands[] = {source.elements.get()};
    for (std::size_t i = 0; i < moved->size(); ++i) {
      if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
        return cancelled;
      occt::ShapeHandle& shape = (*moved)[i];
      // Naming reads the shape, so it must come before the shape is moved into the new body. The
      // source's map is the single operand, which goes with the face-by-face origins of
      // kept_faces.
      auto elements = std::make_shared<const doc::ElementMap>(
          name_result_elements(shape, kept_faces(shape), ctx_.step.id, operands, nullptr, ""));
      auto body =
          new_exact_body_from_shape(tolerance_, std::move(shape), BodyId{ctx_.step.id, next_copy_index()},
                                    copy_name(source, instances_[i]), std::move(elements));
      if (!body)
        return fail(std::move(body.error()));
      body->source = source.key;
      out_.bodies.push_back(std::move(*body));
    }
    return {};
  }

  // The body fused with all its instances, under its own key and name.
  std::expected<void, std::string> join_body(const CBody& source, const BodyGeom& geom) {
    if (const auto* m = std::get_if<mesh::MeshBody>(&geom)) {
      // The result grows from a copy of the source, while each instance is placed from the
      // untouched original. Three instances give ((m + m1) + m2) + m3, where placing the growing
      // result would repeat earlier instances.
      mesh::MeshBody acc = *m;
      for (const PatternInstance& instance : instances_) {
        if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
          return cancelled;
        auto placed = placed_mesh(*m, instance.placement);
        if (!placed)
          return fail(std::move(placed.error()));
        auto united = mesh::mesh_union(acc, *placed);
        if (!united)
          return fail("spojení STL: " + mesh_error_to_text(std::move(united.error())));
        acc = std::move(*united);
      }
      // The key and name of the source are reused, so the result stands for the same body and uses
      // up no copy index.
      CBody body = update_output_bodies(source.key.step, source.key.index, source.name, std::move(acc));
      body.source = source.source;
      out_.bodies.push_back(std::move(body));
      return {};
    }
    const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(geom));
    auto moved = transform_solid_per_placement(ctx_, solid, instance_placements_);
    if (!moved)
      return fail(std::move(moved.error()));
    if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
      return cancelled;
    // Without instances there is nothing to fuse, so the body is passed on as it is and no boolean
    // is run.
    if (moved->empty()) {
      out_.bodies.push_back(source);
      return {};
    }
    // These are references to the solids held in moved, which must stay alive until the boolean is
    // done.
    const std::vector<occt::ShapeRef> copies(moved->begin(), moved->end());
    auto fused = features::feature_combine(solid.shape_unchecked(), copies, 0);
    if (!fused)
      return fail(shape_error_to_text(std::move(fused.error())));
    if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
      return cancelled;
    // The maps are held in a vector that no longer changes, because operands keeps plain pointers
    // into it. Their order follows the boolean's inputs: the source first, then the instances.
    const std::vector<doc::ElementMap> maps = pattern_engine_part5(instances_, source, ctx_.step.id);
    std::vector<const doc::ElementMap*> operands{source.elements.get()};
    for (const doc::ElementMap& map : maps)
      operands.push_back(&map);
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(fused->shape, fused->origins, ctx_.step.id, operands, nullptr, ""));
    auto body = new_exact_body_from_shape(tolerance_, std::move(fused->shape), source.key, source.name,
                                          std::move(elements));
    if (!body)
      return fail(std::move(body.error()));
    body->source = source.source;
    out_.bodies.push_back(std::move(*body));
    return {};
  }

  // New-body tools become bodies; the others are applied to every target, one boolean per run
  // of tools with the same operation.
  std::expected<void, std::string> apply_pattern_tools(std::span<const BodyId> targets,
                                                       std::vector<PlacedTool> tools) {
    // Tools that are not new bodies keep their relative order here. Taking new-body tools out also
    // means they do not split a run: join, new body, join becomes one run of two joins.
    std::vector<PlacedTool> applied;
    std::uint32_t made = 0;
    // Read once before any body is made; the counter then moves the number on, so a first number
    // of 5 names the bodies Těleso5, Těleso6 and so on.
    const std::uint32_t first_number = doc::eval_ctx_scan_bodies(ctx_);
    for (PlacedTool& tool : tools) {
      if (tool.operation != doc::Operation::new_body) {
        applied.push_back(std::move(tool));
        continue;
      }
      if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
        return cancelled;
      auto elements = std::make_shared<const doc::ElementMap>(
          name_result_elements(tool.shape, {}, ctx_.step.id, {}, nullptr, "pattern_tool"));
      const auto index = static_cast<std::uint32_t>(tool_base_) + made;
      auto body =
          new_exact_body_from_shape(tolerance_, std::move(tool.shape), BodyId{ctx_.step.id, index},
                                    fmt::format("Těleso{}", first_number + made), std::move(elements));
      if (!body)
        return fail(std::move(body.error()));
      out_.bodies.push_back(std::move(*body));
      ++made;
    }
    if (applied.empty())
      return {};
    // Checked only now, so a pattern made up of new-body tools alone needs no target.
    if (targets.empty())
      return fail("pole prvku potřebuje cílové těleso");
    for (const BodyId id : targets) {
      auto input = eval_ctx_body_geom(ctx_, id);
      if (!input)
        return fail(std::move(input.error()));
      const ExactSolid* target = geom_as_exact_checked(*input->geom);
      if (!target)
        return fail("pole prvku je jen pro přesné těleso");
      occt::ShapeHandle acc; // null while nothing is applied: the target's own solid
      // Shares ownership of the current map, which starts as the target's and is replaced after
      // each run, so each run is named from the result of the one before.
      ElementMapPtr elements = input->body->elements;
      for (std::size_t begin = 0; begin < applied.size();) {
        // Finds the half-open range of neighbouring tools with the same operation. Join, join,
        // cut, join gives [0, 2), [2, 3) and [3, 4); merging the last join into the first run
        // would change the shape, because the cut would then act on it too.
        std::size_t end = begin;
        while (end < applied.size() && applied[end].operation == applied[begin].operation)
          ++end;
        if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
          return cancelled;
        std::vector<occt::ShapeRef> run;
        std::vector<const doc::ElementMap*> operands{elements.get()};
        for (std::size_t k = begin; k < end; ++k) {
          run.emplace_back(applied[k].shape);
          operands.push_back(&applied[k].elements);
        }
        // The combine call takes 0 for join and 1 for cut; other operations go in as 2. New-body
        // tools cannot arrive here, as they were taken out above.
        const std::uint8_t kind = applied[begin].operation == doc::Operation::join  ? 0
                                  : applied[begin].operation == doc::Operation::cut ? 1
                                                                                    : 2;
        auto combined =
            features::feature_combine(acc ? occt::ShapeRef(acc) : target->shape_unchecked(), run, kind);
        if (!combined)
          return fail(shape_error_to_text(std::move(combined.error())));
        // The first operand points into the old map, so that map must live until naming has
        // finished. The assignment releases this hold on it only after the new map exists.
        elements = std::make_shared<const doc::ElementMap>(
            name_result_elements(combined->shape, combined->origins, ctx_.step.id, operands, nullptr, ""));
        acc = std::move(combined->shape);
        begin = end;
      }
      if (auto cancelled = check_recompute_cancelled(ctx_); !cancelled)
        return cancelled;
      // The list of applied tools is not empty at this point, so at least one run has filled acc.
      // The changed body keeps the target's key, name and source.
      auto body = new_exact_body_from_shape(tolerance_, std::move(acc), input->body->key, input->body->name,
                                            std::move(elements));
      if (!body)
        return fail(std::move(body.error()));
      body->source = input->body->source;
      out_.bodies.push_back(std::move(*body));
    }
    return {};
  }

  // One counter serves all calls of copy_body, so copies of a second body carry on after the
  // first: with 3 instances they get 3, 4 and 5.
  std::uint32_t next_copy_index() { return copy_index_++; }

  double tolerance_;
  const EvalContext& ctx_;
  std::span<const InstancePlacement> placements_;
  std::vector<PatternInstance> instances_;
  // The placements of instances_ in the same order, in the form the transform helper takes.
  std::vector<InstancePlacement> instance_placements_;
  std::span<const std::uint8_t> suppressed_;
  bool include_first_;
  // One entry per body or tool being repeated, gathered before it is placed.
  std::vector<Vec3d> centres_;
  std::uint32_t copy_index_ = 0;
  std::size_t tool_base_ = kPatternToolIndexBase;
  COut out_;
};

// The feature steps named by the objects, each once, in first-seen order.
std::expected<std::vector<StepId>, std::string> feature_steps(const EvalContext& ctx,
                                                              const doc::PatternObjects& objects) {
  std::vector<StepId> steps;
  // The linear search keeps first-seen order, which later decides the order in which tools are
  // applied; steps 4, 2, 4 give 4, 2.
  const auto add = [&](StepId id) {
    if (std::find(steps.begin(), steps.end(), id) == steps.end())
      steps.push_back(id);
  };
  if (const auto* features = std::get_if<std::vector<doc::StepRef>>(&objects)) {
    for (const doc::StepRef& ref : *features)
      add(ref.id);
  } else {
    const auto& faces = std::get<doc::PatternFaces>(objects);
    for (const doc::TopoRef& ref : faces.faces) {
      const auto* face = std::get_if<doc::FaceName>(&ref.name);
      if (!face)
        return fail("vybraný prvek není plocha");
      // The step that made the face stands for the feature to repeat. It has to be among the
      // listed features, otherwise the whole call fails and names the face.
      const StepId origin = face->origin.id;
      const bool listed = std::any_of(faces.features.begin(), faces.features.end(),
                                      [&](const doc::StepRef& s) { return s.id == origin; });
      if (!listed)
        return fail(fmt::format("plocha {} vznikla v kroku, který není vstupem pole; vyber plochu znovu",
                                doc::face_name_display(*face)));
      // A face made by the pattern step itself is skipped, so the pattern never tries to repeat
      // its own output.
      if (origin == ctx.step.id)
        continue;
      add(origin);
    }
  }
  // Reached with an empty list of objects, and also when every chosen face came from this pattern
  // step.
  if (steps.empty())
    return fail("nejsou vybrané prvky");
  return steps;
}

} // namespace

// Chooses the route by the kind of objects: bodies use join and ignore the targets, while features
// and faces use the targets and ignore join. The flags serve twice, first to pick the instances
// and later for the record that finish writes.
StepOutcome pattern_engine(double tolerance, const EvalContext& ctx, const doc::PatternObjects& objects,
                           std::span<const InstancePlacement> placements,
                           std::span<const std::uint8_t> suppressed, bool join,
                           std::span<const BodyId> targets, bool include_first) {
  Engine engine(tolerance, ctx, placements, pattern_engine_part2(placements, suppressed, include_first),
                include_first);
  engine.set_suppressed(suppressed);
  if (const auto* bodies = std::get_if<std::vector<BodyId>>(&objects)) {
    if (auto done = engine.bodies(*bodies, join); !done)
      return std::unexpected(std::move(done.error()));
  } else {
    auto steps = feature_steps(ctx, objects);
    if (!steps)
      return std::unexpected(std::move(steps.error()));
    if (auto done = engine.features(*steps, targets); !done)
      return std::unexpected(std::move(done.error()));
  }
  return std::make_shared<const COut>(engine.finish());
}

} // namespace kovra::eval
