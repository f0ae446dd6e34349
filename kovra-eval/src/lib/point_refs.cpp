// Point and axis references, the shared edge resolvers and the vertex reference of a point.

#include "kovra-eval/src/lib/point_refs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using core::add;
using core::cross;
using core::dot;
using core::length;
using core::scaled;
using core::sub;

using kovra::core::fail;

Vec3d midpoint(const Vec3d& a, const Vec3d& b) {
  return scaled(add(a, b), 0.5);
}

bool same_point(const Vec3d& a, const Vec3d& b, double tol) {
  return length(sub(a, b)) < tol;
}

// The three components of a vector, each through `eval` (a length or a plain number).
template <class Eval>
std::expected<Vec3d, std::string> eval_vec3(const EvalContext& ctx, const doc::ExprVec3& texts, Eval eval) {
  Vec3d v{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = eval(ctx, texts[i].text);
    if (!value)
      return fail(std::move(value.error()));
    v[i] = *value;
  }
  return v;
}
std::expected<Vec3d, std::string> eval_lengths(const EvalContext& ctx, const doc::ExprVec3& texts) {
  return eval_vec3(ctx, texts,
                   [](const EvalContext& c, const auto& t) { return doc::eval_expr_length(c, t); });
}
std::expected<Vec3d, std::string> eval_numbers(const EvalContext& ctx, const doc::ExprVec3& texts) {
  return eval_vec3(ctx, texts,
                   [](const EvalContext& c, const auto& t) { return doc::eval_expr_number(c, t); });
}

// The construction element of an input step, "konstrukční prvek není spočítaný" without one.
std::expected<const ConstructElem*, std::string> construction_of(const EvalContext& ctx, doc::StepId id) {
  const doc::COut* out = doc::eval_ctx_step_output(ctx, id);
  const ConstructElem* elem = out ? step_output_construct(*out) : nullptr;
  if (!elem)
    return fail("konstrukční prvek není spočítaný");
  return elem;
}

const CSketch* sketch_of(const EvalContext& ctx, doc::StepId id) {
  const doc::COut* out = doc::eval_ctx_step_output(ctx, id);
  return out ? step_output_sketch(*out) : nullptr;
}

// The body, its geometry, the edge's index and its display polyline.
struct EdgeOfRef {
  InputBody input;
  std::uint32_t index = 0;
  std::optional<std::vector<Vec3d>> polyline;
};

std::expected<EdgeOfRef, std::string> edge_of_ref(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return fail(std::move(input.error()));
  auto index = resolve_topo_ref_of_kind(ctx, ref, doc::ElemKind::Edge);
  if (!index)
    return fail(std::move(index.error()));
  return EdgeOfRef{*input, *index, display_edge_points(body_edge_lines(*input->body), *index)};
}

std::int32_t kernel_id(std::uint32_t index) {
  return static_cast<std::int32_t>(index) + 1;
}

} // namespace

// Small geometry ------------------------------------------------------------------------------

Vec3d project_point_on_line(const Vec3d& origin, const Vec3d& dir, const Vec3d& p) {
  const Vec3d d = scaled(dir, 1 / std::max(length(dir), 1e-12));
  return add(origin, scaled(d, dot(sub(p, origin), d)));
}

double polyline_length(std::span<const Vec3d> points) {
  double sum = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    sum += length(sub(points[i], points[i - 1]));
  return sum;
}

const occt::EdgePolylines* body_edge_lines(const CBody& body) noexcept {
  const GeomHolder* holder = body_geom_holder(body);
  return holder && holder->display ? &holder->display->edges : nullptr;
}

std::optional<std::vector<Vec3d>> display_edge_points(const occt::EdgePolylines* lines,
                                                      std::uint32_t edge_index) {
  if (!lines)
    return std::nullopt;
  const std::size_t n = std::min(lines->polylines.size(), lines->edge_indices.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (lines->edge_indices[k] != edge_index)
      continue;
    const auto& poly = lines->polylines[k];
    if (poly.size() < 2)
      return std::nullopt;
    std::vector<Vec3d> points;
    points.reserve(poly.size());
    for (const auto& p : poly)
      points.push_back({p[0], p[1], p[2]});
    return points;
  }
  return std::nullopt;
}

std::optional<std::pair<Vec3d, Vec3d>> edge_end_points(const occt::EdgePolylines* lines, const BodyGeom& geom,
                                                       std::uint32_t edge_index) {
  if (const ExactSolid* solid = geom_as_exact_on_thread(geom)) {
    const auto a = occt::shape_edge_tangent(solid->shape_unchecked(), kernel_id(edge_index), 0);
    const auto b = occt::shape_edge_tangent(solid->shape_unchecked(), kernel_id(edge_index), 1);
    if (a && b)
      return std::pair{a->point, b->point};
  }
  auto poly = display_edge_points(lines, edge_index);
  if (!poly)
    return std::nullopt;
  return std::pair{poly->front(), poly->back()};
}

// Typed resolution ----------------------------------------------------------------------------

std::expected<std::uint32_t, std::string>
resolve_topo_ref_of_kind(const EvalContext& ctx, const doc::TopoRef& ref, doc::ElemKind kind) {
  if (static_cast<std::size_t>(kind) != ref.name.index())
    return fail(kind == doc::ElemKind::Face ? "odkaz není plocha" : "odkaz není hrana");
  const auto found = doc::eval_ctx_resolve_topo_ref(ctx, ref);
  if (!found)
    return fail("ztracený odkaz: " + doc::elem_name_display(ref.name));
  return found->index;
}

// Vertices --------------------------------------------------------------------------------------

std::expected<Vec3d, std::string> resolve_vertex_ref(const EvalContext& ctx, const doc::TopoRef& ref) {
  const auto* vertex = std::get_if<doc::VertexName>(&ref.name);
  if (!vertex)
    return fail("odkaz není vrchol");
  const auto fallback = [&](std::string warning) -> std::expected<Vec3d, std::string> {
    doc::eval_ctx_add_warning(ctx, std::move(warning));
    if (ref.hint)
      return ref.hint->point;
    return fail("vrchol nenalezen");
  };
  const auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return fallback("ztracený odkaz: " + doc::body_id_label(ref.body) + " neexistuje");

  // Every end of an edge bounded only by the vertex's faces is a candidate.
  std::vector<Vec3d> candidates;
  if (const auto& map = input->body->elements) {
    const occt::EdgePolylines* lines = body_edge_lines(*input->body);
    for (std::size_t i = 0; i < map->edges.size(); ++i) {
      const auto* edge = std::get_if<doc::EdgeName>(&map->edges[i].name);
      if (!edge)
        continue;
      const bool qualifies = std::ranges::all_of(edge->faces, [&](const doc::FaceName& f) {
        return std::ranges::find(vertex->faces, f) != vertex->faces.end();
      });
      if (!qualifies)
        continue;
      if (auto ends = edge_end_points(lines, *input->geom, static_cast<std::uint32_t>(i))) {
        candidates.push_back(ends->first);
        candidates.push_back(ends->second);
      }
    }
  }
  // Where two such edges meet is the vertex; a lone edge end only when nothing meets.
  std::vector<Vec3d> preferred;
  for (const Vec3d& c : candidates) {
    const auto count =
        std::ranges::count_if(candidates, [&](const Vec3d& o) { return same_point(c, o, 1e-6); });
    if (count >= 2)
      preferred.push_back(c);
  }
  if (preferred.empty())
    preferred = candidates;
  std::vector<Vec3d> points;
  for (const Vec3d& p : preferred)
    if (std::ranges::none_of(points, [&](const Vec3d& k) { return same_point(p, k, 1e-6); }))
      points.push_back(p);

  if (points.empty())
    return fallback("ztracený odkaz: " + doc::elem_name_display(ref.name));
  if (points.size() == 1 || !ref.hint)
    return points.front();
  const Vec3d& hint = ref.hint->point;
  std::size_t best = 0;
  double best_distance = length(sub(points[0], hint));
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double d = length(sub(points[i], hint));
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  if (best_distance > 0.5)
    doc::eval_ctx_add_warning(
        ctx, fmt::format("vrchol nalezen přibližně ({:.2f} mm od původní polohy)", best_distance));
  return points[best];
}

std::optional<doc::TopoRef> elements_at_point(const CBody& body, const Vec3d& point) {
  const BodyGeom* geom = body_geom_ref(body);
  if (!geom || !body.elements)
    return std::nullopt;
  const occt::EdgePolylines* lines = body_edge_lines(body);
  std::vector<doc::FaceName> faces;
  for (std::size_t i = 0; i < body.elements->edges.size(); ++i) {
    const auto* edge = std::get_if<doc::EdgeName>(&body.elements->edges[i].name);
    if (!edge)
      continue;
    const auto ends = edge_end_points(lines, *geom, static_cast<std::uint32_t>(i));
    if (!ends)
      continue;
    if (length(sub(ends->first, point)) > 0.001 && length(sub(ends->second, point)) > 0.001)
      continue;
    for (const doc::FaceName& f : edge->faces)
      if (std::ranges::find(faces, f) == faces.end())
        faces.push_back(f);
  }
  if (faces.empty())
    return std::nullopt;
  return doc::TopoRef{body.key, doc::vertex_name_from_faces(std::move(faces), 0), doc::GeomHint{point, {}}};
}

// Points ------------------------------------------------------------------------------------------

std::expected<Vec3d, std::string> resolve_point_ref(const EvalContext& ctx, const doc::PointRef& ref) {
  return std::visit(
      [&](const auto& r) -> std::expected<Vec3d, std::string> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, doc::PointOrigin>) {
          return Vec3d{0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::StepRef>) {
          auto elem = construction_of(ctx, r.id);
          if (!elem)
            return fail(std::move(elem.error()));
          if ((*elem)->kind != ConstructKind::point)
            return fail("konstrukční prvek není bod");
          return Vec3d{(*elem)->geom[0], (*elem)->geom[1], (*elem)->geom[2]};
        } else if constexpr (std::is_same_v<T, doc::TopoRef>) {
          return resolve_vertex_ref(ctx, r);
        } else if constexpr (std::is_same_v<T, doc::PointSketchPoint>) {
          const CSketch* sketch = sketch_of(ctx, r.sketch.id);
          if (!sketch)
            return fail("náčrt bodu není spočítaný");
          for (const SketchPoint& p : sketch->points)
            if (p.id == r.entity)
              return p.at;
          return fail("bod náčrtu už neexistuje");
        } else {
          return eval_lengths(ctx, r);
        }
      },
      static_cast<const doc::PointRef::variant&>(ref));
}

// Axes --------------------------------------------------------------------------------------------

std::expected<AxisLine, std::string> resolve_axis_ref(const EvalContext& ctx, const doc::AxisRef& ref) {
  return std::visit(
      [&](const auto& r) -> std::expected<AxisLine, std::string> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, doc::OriginAxis>) {
          AxisLine line;
          line.dir[static_cast<std::size_t>(r)] = 1;
          return line;
        } else if constexpr (std::is_same_v<T, doc::StepRef>) {
          auto elem = construction_of(ctx, r.id);
          if (!elem)
            return fail(std::move(elem.error()));
          if ((*elem)->kind != ConstructKind::axis)
            return fail("konstrukční prvek není osa");
          const auto& g = (*elem)->geom;
          return AxisLine{{g[0], g[1], g[2]}, {g[3], g[4], g[5]}, (*elem)->center, (*elem)->size};
        } else if constexpr (std::is_same_v<T, doc::TopoRef>) {
          return line_of_edge_ref(ctx, r);
        } else if constexpr (std::is_same_v<T, doc::AxisSketchLine>) {
          const CSketch* sketch = sketch_of(ctx, r.sketch.id);
          if (!sketch)
            return fail("náčrt osy není spočítaný");
          for (const SketchLine& line : sketch->lines) {
            if (line.id != r.entity)
              continue;
            const Vec3d& a = line.start;
            const Vec3d& b = line.end;
            const double len = length(sub(b, a));
            if (len < 1e-9)
              return fail("čára osy má nulovou délku");
            return AxisLine{a, sub(b, a), midpoint(a, b), len};
          }
          return fail("čára náčrtu pro osu už neexistuje");
        } else {
          auto origin = eval_lengths(ctx, r.origin);
          if (!origin)
            return fail(std::move(origin.error()));
          auto dir = eval_numbers(ctx, r.dir);
          if (!dir)
            return fail(std::move(dir.error()));
          if (length(*dir) < 1e-12)
            return fail("osa má nulový směr");
          return AxisLine{*origin, *dir, *origin, 0};
        }
      },
      static_cast<const doc::AxisRef::variant&>(ref));
}

// Edges -------------------------------------------------------------------------------------------

std::expected<AxisLine, std::string> line_of_edge_ref(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto edge = edge_of_ref(ctx, ref);
  if (!edge)
    return fail(std::move(edge.error()));
  const auto& poly = edge->polyline;
  if (const ExactSolid* solid = geom_as_exact_checked(*edge->input.geom)) {
    const occt::ShapeRef shape = solid->shape_unchecked();
    auto line = features::line_edge_axis(shape, kernel_id(edge->index));
    if (!line)
      return fail(shape_error_to_text(std::move(line.error())));
    AxisLine out{line->origin, line->direction, line->origin, 0};
    if (poly) {
      out.center = midpoint(poly->front(), poly->back());
      out.size = polyline_length(*poly) / 2;
    } else if (auto mid = occt::shape_edge_tangent(shape, kernel_id(edge->index), 0.5)) {
      out.center = mid->point;
    }
    return out;
  }
  if (!poly)
    return fail("hrana STL nemá body");
  const Vec3d first = poly->front();
  const Vec3d chord = sub(poly->back(), first);
  const double chord_length = length(chord);
  if (chord_length < 1e-9)
    return fail("hrana není úsečka");
  const Vec3d dir = scaled(chord, 1 / chord_length);
  for (const Vec3d& p : *poly) {
    const Vec3d off = sub(p, first);
    if (length(sub(off, scaled(dir, dot(off, dir)))) > 0.001)
      return fail("hrana není úsečka");
  }
  return AxisLine{first, dir, midpoint(first, poly->back()), polyline_length(*poly) / 2};
}

std::expected<EdgePosition, std::string> point_on_edge_ref(const EvalContext& ctx, const doc::TopoRef& ref,
                                                           double position) {
  auto edge = edge_of_ref(ctx, ref);
  if (!edge)
    return fail(std::move(edge.error()));
  const auto& poly = edge->polyline;
  const double total = poly ? polyline_length(*poly) : 0;
  // NaN clamps to 0 as well: std::clamp would pass it on.
  const double t = position >= 1 ? 1 : (position > 0 ? position : 0);
  if (const ExactSolid* solid = geom_as_exact_checked(*edge->input.geom)) {
    const auto at = occt::shape_edge_tangent(solid->shape_unchecked(), kernel_id(edge->index), t);
    if (!at)
      return fail("hrana neexistuje");
    return EdgePosition{at->point, at->direction, total / 2};
  }
  if (!poly)
    return fail("hrana STL nemá body");
  double target = t * total;
  const std::size_t segments = poly->size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vec3d& a = (*poly)[i];
    const Vec3d seg = sub((*poly)[i + 1], a);
    const double len = length(seg);
    if (target > len && i + 1 < segments) {
      target -= len;
      continue;
    }
    const Vec3d dir = scaled(seg, 1 / std::max(len, 1e-12));
    return EdgePosition{add(a, scaled(dir, std::min(target, len))), dir, total / 2};
  }
  return fail("hrana STL nemá body"); // not reached: a polyline has at least one segment
}

std::expected<EdgeCircle, std::string> edge_circle_of_ref(const EvalContext& ctx, const doc::TopoRef& ref) {
  auto input = eval_ctx_body_geom(ctx, ref.body);
  if (!input)
    return fail(std::move(input.error()));
  auto index = resolve_topo_ref_of_kind(ctx, ref, doc::ElemKind::Edge);
  if (!index)
    return fail(std::move(index.error()));
  auto poly = display_edge_points(body_edge_lines(*input->body), *index);
  if (!poly)
    return fail("hrana nemá body");
  std::vector<Vec3d>& pts = *poly;
  if (pts.size() < 3)
    return fail("hrana není kružnice");
  if (same_point(pts.front(), pts.back(), 1e-9)) {
    if (pts.size() == 3)
      return fail("hrana není kružnice");
    pts.pop_back();
  }
  Vec3d c{};
  if (const ExactSolid* solid = geom_as_exact_checked(*input->geom)) {
    auto centre = features::edge_circle_info(solid->shape_unchecked(), kernel_id(*index));
    if (!centre)
      return fail(shape_error_to_text(std::move(centre.error())));
    c = *centre;
  } else {
    for (const Vec3d& p : pts)
      c = add(c, p);
    c = scaled(c, 1.0 / static_cast<double>(pts.size()));
    double radius = 0;
    for (const Vec3d& p : pts)
      radius += length(sub(p, c));
    radius /= static_cast<double>(pts.size());
    bool round = radius > 1e-9;
    for (const Vec3d& p : pts)
      round = round && std::fabs(length(sub(p, c)) - radius) < 0.02 * radius;
    double perimeter = polyline_length(pts) + length(sub(pts.front(), pts.back()));
    round = round && std::fabs(perimeter - 2 * std::numbers::pi * radius) <= 0.3 * radius;
    if (!round)
      return fail("hrana STL není celá kružnice");
  }
  Vec3d n{};
  for (std::size_t i = 0; i < pts.size(); ++i)
    n = add(n, cross(sub(pts[i], c), sub(pts[(i + 1) % pts.size()], c)));
  const double len = length(n);
  if (len < 1e-12)
    return fail("hrana není kružnice");
  return EdgeCircle{c, scaled(n, 1 / len)};
}

} // namespace kovra::eval
