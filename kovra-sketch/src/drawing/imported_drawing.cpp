// Placement of imported drawings and their conversion into sketch entities.

#include "kovra-sketch/src/drawing/imported_drawing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

#include <fmt/format.h>

#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::sketch {

namespace {

// The box starts inverted, so the first point added sets both corners. With nothing added max_x
// stays below min_x, which is what drawing_center tests to recognise an empty drawing.
struct Bounds {
  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = -std::numeric_limits<double>::max();
  double max_y = -std::numeric_limits<double>::max();

  // std::fmin and std::fmax pass over a NaN operand.
  void add(Vec2 p) {
    min_x = std::fmin(min_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_x = std::fmax(max_x, p.x);
    max_y = std::fmax(max_y, p.y);
  }
};

// Samples the arc at 17 evenly spaced angles instead of solving for its extremes. A full turn
// gives steps of 22.5 degrees, so the box can fall short of a true extreme by up to about 2 % of
// the radius.
void add_arc(Bounds& b, const drawing::Arc& arc) {
  const double r = length(arc.start - arc.center);
  const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
  // atan2 returns angles from -pi to pi, so an arc crossing the negative x axis gets an end below
  // its start. A start at 170 and an end at -170 degrees become 170 and 190, a sweep of 20 degrees
  // counter-clockwise.
  double a1 = std::atan2(arc.end.y - arc.center.y, arc.end.x - arc.center.x);
  // Equal directions are a full turn. A NaN end never compares, so the loop stops.
  while (a1 <= a0 + 1e-12)
    a1 += 2.0 * std::numbers::pi;
  for (int i = 0; i <= 16; ++i) {
    const double t = a0 + static_cast<double>(i) * (a1 - a0) / 16.0;
    b.add({arc.center.x + r * std::cos(t), arc.center.y + r * std::sin(t)});
  }
}

// Moves c to the origin, flips, scales, rotates and then shifts; flipping comes before the
// rotation, so the two don't commute freely. With c = (10, 0), sx = -1, k = 2, a quarter turn and
// ox = 5, the point (13, 0) gives u = -6, w = 0 and ends at (5, -6).
struct Transform {
  Vec2 c;
  double sx = 1.0, sy = 1.0, k = 1.0, cos_a = 1.0, sin_a = 0.0, ox = 0.0, oy = 0.0;

  [[nodiscard]] Vec2 operator()(Vec2 p) const {
    const double u = (p.x - c.x) * sx * k;
    const double w = (p.y - c.y) * sy * k;
    return {u * cos_a - w * sin_a + ox, u * sin_a + w * cos_a + oy};
  }
};

// round(v / 1e-6), halves away from zero, saturated to the 64-bit range; NaN is 0.
std::int64_t grid_coordinate(double v) {
  // Cells are centred on multiples of 1e-6: 0.0000006 and 0.0000014 both fall in cell 1, while
  // 0.0000016 falls in cell 2. Closeness alone therefore doesn't make two points share a cell.
  const double q = std::round(v / 1e-6);
  if (std::isnan(q))
    return 0;
  // The literal rounds to 2^63 as a double, one more than the largest int64, hence >= and not >.
  // Casting a value outside the range would be undefined behaviour.
  if (q >= 9223372036854775807.0)
    return std::numeric_limits<std::int64_t>::max();
  if (q <= -9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

struct GridKey {
  std::int64_t x = 0, y = 0;
  friend bool operator==(const GridKey&, const GridKey&) = default;
};

struct GridKeyHash {
  std::size_t operator()(const GridKey& k) const noexcept {
    const auto ux = static_cast<std::uint64_t>(k.x);
    const auto uy = static_cast<std::uint64_t>(k.y);
    // The arithmetic is done unsigned because it is meant to wrap, which would be undefined on
    // signed coordinates. A collision costs only time, since GridKey equality still compares both
    // coordinates.
    return static_cast<std::size_t>(ux * 0x9E3779B97F4A7C15ull ^ (uy + 0x7F4A7C159E3779B9ull + (ux << 6)));
  }
};

// Builds the sketch shape by shape. Ends of lines, arcs and polylines go through merged(), so
// curves that meet share one point; centres and interior polyline points do not. The first failed
// point, circle or arc is returned as the error.
class Converter {
public:
  // A shape looks up at most two ends, so this reservation spares the map rehashing while it
  // fills.
  explicit Converter(std::size_t shapes) { merged_.reserve(shapes * 2); }

  // The first point to reach a cell fixes the coordinates; later points in that cell get its id
  // and their own coordinates are dropped. A failed addition is not remembered.
  SkResult<SkId> merged(Vec2 p) {
    const GridKey key{grid_coordinate(p.x), grid_coordinate(p.y)};
    if (const auto it = merged_.find(key); it != merged_.end())
      return it->second;
    auto id = sketch_add_point(data, p);
    if (id)
      merged_.emplace(key, *id);
    return id;
  }

  SkResult<void> add(const DrawingShape& shape) {
    return std::visit([this](const auto& s) { return add_shape(s); }, shape);
  }

  SketchData data;

private:
  SkResult<void> add_shape(const drawing::Line& line) {
    auto a = merged(line.a);
    if (!a)
      return std::unexpected(a.error());
    auto b = merged(line.b);
    if (!b)
      return std::unexpected(b.error());
    if (*a != *b)
      (void)sketch_add_line(data, *a, *b);
    return {};
  }

  SkResult<void> add_shape(const drawing::Arc& arc) {
    auto s = merged(arc.start);
    if (!s)
      return std::unexpected(s.error());
    auto e = merged(arc.end);
    if (!e)
      return std::unexpected(e.error());
    // Ends sharing one id mean a closed arc, which becomes a circle. The merged end point has
    // already been added by then and stays in the sketch, so the entity count must include it.
    if (*s == *e) {
      if (auto c = sketch_add_circle(data, arc.center, length(arc.start - arc.center)); !c)
        return std::unexpected(c.error());
      return {};
    }
    if (auto a = sketch_add_arc_with_center(data, arc.center, *s, *e); !a)
      return std::unexpected(a.error());
    return {};
  }

  SkResult<void> add_shape(const drawing::Circle& circle) {
    // Written so that a NaN radius also fails the test and the circle is skipped without an error.
    if (circle.radius > 1e-6) {
      if (auto c = sketch_add_circle(data, circle.center, circle.radius); !c)
        return std::unexpected(c.error());
    }
    return {};
  }

  SkResult<void> add_shape(const drawing::Polyline& poly) {
    const std::size_t n = poly.points.size();
    if (n < 2)
      return {};
    std::vector<SkId> ids;
    ids.reserve(n);
    auto first = merged(poly.points.front());
    if (!first)
      return std::unexpected(first.error());
    ids.push_back(*first);
    // Interior points are added directly, so two polylines crossing at a vertex stay unconnected
    // there. Only the first and last points can join other curves, and a closed polyline gets the
    // same id at both ends.
    for (std::size_t i = 1; i + 1 < n; ++i) {
      auto id = sketch_add_point(data, poly.points[i]);
      if (!id)
        return std::unexpected(id.error());
      ids.push_back(*id);
    }
    auto last = merged(poly.points.back());
    if (!last)
      return std::unexpected(last.error());
    ids.push_back(*last);
    if (n == 2) {
      if (ids[0] != ids[1])
        (void)sketch_add_line(data, ids[0], ids[1]);
      return {};
    }
    (void)sketch_add_spline_from_ids(data, std::move(ids));
    return {};
  }

  std::unordered_map<GridKey, SkId, GridKeyHash> merged_;
};

// A null list lets every curve through, and so does a layer index beyond the end of the list; only
// an explicit false excludes a curve.
bool takes_part(const DrawingCurve& curve, const std::vector<bool>* layers_on) {
  return !layers_on || curve.layer >= layers_on->size() || (*layers_on)[curve.layer];
}

} // namespace

// All curves count here, whatever layers are switched on, so hiding a layer doesn't shift the rest
// of the placed drawing.
Vec2 drawing_center(const ImportedDrawing& d, bool center) {
  if (!center)
    return {};
  Bounds b;
  for (const DrawingCurve& curve : d.curves) {
    if (const auto* line = std::get_if<drawing::Line>(&curve.shape)) {
      b.add(line->a);
      b.add(line->b);
    } else if (const auto* circle = std::get_if<drawing::Circle>(&curve.shape)) {
      b.add({circle->center.x - circle->radius, circle->center.y - circle->radius});
      b.add({circle->center.x + circle->radius, circle->center.y + circle->radius});
    } else if (const auto* arc = std::get_if<drawing::Arc>(&curve.shape)) {
      add_arc(b, *arc);
    } else {
      for (const Vec2& p : std::get<drawing::Polyline>(curve.shape).points)
        b.add(p);
    }
  }
  if (!(b.max_x >= b.min_x))
    return {};
  return {(b.min_x + b.max_x) / 2.0, (b.min_y + b.max_y) / 2.0};
}

std::vector<DrawingShape> drawing_place_curves(const ImportedDrawing& d, const DrawingPlacement& placement,
                                               const std::vector<bool>* layers_on) {
  Transform t;
  t.c = drawing_center(d, placement.center);
  t.sx = placement.flip_h ? -1.0 : 1.0;
  t.sy = placement.flip_v ? -1.0 : 1.0;
  t.k = placement.scale;
  t.cos_a = std::cos(placement.angle);
  t.sin_a = std::sin(placement.angle);
  t.ox = placement.offset_x;
  t.oy = placement.offset_y;
  // One flip mirrors the drawing and would turn a counter-clockwise arc into its complement, so
  // its ends are swapped. Two flips amount to a half turn and keep the direction.
  const bool swap_arcs = placement.flip_h != placement.flip_v;

  std::vector<DrawingShape> placed;
  placed.reserve(d.curves.size());
  for (const DrawingCurve& curve : d.curves) {
    if (!takes_part(curve, layers_on))
      continue;
    if (const auto* line = std::get_if<drawing::Line>(&curve.shape)) {
      placed.emplace_back(drawing::Line{t(line->a), t(line->b)});
    } else if (const auto* arc = std::get_if<drawing::Arc>(&curve.shape)) {
      const Vec2 s = t(arc->start), e = t(arc->end);
      placed.emplace_back(swap_arcs ? drawing::Arc{t(arc->center), e, s}
                                    : drawing::Arc{t(arc->center), s, e});
    } else if (const auto* circle = std::get_if<drawing::Circle>(&curve.shape)) {
      // A negative scale acts as a half turn on points, but a radius has to stay positive.
      placed.emplace_back(drawing::Circle{circle->radius * std::abs(t.k), t(circle->center)});
    } else {
      const auto& points = std::get<drawing::Polyline>(curve.shape).points;
      drawing::Polyline out;
      out.points.reserve(points.size());
      for (const Vec2& p : points)
        out.points.push_back(t(p));
      placed.emplace_back(std::move(out));
    }
  }
  return placed;
}

SkResult<SketchData> drawing_to_sketch_data(std::span<const DrawingShape> shapes) {
  Converter c(shapes.size());
  // Room for the entities at once, as many as the shapes make without a shared end (at most what
  // a sketch holds): a drawing's million entities grown by doubling were moved some twenty times.
  std::size_t unshared = 0;
  for (const DrawingShape& shape : shapes) {
    const auto* poly = std::get_if<drawing::Polyline>(&shape);
    unshared += poly ? poly->points.size() + 1 : 4;
  }
  c.data.entities.reserve(std::min(unshared, kMaxSketchListLength));
  // The first error ends the conversion, and the partly built sketch is discarded with the
  // converter.
  for (const DrawingShape& shape : shapes)
    if (auto added = c.add(shape); !added)
      return std::unexpected(added.error());
  // The data is a member of a local, which a plain return would copy; the move hands over the
  // entity list instead.
  return std::move(c.data);
}

// An upper bound, as placement and the grid can only merge more ends. Lines (0,0)-(1,0) and
// (1,0)-(1,1) give four keys, three of them distinct, plus two curves: 5 entities.
std::size_t drawing_sketch_entities_at_most(const ImportedDrawing& d) {
  // Exact coordinates as keys: a placement maps equal ends to one cell, and -0 and 0 alike.
  // Sorted rather than hashed: a drawing large enough to be counted has millions of ends.
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  const auto key = [](Vec2 p) {
    // Comparing bit patterns as integers gives a strict order even for NaN, which sorting doubles
    // directly would not.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    return Key{bits(p.x), bits(p.y)};
  };
  std::vector<Key> keys;
  keys.reserve(d.curves.size() * 2);
  const auto end = [&](Vec2 p) { keys.push_back(key(p)); };
  std::size_t others = 0; // centres, interior polyline points and the curves themselves
  for (const DrawingCurve& curve : d.curves) {
    if (const auto* line = std::get_if<drawing::Line>(&curve.shape)) {
      end(line->a);
      end(line->b);
      others += line->a == line->b ? 0 : 1;
    } else if (const auto* arc = std::get_if<drawing::Arc>(&curve.shape)) {
      end(arc->start);
      end(arc->end);
      others += 2;
    } else if (std::holds_alternative<drawing::Circle>(curve.shape)) {
      others += 2;
    } else {
      const auto& points = std::get<drawing::Polyline>(curve.shape).points;
      if (points.size() < 2)
        continue;
      end(points.front());
      end(points.back());
      // The two ends are counted through the keys, leaving n - 2 interior points and the curve
      // itself: 5 points add 4.
      others += points.size() == 2 && points.front() == points.back() ? 0 : points.size() - 1;
    }
  }
  std::ranges::sort(keys);
  // unique returns the leftover tail, so its beginning marks the end of the distinct keys.
  return static_cast<std::size_t>(std::ranges::unique(keys).begin() - keys.begin()) + others;
}

std::optional<std::string> drawing_too_large_for_sketch(const ImportedDrawing& d, std::string_view reader) {
  // Without any shared end a curve is at most four entities, a polyline its points and one: a
  // drawing within that needs no set of its ends.
  std::size_t unshared = 0;
  for (const DrawingCurve& curve : d.curves) {
    const auto* poly = std::get_if<drawing::Polyline>(&curve.shape);
    unshared += poly ? poly->points.size() + 1 : 4;
  }
  if (unshared <= kMaxSketchListLength)
    return std::nullopt;
  // Sorting the ends is paid for only when the cheap estimate exceeds the limit; many shared ends
  // can still bring the drawing under it.
  const std::size_t n = drawing_sketch_entities_at_most(d);
  if (n <= kMaxSketchListLength)
    return std::nullopt;
  return fmt::format("{}: výkres je pro náčrt příliš velký (prvků náčrtu: {}, nejvýše {})", reader, n,
                     kMaxSketchListLength);
}

namespace {

void count_shape(DrawingCounts& n, const DrawingShape& s) {
  // The cases are positions in the DrawingShape variant, so reordering its alternatives would
  // miscount without a compile error.
  switch (s.index()) {
  case 0:
    ++n.lines;
    break;
  case 1:
    ++n.arcs;
    break;
  case 2:
    ++n.circles;
    break;
  default:
    ++n.polylines;
    break;
  }
}

} // namespace

DrawingCounts drawing_counts(std::span<const DrawingShape> shapes) {
  DrawingCounts n;
  for (const DrawingShape& s : shapes)
    count_shape(n, s);
  return n;
}

// Counts the unplaced curves. Placement keeps each curve's kind and uses the same layer test, so
// the result equals counting the placed shapes.
DrawingCounts drawing_counts(const ImportedDrawing& d, const std::vector<bool>* layers_on) {
  DrawingCounts n;
  for (const DrawingCurve& curve : d.curves)
    if (takes_part(curve, layers_on))
      count_shape(n, curve.shape);
  return n;
}

} // namespace kovra::sketch
