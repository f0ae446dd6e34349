#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-core/src/angles.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>
#include <optional>
#include <utility>

namespace kovra::sketch {

namespace {

using kovra::core::kTwoPi;
constexpr double kFullTurnTol = 1e-12;
constexpr double kParallelTol = 1e-12;
constexpr double kDegenerateDir = 1e-24;

using CurveGeom = std::variant<curve::Circle, curve::Line, curve::Arc, curve::Spline>;

struct Curve {
  CurveGeom geom;
  EntityId id = 0;
};

bool total_less(double a, double b) {
  return std::strong_order(a, b) < 0;
}

// The point entities by id, looked up once for every curve's points: a drawing's curves refer to
// hundreds of thousands of points, and a search of the entity map for each costs more than all the
// rest of the arrangement. Ids far beyond the entity count (a sparse map) are looked up in the map.
class PointLookup {
public:
  explicit PointLookup(const std::map<EntityId, SolvedEntity>& entities) : entities_(entities) {
    const std::size_t top = entities.empty() ? 0 : static_cast<std::size_t>(entities.rbegin()->first) + 1;
    if (top > 4 * entities.size() + 1024)
      return;
    table_.assign(top, nullptr);
    for (const auto& [id, e] : entities)
      if (const auto* p = std::get_if<solved::Point>(&e.geom))
        table_[id] = p;
    dense_ = true;
  }
  // The point entity of the id, or null when the id names none.
  [[nodiscard]] const solved::Point* find(EntityId id) const {
    if (dense_)
      return id < table_.size() ? table_[id] : nullptr;
    const auto it = entities_.find(id);
    return it == entities_.end() ? nullptr : std::get_if<solved::Point>(&it->second.geom);
  }

private:
  const std::map<EntityId, SolvedEntity>& entities_;
  std::vector<const solved::Point*> table_;
  bool dense_ = false;
};

Vec2 point_of(const PointLookup& points, EntityId id) {
  if (const auto* p = points.find(id)) {
    return {p->x, p->y};
  }
  return {};
}

// A defining point that is a point entity with a non-finite coordinate makes its curve unusable;
// ids that name no point fall back to the origin and do not.
bool non_finite_point(const PointLookup& points, EntityId id) {
  const auto* p = points.find(id);
  return p != nullptr && !(std::isfinite(p->x) && std::isfinite(p->y));
}

std::optional<CurveGeom> curve_of(const PointLookup& entities, const SolvedGeom& g) {
  auto bad = [&](std::initializer_list<EntityId> ids) {
    return std::any_of(ids.begin(), ids.end(), [&](EntityId id) { return non_finite_point(entities, id); });
  };
  if (const auto* c = std::get_if<solved::Circle>(&g)) {
    if (bad({c->c}) || !std::isfinite(c->r) || !(c->r > kProfileTolerance)) {
      return std::nullopt;
    }
    return curve::Circle{point_of(entities, c->c), c->r};
  }
  if (const auto* l = std::get_if<solved::Line>(&g)) {
    if (bad({l->a, l->b})) {
      return std::nullopt;
    }
    const Vec2 a = point_of(entities, l->a);
    const Vec2 b = point_of(entities, l->b);
    if (!(length(b - a) > kProfileTolerance)) {
      return std::nullopt;
    }
    return curve::Line{a, b};
  }
  if (const auto* a = std::get_if<solved::Arc>(&g)) {
    if (bad({a->c, a->a, a->b})) {
      return std::nullopt;
    }
    const Vec2 c = point_of(entities, a->c);
    const Vec2 ps = point_of(entities, a->a) - c;
    const Vec2 pe = point_of(entities, a->b) - c;
    const double start = std::atan2(ps.y, ps.x);
    double sweep = normalize_angle(std::atan2(pe.y, pe.x) - start);
    const double r = length(ps);
    if (!(r > kProfileTolerance)) {
      return std::nullopt;
    }
    if (sweep * r < kProfileTolerance) {
      sweep = kTwoPi; // the end point is back at the start: a whole turn
    }
    if (sweep >= kTwoPi - kFullTurnTol) {
      return curve::Circle{c, r};
    }
    return curve::Arc{r, start, sweep, c};
  }
  if (const auto* s = std::get_if<solved::Spline>(&g)) {
    if (s->points.size() < 2) {
      return std::nullopt;
    }
    for (EntityId id : s->points) {
      if (non_finite_point(entities, id)) {
        return std::nullopt;
      }
    }
    curve::Spline out;
    out.points.reserve(s->points.size());
    for (EntityId id : s->points) {
      out.points.push_back(point_of(entities, id));
    }
    return out;
  }
  return std::nullopt;
}

struct Circular {
  Vec2 c;
  double r;
};

std::optional<Circular> circular_of(const CurveGeom& g) {
  if (const auto* c = std::get_if<curve::Circle>(&g)) {
    return Circular{c->c, c->r};
  }
  if (const auto* a = std::get_if<curve::Arc>(&g)) {
    return Circular{a->c, a->r};
  }
  return std::nullopt;
}

void line_line(const curve::Line& l1, const curve::Line& l2, std::vector<Vec2>& out) {
  const Vec2 d1 = l1.b - l1.a;
  const Vec2 d2 = l2.b - l2.a;
  const double cr = cross(d1, d2);
  if (std::abs(cr) < kParallelTol * length(d1) * length(d2)) {
    // Parallel: the end points are the only candidates, which is how overlapping collinear
    // lines cut each other.
    out.insert(out.end(), {l1.a, l1.b, l2.a, l2.b});
    return;
  }
  const double t = cross(l2.a - l1.a, d2) / cr;
  out.push_back(l1.a + t * d1);
}

void line_circular(const curve::Line& l, const Circular& c, std::vector<Vec2>& out) {
  const Vec2 d = l.b - l.a;
  const double qa = dot(d, d);
  if (qa < kDegenerateDir) {
    return;
  }
  const Vec2 ac = l.a - c.c;
  const double qb = 2.0 * dot(d, ac);
  const double qc = dot(ac, ac) - c.r * c.r;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (disc < -kProfileTolerance * 2.0 * c.r * 4.0 * qa) {
    return;
  }
  const double s = std::sqrt(std::max(disc, 0.0));
  out.push_back(l.a + ((-qb - s) / (2.0 * qa)) * d);
  out.push_back(l.a + ((-qb + s) / (2.0 * qa)) * d);
}

void circular_circular(const Circular& c1, const Circular& c2, std::vector<Vec2>& out) {
  const Vec2 dc = c2.c - c1.c;
  const double dist = length(dc);
  // Concentric curves never cut each other, even where they overlap.
  if (dist < kProfileTolerance || dist > c1.r + c2.r + kProfileTolerance ||
      dist < std::abs(c1.r - c2.r) - kProfileTolerance) {
    return;
  }
  const Vec2 u = dc * (1.0 / dist);
  const double p = (dist * dist + c1.r * c1.r - c2.r * c2.r) / (2.0 * dist);
  const double h = std::sqrt(std::max(c1.r * c1.r - p * p, 0.0));
  const Vec2 base = c1.c + p * u;
  out.push_back(base + h * Vec2{-u.y, u.x});
  out.push_back(base + h * Vec2{u.y, -u.x});
}

bool accepts(const CurveGeom& g, Vec2 q) {
  if (const auto* c = std::get_if<curve::Circle>(&g)) {
    return std::abs(length(q - c->c) - c->r) < kProfileMergeDistance;
  }
  if (const auto* a = std::get_if<curve::Arc>(&g)) {
    if (!(std::abs(length(q - a->c) - a->r) <= kProfileMergeDistance)) {
      return false;
    }
    const Vec2 v = q - a->c;
    const double off = normalize_angle(std::atan2(v.y, v.x) - a->start);
    const double tol = kProfileTolerance / std::max(a->r, kProfileTolerance);
    return off <= a->sweep + tol || off >= kTwoPi - tol;
  }
  if (const auto* l = std::get_if<curve::Line>(&g)) {
    const Vec2 d = l->b - l->a;
    const double len = length(d);
    if (len < kProfileTolerance) {
      return false;
    }
    const Vec2 w = q - l->a;
    const double along = dot(d, w) / len;
    return along > -kProfileTolerance && along < len + kProfileTolerance &&
           std::abs(cross(d, w)) / len < kProfileMergeDistance;
  }
  return false; // splines are never cut
}

// Bounding boxes only skip pairs that cannot have an accepted crossing: the candidates of the
// pairs that remain, and so the result, are those of the full pairwise test. Cut points are
// sorted before use, so the order in which pairs are visited does not matter either.
struct Box {
  double x0, y0, x1, y1;
  bool valid;
};

Box box_of(const CurveGeom& g) {
  if (const auto* l = std::get_if<curve::Line>(&g)) {
    return {std::min(l->a.x, l->b.x), std::min(l->a.y, l->b.y), std::max(l->a.x, l->b.x),
            std::max(l->a.y, l->b.y), true};
  }
  if (const auto c = circular_of(g)) {
    return {c->c.x - c->r, c->c.y - c->r, c->c.x + c->r, c->c.y + c->r, true};
  }
  return {0, 0, 0, 0, false};
}

// Wider than every acceptance tolerance plus the rounding of candidates at the sketch's scale.
double box_margin(const std::vector<Box>& boxes) {
  double scale = 0.0;
  for (const Box& b : boxes) {
    if (b.valid) {
      scale = std::max({scale, std::abs(b.x0), std::abs(b.x1), std::abs(b.y0), std::abs(b.y1)});
    }
  }
  return 1e-4 + 1e-9 * scale;
}

void candidates(const CurveGeom& gi, const CurveGeom& gj, std::vector<Vec2>& out) {
  const auto* li = std::get_if<curve::Line>(&gi);
  const auto* lj = std::get_if<curve::Line>(&gj);
  const auto ci = circular_of(gi);
  const auto cj = circular_of(gj);
  if (li != nullptr && lj != nullptr) {
    line_line(*li, *lj, out);
  } else if (li != nullptr && cj) {
    line_circular(*li, *cj, out);
  } else if (ci && lj != nullptr) {
    line_circular(*lj, *ci, out);
  } else if (ci && cj) {
    circular_circular(*ci, *cj, out);
  }
}

void sort_values(std::vector<double>& v) {
  std::stable_sort(v.begin(), v.end(), total_less);
}

void cut_line(const curve::Line& l, const std::vector<Vec2>& cuts, EntityId id,
              std::vector<CurvePiece>& out) {
  const Vec2 d = l.b - l.a;
  const double dd = dot(d, d);
  std::vector<double> ts;
  ts.reserve(cuts.size() + 2);
  for (Vec2 q : cuts) {
    const double t = dot(d, q - l.a) / dd;
    if (t > 0.0 && t < 1.0) {
      ts.push_back(t);
    }
  }
  ts.push_back(0.0);
  ts.push_back(1.0);
  sort_values(ts);
  auto at = [&](double t) { return l.a + t * d; };
  const std::size_t first = out.size();
  double prev = ts.front();
  for (std::size_t k = 1; k < ts.size(); ++k) {
    if (length(at(ts[k]) - at(prev)) > kProfileTolerance) {
      out.push_back({curve::Line{at(prev), at(ts[k])}, id});
      prev = ts[k];
    }
  }
  if (out.size() > first) {
    // A too-short last gap is absorbed by the part before it.
    std::get<curve::Line>(out.back().geom).b = l.b;
  }
}

void cut_arc(const curve::Arc& a, const std::vector<Vec2>& cuts, EntityId id, std::vector<CurvePiece>& out) {
  std::vector<double> ts;
  ts.reserve(cuts.size() + 2);
  for (Vec2 q : cuts) {
    const Vec2 v = q - a.c;
    const double off = normalize_angle(std::atan2(v.y, v.x) - a.start);
    if (off > 0.0 && off < a.sweep) {
      ts.push_back(off);
    }
  }
  ts.push_back(0.0);
  ts.push_back(a.sweep);
  sort_values(ts);
  const std::size_t first = out.size();
  double prev = ts.front();
  for (std::size_t k = 1; k < ts.size(); ++k) {
    if (a.r * (ts[k] - prev) > kProfileTolerance) {
      out.push_back({curve::Arc{a.r, a.start + prev, ts[k] - prev, a.c}, id});
      prev = ts[k];
    }
  }
  if (out.size() > first) {
    auto& last = std::get<curve::Arc>(out.back().geom);
    last.sweep = (a.start + a.sweep) - last.start;
  }
}

// False when the circle stays whole: it needs two distinct cut points to join the graph.
bool cut_circle(const curve::Circle& c, const std::vector<Vec2>& cuts, EntityId id,
                std::vector<CurvePiece>& out) {
  std::vector<double> angles;
  angles.reserve(cuts.size());
  for (Vec2 q : cuts) {
    const Vec2 v = q - c.c;
    angles.push_back(normalize_angle(std::atan2(v.y, v.x)));
  }
  if (angles.size() < 2) {
    return false;
  }
  sort_values(angles);
  std::vector<double> kept{angles.front()};
  for (std::size_t k = 1; k < angles.size(); ++k) {
    if (!(c.r * (angles[k] - kept.back()) < kProfileTolerance)) {
      kept.push_back(angles[k]);
    }
  }
  if (c.r * (kept.front() + kTwoPi - kept.back()) < kProfileTolerance) {
    kept.pop_back();
  }
  if (kept.size() < 2) {
    return false;
  }
  for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
    out.push_back({curve::Arc{c.r, kept[k], kept[k + 1] - kept[k], c.c}, id});
  }
  out.push_back({curve::Arc{c.r, kept.back(), kept.front() + kTwoPi - kept.back(), c.c}, id});
  return true;
}

} // namespace

double normalize_angle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) {
    r += kTwoPi;
  }
  if (r >= kTwoPi) {
    r = 0.0;
  }
  return r;
}

Arrangement arrange_curves(const std::map<EntityId, SolvedEntity>& entities) {
  const PointLookup points(entities);
  std::vector<Curve> curves;
  for (const auto& [id, e] : entities) {
    if (e.construction || std::holds_alternative<solved::Point>(e.geom)) {
      continue;
    }
    if (auto g = curve_of(points, e.geom)) {
      curves.push_back({std::move(*g), id});
    }
  }

  std::vector<Box> boxes;
  boxes.reserve(curves.size());
  std::vector<std::size_t> by_x;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    boxes.push_back(box_of(curves[i].geom));
    if (boxes.back().valid) {
      by_x.push_back(i);
    }
  }
  const double margin = box_margin(boxes);
  std::stable_sort(by_x.begin(), by_x.end(),
                   [&](std::size_t a, std::size_t b) { return total_less(boxes[a].x0, boxes[b].x0); });

  // Sweep along x: each curve meets only those whose boxes start before its own ends.
  std::vector<std::vector<Vec2>> cuts(curves.size());
  std::vector<Vec2> cand;
  for (std::size_t u = 0; u < by_x.size(); ++u) {
    const Box& bu = boxes[by_x[u]];
    for (std::size_t v = u + 1; v < by_x.size(); ++v) {
      const Box& bv = boxes[by_x[v]];
      if (bv.x0 > bu.x1 + margin) {
        break;
      }
      if (bv.y0 > bu.y1 + margin || bu.y0 > bv.y1 + margin) {
        continue;
      }
      // The pair is computed in entity order, as the candidates' last bits depend on it.
      const std::size_t i = std::min(by_x[u], by_x[v]);
      const std::size_t j = std::max(by_x[u], by_x[v]);
      cand.clear();
      candidates(curves[i].geom, curves[j].geom, cand);
      for (Vec2 q : cand) {
        if (accepts(curves[i].geom, q) && accepts(curves[j].geom, q)) {
          cuts[i].push_back(q);
          cuts[j].push_back(q);
        }
      }
    }
  }

  Arrangement out;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    if (const auto* l = std::get_if<curve::Line>(&c.geom)) {
      cut_line(*l, cuts[i], c.id, out.pieces);
    } else if (const auto* a = std::get_if<curve::Arc>(&c.geom)) {
      cut_arc(*a, cuts[i], c.id, out.pieces);
    } else if (const auto* ci = std::get_if<curve::Circle>(&c.geom)) {
      if (!cut_circle(*ci, cuts[i], c.id, out.pieces)) {
        out.circles.push_back({ci->c, ci->r, c.id});
      }
    } else if (const auto* s = std::get_if<curve::Spline>(&c.geom)) {
      out.pieces.push_back({*s, c.id});
    }
  }
  return out;
}

} // namespace kovra::sketch
