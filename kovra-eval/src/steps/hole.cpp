// The "hole" step.

#include "kovra-eval/src/steps/hole.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/edges.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using V3 = occt::Vec3;

using kovra::core::dot;
using kovra::core::sub;

std::expected<double, std::string> length(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}
std::expected<double, std::string> degrees(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_in_unit(ctx, text.text, doc::Unit::deg);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

// The depth from the point along the drilling direction to a boundary plane.
std::expected<double, std::string> depth_to_plane(const V3& point, const V3& drill, const V3& origin,
                                                  const V3& normal) {
  const double dm = dot(drill, normal);
  if (std::abs(dm) < 1e-9)
    return std::unexpected(std::string("hranice díry je rovnoběžná s osou díry"));
  const double t = dot(sub(origin, point), normal) / dm;
  if (t <= 1e-6)
    return std::unexpected(std::string("hranice díry leží nad plochou díry"));
  return t;
}

// The end of one hole at the point.
std::expected<features::HoleExtent, std::string>
hole_end(const doc::EvalContext& ctx, const doc::Extent& extent, const V3& point, const V3& drill) {
  if (const auto* distance = std::get_if<doc::ExprText>(&extent)) {
    auto d = length(ctx, *distance);
    if (!d)
      return std::unexpected(d.error());
    return features::HoleDepth{*d};
  }
  if (const auto* face = std::get_if<doc::TopoRef>(&extent)) {
    auto ref = exact_solid_of_ref(ctx, *face);
    if (!ref)
      return std::unexpected(ref.error());
    auto plane = face_plane_checked(ref->solid->shape_unchecked(), ref->face_id);
    if (!plane)
      return std::unexpected(std::string("díra k ploše jde jen k rovinné ploše"));
    auto t = depth_to_plane(point, drill, plane->point, plane->normal);
    if (!t)
      return std::unexpected(t.error());
    return features::HoleDepth{*t};
  }
  if (const auto* plane_ref = std::get_if<doc::PlaneRef>(&extent)) {
    auto plane = resolve_plane_ref(ctx, *plane_ref);
    if (!plane)
      return std::unexpected(plane.error());
    auto t = depth_to_plane(point, drill, plane->origin, plane->normal);
    if (!t)
      return std::unexpected(t.error());
    return features::HoleDepth{*t};
  }
  return features::HoleToNext{};
}

struct HoleShape {
  double diameter = 0;
  features::HoleKind kind;
  std::optional<double> tip_angle;
};

std::expected<HoleShape, std::string> hole_shape(const doc::EvalContext& ctx, const doc::Hole& h) {
  HoleShape out;
  auto diameter = length(ctx, h.diameter);
  if (!diameter)
    return std::unexpected(diameter.error());
  out.diameter = *diameter;
  if (const auto* cb = std::get_if<doc::HoleCounterbore>(&h.kind)) {
    auto d = length(ctx, cb->diameter);
    if (!d)
      return std::unexpected(d.error());
    auto depth = length(ctx, cb->depth);
    if (!depth)
      return std::unexpected(depth.error());
    out.kind = features::HoleCounterbore{*d, *depth};
  } else if (const auto* cs = std::get_if<doc::HoleCountersink>(&h.kind)) {
    auto d = length(ctx, cs->diameter);
    if (!d)
      return std::unexpected(d.error());
    auto angle = degrees(ctx, cs->angle);
    if (!angle)
      return std::unexpected(angle.error());
    out.kind = features::HoleCountersink{*d, *angle};
  } else {
    out.kind = features::HoleSimple{};
  }
  auto tip = degrees(ctx, h.tip_angle);
  if (!tip)
    return std::unexpected(tip.error());
  if (std::abs(*tip) >= 1e-9)
    out.tip_angle = *tip;
  return out;
}

// Whether no two of the drills' boxes meet: a fuse of such drills finds nothing to intersect and
// changes none of them in place, so leaving it out leaves them (and the drilled body, which holds
// some of their vertices) as the fuse would.
bool drills_apart(const occt::ShapeHandle& first, std::span<const occt::ShapeHandle> more) {
  std::vector<std::vector<double>> boxes{occt::shape_bounding_box(first)};
  for (const occt::ShapeHandle& drill : more)
    boxes.push_back(occt::shape_bounding_box(drill));
  if (std::ranges::any_of(boxes, [](const std::vector<double>& b) { return b.size() < 6; }))
    return false;
  std::ranges::sort(boxes, {}, [](const std::vector<double>& b) { return b[0]; });
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j][0] <= boxes[i][3]; ++j)
      if (boxes[j][1] <= boxes[i][4] && boxes[i][1] <= boxes[j][4] && boxes[j][2] <= boxes[i][5] &&
          boxes[i][2] <= boxes[j][5])
        return false;
  return true;
}

// The drills fused into the one tool the step keeps. The cut has stored curves on the drills in
// place (their circles on the faces they enter), so what they are is told by their kernel text,
// not by the numbers they were made from; the same drills in the same state, as a width edit of a
// plate gives them, fuse into the same solid, kept and handed out as a copy when they lie apart.
std::expected<occt::ShapeHandle, std::string> fused_drills(const occt::ShapeHandle& first,
                                                           std::span<const occt::ShapeHandle> more) {
  // Should a text not be written (it always is), the drills are fused without the kept solid.
  features::MadeFrom made_from("fused_drills");
  const auto add = [&](occt::ShapeRef drill) {
    auto text = occt::shape_brep_write_unsettled(drill);
    if (text)
      made_from.add(*text);
    return text.has_value();
  };
  // The text of a drill takes about a quarter of what fusing it does; past a few hundred drills
  // the key is longer than a kept solid may have.
  constexpr std::size_t kMostDrillsKept = 512;
  const bool known = more.size() < kMostDrillsKept && drills_apart(first, more) && add(first) &&
                     std::ranges::all_of(more, [&](const occt::ShapeHandle& drill) { return add(drill); });
  if (known) {
    if (std::optional<features::ShapeResult> kept = features::feature_made_copy(made_from))
      return std::move(kept->shape);
  }
  const std::vector<occt::ShapeRef> tools(more.begin(), more.end());
  auto fused = features::feature_combine(first, tools, 0);
  if (!fused)
    return std::unexpected(shape_error_to_text(fused.error()));
  if (known)
    features::feature_keep_made(made_from, *fused);
  return std::move(fused->shape);
}

} // namespace

StepOutcome eval_hole_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& h = std::get<doc::Hole>(kind);
  if (h.points.empty())
    return std::unexpected(std::string("díra nemá žádný bod"));
  auto plane = resolve_plane_ref(ctx, h.face);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  const V3 origin = plane->origin;
  const V3 normal = plane->normal;
  const V3 drill{-normal[0], -normal[1], -normal[2]};
  auto shape = hole_shape(ctx, h);
  if (!shape)
    return std::unexpected(std::move(shape.error()));

  std::vector<doc::BodyId> targets = h.targets;
  if (targets.empty()) {
    // Only a plain face of a body says which body to drill.
    const auto* face = std::get_if<doc::TopoRef>(&h.face);
    if (!face)
      return std::unexpected(std::string("díra potřebuje cílové těleso"));
    targets.push_back(face->body);
  }

  std::vector<V3> points;
  points.reserve(h.points.size());
  for (const doc::PointRef& ref : h.points) {
    auto p = resolve_point_ref(ctx, ref);
    if (!p)
      return std::unexpected(std::move(p.error()));
    const double off = dot(sub(*p, origin), normal);
    points.push_back({(*p)[0] - off * normal[0], (*p)[1] - off * normal[1], (*p)[2] - off * normal[2]});
  }

  auto out = std::make_shared<doc::COut>();
  auto info = std::make_shared<ToolBodyInfo>();
  info->operation = static_cast<std::uint8_t>(doc::Operation::cut);
  occt::ShapeHandle drills; // the first target's drill bodies, fused
  for (std::size_t t = 0; t < targets.size(); ++t) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto input = eval_ctx_body_geom(ctx, targets[t]);
    if (!input)
      return std::unexpected(std::move(input.error()));
    const ExactSolid* target = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
    if (!target)
      return std::unexpected(std::string("díra jde jen do přesného tělesa"));
    const occt::ShapeRef before = target->shape_unchecked();
    // All drills of the target go into one cut: the kernel then intersects the body once, where a
    // cut per hole rebuilt the whole body for every hole. A drill through to the next face is
    // measured against the undrilled body, whose box holds the drilled one's. The drills of a
    // large grid take a while to make before the kernel's cut, which stops by itself when
    // cancelled, begins: the cancel flag is looked at before each drill.
    // The undrilled body's box, which every drill through to the next face measures, is
    // measured once: it was the drills' largest cost after their analysis.
    std::vector<occt::ShapeHandle> tools;
    std::vector<doc::ElementMap> tool_names;
    std::optional<std::vector<double>> box;
    tools.reserve(points.size());
    tool_names.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
        return std::unexpected(std::move(cancelled.error()));
      auto end = hole_end(ctx, h.extent, points[i], drill);
      if (!end)
        return std::unexpected(std::move(end.error()));
      if (!box && std::holds_alternative<features::HoleToNext>(*end))
        box = occt::shape_bounding_box(before);
      const features::HoleSpec request{points[i],   drill, shape->diameter,
                                       shape->kind, *end,  shape->tip_angle};
      auto tool = features::feature_hole_in_box(box ? *box : std::vector<double>{}, request);
      if (!tool)
        return std::unexpected(shape_error_to_text(tool.error()));
      tool_names.push_back(name_primitive_elements(*tool, ctx.step.id, "hole" + std::to_string(i)));
      tools.push_back(std::move(*tool));
    }
    const std::vector<occt::ShapeRef> cut_tools(tools.begin(), tools.end());
    auto cut = features::feature_combine(before, cut_tools, 1);
    if (!cut)
      return std::unexpected(shape_error_to_text(cut.error()));
    // Operand k of the cut's face origins is the k-th drill (the body is operand 0).
    std::vector<const doc::ElementMap*> operands{input->body->elements.get()};
    for (const doc::ElementMap& names : tool_names)
      operands.push_back(&names);
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(cut->shape, cut->origins, ctx.step.id, operands, nullptr, ""));
    occt::ShapeHandle drilled = std::move(cut->shape);
    if (t == 0) {
      // One fuse of all the drills gives what fusing them one by one would, in one boolean.
      drills = std::move(tools[0]);
      if (tools.size() > 1) {
        auto fused = fused_drills(drills, std::span(tools).subspan(1));
        if (!fused)
          return std::unexpected(std::move(fused.error()));
        drills = std::move(*fused);
      }
    }
    // The measuring of the drilled body and its display mesh cannot be interrupted.
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    if (occt::shape_face_count(drilled) == occt::shape_face_count(before) &&
        occt::shape_volume(drilled) >= occt::shape_volume(before) - 1e-9)
      doc::eval_ctx_add_warning(ctx, "díra do " + input->body->name + " nic neodebrala");
    auto body = new_exact_body_from_shape(env.tolerance, std::move(drilled), input->body->key,
                                          input->body->name, std::move(elements));
    if (!body)
      return std::unexpected(std::move(body.error()));
    out->bodies.push_back(std::move(*body));
    info->before.push_back(*input->body);
  }
  info->tool = std::make_shared<const GeomHolder>(exact_solid_here(std::move(drills)));
  out->extra = std::move(info);
  return out;
}

} // namespace kovra::eval
