// The sketch step: plane, named dimensions, solve, then the evaluated sketch.

#include "kovra-eval/src/steps/sketch.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-sketch/src/profile/profiles.hpp"
#include "kovra-sketch/src/profile/text_outline.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::eval {

namespace {

using sketch::EntityId;
using sketch::SolvedSketch;
using sketch::Vec2;

using kovra::core::kTwoPi;
constexpr std::uint32_t kTextSourceBase = 1'000'000;
// Polylines one thread samples and lays out of a larger sketch's display lists.
constexpr std::size_t kDisplayLinesShare = 4'096;
// Entities from which a sketch's profiles are searched on a thread of their own.
constexpr std::size_t kProfilesBesideEntities = 4'096;

core::Point3d to_world(const std::array<double, 9>& plane, Vec2 p) {
  return core::plane_to_world(plane, p.x, p.y);
}

// The solved points by entity id, looked up once for every reference: a drawing's curves refer to
// hundreds of thousands of points, which a search of the entity map for each would cost.
class PointTable {
public:
  explicit PointTable(const SolvedSketch& s) : points_(s.next_entity, nullptr) {
    for (const auto& [id, entity] : s.entities)
      if (const auto* p = std::get_if<sketch::solved::Point>(&entity.geom); p && id < points_.size())
        points_[id] = p;
  }
  [[nodiscard]] bool has(EntityId id) const { return id < points_.size() && points_[id] != nullptr; }
  // A reference that is not a solved point reads (0, 0).
  [[nodiscard]] Vec2 at(EntityId id) const {
    return has(id) ? Vec2{points_[id]->x, points_[id]->y} : Vec2{0.0, 0.0};
  }

private:
  std::vector<const sketch::solved::Point*> points_;
};

std::vector<WorldPoint> circle_polyline(const std::array<double, 9>& plane, Vec2 c, double r) {
  const std::size_t n = sketch_circle_segments(r);
  std::vector<WorldPoint> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
    out.push_back(to_world(plane, {c.x + r * std::cos(t), c.y + r * std::sin(t)}));
  }
  return out;
}

std::vector<WorldPoint> arc_polyline(const std::array<double, 9>& plane, Vec2 c, Vec2 a, Vec2 b) {
  const double ta = std::atan2(a.y - c.y, a.x - c.x);
  double tb = std::atan2(b.y - c.y, b.x - c.x);
  while (ta >= tb)
    tb += kTwoPi;
  const double r = std::hypot(a.x - c.x, a.y - c.y);
  const double wanted = std::ceil((tb - ta) / kTwoPi * static_cast<double>(sketch_circle_segments(r)));
  const std::size_t n = std::max<std::size_t>(4, static_cast<std::size_t>(wanted));
  std::vector<WorldPoint> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = ta + static_cast<double>(i) * (tb - ta) / static_cast<double>(n);
    out.push_back(to_world(plane, {c.x + r * std::cos(t), c.y + r * std::sin(t)}));
  }
  return out;
}

std::vector<Vec2> spline_controls(const PointTable& s, const sketch::solved::Spline& sp) {
  std::vector<Vec2> pts;
  pts.reserve(sp.points.size());
  for (const EntityId id : sp.points)
    pts.push_back(s.at(id));
  return pts;
}

std::string_view trimmed(std::string_view t) {
  const auto blank = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  while (!t.empty() && blank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && blank(t.back()))
    t.remove_suffix(1);
  return t;
}

// Curves, points, lines and segments of the solved entities, in ascending entity id.
void fill_geometry(const SolvedSketch& solved, CSketch& out) {
  const auto& plane = out.plane;
  const PointTable s(solved);
  for (const auto& [id, entity] : solved.entities) {
    const auto& g = entity.geom;
    if (const auto* p = std::get_if<sketch::solved::Point>(&g)) {
      out.points.push_back(SketchPoint{id, to_world(plane, {p->x, p->y})});
      continue;
    }
    if (const auto* l = std::get_if<sketch::solved::Line>(&g)) {
      if (s.has(l->a) && s.has(l->b))
        out.lines.push_back(SketchLine{id, to_world(plane, s.at(l->a)), to_world(plane, s.at(l->b))});
    }
    if (entity.construction)
      continue;
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, sketch::solved::Line>) {
            const Vec2 a = s.at(e.a);
            const Vec2 b = s.at(e.b);
            out.curves.push_back({to_world(plane, a), to_world(plane, b)});
            out.segs.push_back(SketchSeg{id, sketch::CSegLine{a, b}});
          } else if constexpr (std::is_same_v<T, sketch::solved::Circle>) {
            const Vec2 c = s.at(e.c);
            out.curves.push_back(circle_polyline(plane, c, e.r));
            out.segs.push_back(SketchSeg{id, sketch::CSegCircle{c, e.r}});
          } else if constexpr (std::is_same_v<T, sketch::solved::Arc>) {
            const Vec2 c = s.at(e.c);
            const Vec2 a = s.at(e.a);
            const Vec2 b = s.at(e.b);
            out.curves.push_back(arc_polyline(plane, c, a, b));
            out.segs.push_back(SketchSeg{id, sketch::CSegArc{a, b, c, true}});
          } else if constexpr (std::is_same_v<T, sketch::solved::Spline>) {
            std::vector<Vec2> controls = spline_controls(s, e);
            out.curves.push_spline(plane, controls);
            out.segs.push_back(SketchSeg{id, sketch::CSegSpline{std::move(controls)}});
          }
        },
        g);
  }
}

} // namespace

DisplayCurves::DisplayCurves(std::vector<Polyline> lines) {
  entries_.reserve(lines.size());
  for (Polyline& line : lines)
    entries_.emplace_back(std::move(line));
}

void DisplayCurves::push_spline(const std::array<double, 9>& plane, std::vector<Vec2> through) {
  plane_ = plane;
  entries_.emplace_back(std::move(through));
}

DisplayCurves::Points DisplayCurves::operator[](std::size_t i) const {
  if (const auto* line = std::get_if<Polyline>(&entries_[i]))
    return Points(line);
  const std::vector<Vec2> sampled = sketch::sketch_spline_points(std::get<std::vector<Vec2>>(entries_[i]));
  Polyline line;
  line.reserve(sampled.size());
  for (const Vec2 p : sampled)
    line.push_back(to_world(plane_, p));
  return Points(std::move(line));
}

bool operator==(const DisplayCurves& a, const DisplayCurves& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.entries_[i];
    const auto& y = b.entries_[i];
    // The same through-points in the same plane sample to the same points.
    if (x.index() == 1 && y.index() == 1 && a.plane_ == b.plane_ && x == y)
      continue;
    if (x.index() == 0 && y.index() == 0 ? x != y : !std::ranges::equal(a[i].span(), b[i].span()))
      return false;
  }
  return true;
}

std::size_t DisplayCurves::point_count(std::size_t i) const {
  if (const auto* line = std::get_if<Polyline>(&entries_[i]))
    return line->size();
  return sketch::sketch_spline_point_count(std::get<std::vector<Vec2>>(entries_[i]).size());
}

std::shared_ptr<const DisplayLines> display_lines_of(const DisplayCurves& curves) {
  auto out = std::make_shared<DisplayLines>();
  // Counted first: a drawing's points are a hundred megabytes or more, and a list grown by
  // doubling would hold the old and the new one at once. Each polyline then has its place, and
  // shares of the polylines are sampled and laid out side by side.
  std::size_t total = 0;
  out->starts.reserve(curves.size() + 1);
  out->starts.push_back(0);
  for (std::size_t i = 0; i < curves.size(); ++i) {
    total += curves.point_count(i);
    out->starts.push_back(static_cast<std::uint32_t>(total));
  }
  out->points.resize(total);
  const std::size_t shares = (curves.size() + kDisplayLinesShare - 1) / kDisplayLinesShare;
  const std::vector<std::size_t> sizes(shares, 1);
  core::share_out_largest_first(
      sizes, shares > 1 ? std::thread::hardware_concurrency() : 1, [&](std::size_t, std::size_t k) {
        const std::size_t end = std::min(curves.size(), (k + 1) * kDisplayLinesShare);
        for (std::size_t i = k * kDisplayLinesShare; i < end; ++i) {
          std::size_t at = out->starts[i];
          for (const WorldPoint& p : curves[i])
            out->points[at++] = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                                 static_cast<float>(p[2])};
        }
      });
  return out;
}

std::size_t sketch_circle_segments(double r) {
  if (!std::isfinite(r) || r <= 0.01)
    return 32;
  const double n = std::ceil(kTwoPi / (2.0 * std::acos(1.0 - 0.01 / r)));
  return static_cast<std::size_t>(std::clamp(n, 32.0, 512.0));
}

doc::SketchJson sketch_json_given(sketch::SketchData data) {
  const auto over = [](std::size_t n) { return n > sketch::kMaxSketchListLength; };
  const bool readable = !over(data.entities.size()) && !over(data.constraints.size()) &&
                        !over(data.texts.size()) &&
                        std::ranges::none_of(data.entities, [&](const sketch::SkEntity& e) {
                          const auto* spline = std::get_if<sketch::geom::Spline>(&e.geom);
                          return spline && over(spline->pts.size());
                        });
  if (!readable)
    return doc::SketchJson(sketch::sketch_data_to_json(data));
  auto text = sketch::sketch_data_compact_text(data);
  if (!text)
    return doc::SketchJson();
  auto reading = std::make_shared<const sketch::SketchData>(std::move(data));
  return doc::SketchJson(std::move(*text), reading, typeid(sketch::SketchData),
                         [reading] { return sketch::sketch_data_to_json(*reading); });
}

StepOutcome eval_sketch_step(const doc::EvalContext& ctx, const doc::Sketch& step) {
  auto frame = resolve_plane_ref(ctx, step.plane);
  if (!frame)
    return std::unexpected(std::move(frame.error()));
  const std::array<double, 9> plane_numbers{frame->origin[0], frame->origin[1], frame->origin[2],
                                            frame->normal[0], frame->normal[1], frame->normal[2],
                                            frame->x_dir[0],  frame->x_dir[1],  frame->x_dir[2]};
  const auto* plane = &plane_numbers;

  // A drawing given with its stored form is taken as it is; any other is read from its tree.
  const std::shared_ptr<const sketch::SketchData> given = step.data.reading<sketch::SketchData>();
  std::optional<sketch::SketchData> read;
  if (!given) {
    auto from_tree = sketch::sketch_data_from_json(step.data.value());
    if (!from_tree)
      return std::unexpected(std::move(from_tree.error()));
    read = std::move(*from_tree);
  }
  const sketch::SketchData* data = given ? given.get() : &*read;

  std::vector<sketch::SketchDim> dims;
  dims.reserve(step.dims.size());
  for (const doc::SketchDim& d : step.dims)
    dims.push_back(sketch::SketchDim{d.name, static_cast<std::uint8_t>(d.unit), d.expr.text});
  const sketch::DimEvaluator evaluator = [&ctx](std::string_view expr, std::uint8_t unit) {
    return doc::eval_expr_in_unit(ctx, expr, static_cast<doc::Unit>(unit));
  };
  sketch::SolveOptions options;
  options.calculate_faileds = true;
  auto solve = sketch::solve_sketch_data(*data, *plane, dims, evaluator, options);
  if (!solve)
    return std::unexpected(std::move(solve.error()));

  const sketch::SolverMessage message = sketch::solver_messages(*data, *solve);
  if (message.is_error)
    return std::unexpected(message.message.value_or("vazby náčrtu si odporují"));
  if (message.message)
    doc::eval_ctx_add_warning(ctx, *message.message);
  for (const sketch::ConstraintError& e : solve->outcome.errors)
    doc::eval_ctx_add_warning(ctx, fmt::format("vazba není podporovaná: {}", e.message));
  // Only the texts are read from here on: the drawing's entities and the solver's answer per
  // point, copies of what the solved model holds, are let go before the result is built beside it.
  if (read) {
    std::vector<sketch::SkEntity>().swap(read->entities);
    std::vector<sketch::SkCon>().swap(read->constraints);
  }
  decltype(solve->outcome.positions)().swap(solve->outcome.positions);

  auto out = std::make_shared<CSketch>();
  out->plane = *plane;
  // The profiles and the curves read the solved model alone: a large sketch's profiles are
  // searched beside its curves (a drawing's take a good part of a second for either), or after
  // them where no thread is to be had; a small one's after them, not worth a thread.
  const auto beside = solve->sketch.entities.size() >= kProfilesBesideEntities
                          ? std::launch::async | std::launch::deferred
                          : std::launch::deferred;
  std::future<std::vector<sketch::CProfile>> curve_profiles =
      std::async(beside, [&solve] { return sketch::sketch_profiles(solve->sketch); });
  if (solve->outcome.dof && *solve->outcome.dof >= 0)
    out->dof = static_cast<std::uint32_t>(*solve->outcome.dof);
  fill_geometry(solve->sketch, *out);

  std::vector<sketch::CProfile> text_profiles;
  std::vector<std::vector<WorldPoint>> text_curves;
  for (std::size_t i = 0; i < data->texts.size(); ++i) {
    const sketch::SkText& text = data->texts[i];
    if (trimmed(text.text).empty())
      continue;
    auto font = sketch::find_font_file(text.font);
    if (!font)
      return std::unexpected(std::move(font.error()));
    auto loops = sketch::text_outline_loops(*font, text.text, text.height, text.at, text.angle);
    if (!loops)
      return std::unexpected(std::move(loops.error()));
    auto profiles = sketch::text_outline(*plane, *loops, kTextSourceBase + static_cast<std::uint32_t>(i));
    text_profiles.insert(text_profiles.end(), std::make_move_iterator(profiles.begin()),
                         std::make_move_iterator(profiles.end()));
    for (const sketch::TextLoop& loop : *loops) {
      if (loop.empty())
        continue; // nothing to close; the outline routine gives none such
      std::vector<WorldPoint> line;
      line.reserve(loop.size() + 1);
      for (const Vec2 p : loop)
        line.push_back(to_world(*plane, p));
      line.push_back(line.front());
      text_curves.push_back(std::move(line));
    }
  }
  for (std::vector<WorldPoint>& line : text_curves)
    out->curves.push_back(std::move(line));
  out->profiles = curve_profiles.get();
  // The solved model goes before the display list is made of the curves: a drawing's is some
  // eighty megabytes beside the list's hundred and fifty.
  solve->sketch = SolvedSketch{};
  out->display = display_lines_of(out->curves);
  out->profiles.insert(out->profiles.end(), std::make_move_iterator(text_profiles.begin()),
                       std::make_move_iterator(text_profiles.end()));

  auto result = std::make_shared<doc::COut>();
  result->extra = std::move(out);
  return result;
}

} // namespace kovra::eval
