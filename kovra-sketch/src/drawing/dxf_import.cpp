// DXF import: the reader's entities turned into the curves of an imported drawing, with the
// bulge polylines, the spline sampling and the unit table.

#include "kovra-sketch/src/drawing/dxf_import.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/drawing/drawing_layers.hpp"

namespace kovra::sketch {

namespace {

using kovra::core::kDegree;

// +1 for an extrusion along +Z, -1 along -Z, 0 for any other direction.
int extrusion_sign(const std::array<double, 3>& e) {
  const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (!(len > 0.0) || !std::isfinite(len))
    return 0;
  const double x = e[0] / len, y = e[1] / len, z = e[2] / len;
  if (std::abs(x) > 1e-9 || std::abs(y) > 1e-9)
    return 0;
  if (std::abs(z - 1.0) <= 1e-9)
    return 1;
  if (std::abs(z + 1.0) <= 1e-9)
    return -1;
  return 0;
}

Vec2 on_circle_degrees(Vec2 c, double r, double degrees) {
  const double a = degrees * kDegree;
  return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

void add_curve(ImportedDrawing& d, std::size_t layer, DrawingShape shape) {
  d.curves.push_back(DrawingCurve{layer, std::move(shape)});
}

void spline_curve(ImportedDrawing& d, std::size_t layer, const DxfEntity& e) {
  std::vector<Vec2> points;
  const std::size_t n = e.control.size();
  if (n >= 2 && !e.knots.empty()) {
    const int p = e.degree >= 2 ? e.degree : 1;
    // Fewer control points than the order have no knot span to sample: they stand as they are.
    if (n > static_cast<std::size_t>(p) && e.knots.size() == n + static_cast<std::size_t>(p) + 1)
      points = dxf_spline_points(DxfSpline{p, e.knots, e.control, e.weights});
    else
      points = e.control;
  } else {
    points = e.fit;
  }
  if (points.size() >= 2)
    add_curve(d, layer, drawing::Polyline{std::move(points)});
}

} // namespace

std::optional<double> dxf_units_factor(int insunits) {
  switch (insunits) {
  case 1:
    return 25.4;
  case 2:
    return 304.8;
  case 4:
    return 1.0;
  case 5:
    return 10.0;
  case 6:
    return 1000.0;
  case 9:
    return 0.0254;
  case 10:
    return 914.4;
  case 13:
    return 0.001;
  case 14:
    return 100.0;
  default:
    return std::nullopt;
  }
}

void dxf_polyline_curves(ImportedDrawing& drawing, std::size_t layer, std::span<const DxfVertex> vertices,
                         bool closed) {
  const std::size_t n = vertices.size();
  if (n <= 1)
    return;
  const auto segment = [&](const DxfVertex& from, const DxfVertex& to) {
    const Vec2 a{from.x, from.y}, b{to.x, to.y};
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (std::abs(dx) + std::abs(dy) < 1e-12)
      return;
    const double bulge = from.bulge;
    if (std::abs(bulge) < 1e-9) {
      add_curve(drawing, layer, drawing::Line{a, b});
      return;
    }
    const double h = std::hypot(dx, dy);
    const Vec2 m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const double l = (1.0 - bulge * bulge) * h / (4.0 * bulge);
    const Vec2 center{m.x + l * -dy / h, m.y + l * dx / h};
    if (bulge > 0.0)
      add_curve(drawing, layer, drawing::Arc{center, a, b});
    else
      add_curve(drawing, layer, drawing::Arc{center, b, a});
  };
  for (std::size_t i = 1; i < n; ++i)
    segment(vertices[i - 1], vertices[i]);
  if (closed)
    segment(vertices[n - 1], vertices[0]);
}

void spline_span_points(const DxfSpline& s, std::size_t k, std::span<std::array<double, 3>> out) {
  const auto p = static_cast<std::size_t>(s.p);
  for (std::size_t i = 0; i <= p; ++i) {
    const std::size_t idx = k - p + i;
    const Vec2 c = s.control[idx];
    const double w = idx < s.weights.size() && s.weights[idx] > 0.0 ? s.weights[idx] : 1.0;
    out[i] = {c.x * w, c.y * w, w};
  }
}

namespace {

// The knot span of t: the last k in [p, n - 1] such that t >= knot[j] for every j in [p + 1, k].
// `keys` are the knots searched, non-decreasing from p + 1 to n, so the first failing j is found
// by halving; a t that is not a number fails at once and takes span p, as a walk from the start
// would.
std::size_t knot_span(std::span<const double> keys, std::size_t p, std::size_t n, double t) {
  const auto first = keys.begin() + static_cast<std::ptrdiff_t>(p + 1);
  const auto last = keys.begin() + static_cast<std::ptrdiff_t>(n);
  const auto j = std::partition_point(first, last, [t](double knot) { return t >= knot; });
  return static_cast<std::size_t>(j - keys.begin()) - 1;
}

void check_spline(const DxfSpline& s) {
  if (s.p < 1 || s.p > kDxfMaxDegree || s.control.size() <= static_cast<std::size_t>(s.p) ||
      s.knots.size() != s.control.size() + static_cast<std::size_t>(s.p) + 1)
    std::abort(); // callers check the knot vector first
}

// De Boor at t on span k.
Vec2 spline_point_in_span(const DxfSpline& s, double t, std::size_t k) {
  const auto p = static_cast<std::size_t>(s.p);
  std::array<std::array<double, 3>, kDxfMaxDegree + 1> d{};
  spline_span_points(s, k, std::span(d.data(), p + 1));
  for (std::size_t r = 1; r <= p; ++r) {
    for (std::size_t i = p; i >= r; --i) {
      const double a = s.knots[i + k - p];
      const double c = s.knots[i + 1 + k - r];
      const double alpha = std::abs(c - a) < 1e-15 ? 0.0 : (t - a) / (c - a);
      for (std::size_t q = 0; q < 3; ++q)
        d[i][q] = alpha * d[i][q] + (1.0 - alpha) * d[i - 1][q];
    }
  }
  return {d[p][0] / d[p][2], d[p][1] / d[p][2]};
}

} // namespace

Vec2 spline_point_at(const DxfSpline& s, double t) {
  check_spline(s);
  const auto p = static_cast<std::size_t>(s.p);
  return spline_point_in_span(s, t, knot_span(s.knots, p, s.control.size(), t));
}

std::vector<Vec2> dxf_spline_points(const DxfSpline& s) {
  check_spline(s);
  const auto p = static_cast<std::size_t>(s.p);
  const std::size_t n = s.control.size();
  // A knot vector that falls somewhere is no B-spline, but it is sampled as it always was: the
  // span ends at the first knot above t, which is the first running maximum above t.
  std::vector<double> running;
  std::span<const double> keys = s.knots;
  if (!std::is_sorted(s.knots.begin() + static_cast<std::ptrdiff_t>(p + 1),
                      s.knots.begin() + static_cast<std::ptrdiff_t>(n))) {
    running.assign(s.knots.begin(), s.knots.end());
    for (std::size_t j = p + 2; j < n; ++j)
      running[j] = std::max(running[j], running[j - 1]);
    keys = running;
  }
  const std::size_t samples = 8 * n;
  const double t0 = s.knots[p];
  const double t1 = s.knots[n];
  std::vector<Vec2> points;
  points.reserve(samples + 1);
  for (std::size_t i = 0; i <= samples; ++i) {
    const double t = static_cast<double>(i) * (t1 - t0) / static_cast<double>(samples) + t0;
    points.push_back(spline_point_in_span(s, t, knot_span(keys, p, n, t)));
  }
  return points;
}

std::expected<DxfImport, std::string> dxf_import(std::span<const std::uint8_t> bytes) {
  DxfImport out;
  ImportedDrawing& d = out.drawing;
  std::vector<DxfVertex> mirrored;
  auto header = dxf_read(bytes, [&](const DxfEntity& e) {
    const std::size_t layer = drawing_layer_index(d.layers, e.layer);
    if (e.non_finite) {
      ++out.skipped;
      return;
    }
    // Arcs, circles and light-weight polylines lie in their own plane; one seen from below is
    // the drawing mirrored in x.
    int sign = 1;
    if (e.kind == DxfKind::Arc || e.kind == DxfKind::Circle || e.kind == DxfKind::LwPolyline) {
      sign = extrusion_sign(e.extrusion);
      if (sign == 0) {
        ++out.skipped;
        return;
      }
    }
    const double sx = sign;
    switch (e.kind) {
    case DxfKind::Line:
      add_curve(d, layer, drawing::Line{{e.p10.x, e.p10.y}, {e.p11.x, e.p11.y}});
      break;
    case DxfKind::Arc: {
      const Vec2 c{sx * e.p10.x, e.p10.y};
      if (sign > 0)
        add_curve(d, layer,
                  drawing::Arc{c, on_circle_degrees(c, e.radius, e.angle_start),
                               on_circle_degrees(c, e.radius, e.angle_end)});
      else
        add_curve(d, layer,
                  drawing::Arc{c, on_circle_degrees(c, e.radius, 180.0 - e.angle_end),
                               on_circle_degrees(c, e.radius, 180.0 - e.angle_start)});
      break;
    }
    case DxfKind::Circle:
      add_curve(d, layer, drawing::Circle{e.radius, {sx * e.p10.x, e.p10.y}});
      break;
    case DxfKind::LwPolyline:
      if (sign > 0) {
        dxf_polyline_curves(d, layer, e.vertices, (e.flags & 1) != 0);
      } else {
        mirrored.assign(e.vertices.begin(), e.vertices.end());
        for (DxfVertex& v : mirrored) {
          v.x = -v.x;
          v.bulge = -v.bulge;
        }
        dxf_polyline_curves(d, layer, mirrored, (e.flags & 1) != 0);
      }
      break;
    case DxfKind::Polyline:
      dxf_polyline_curves(d, layer, e.vertices, (e.flags & 1) != 0);
      break;
    case DxfKind::Spline:
      spline_curve(d, layer, e);
      break;
    default:
      ++out.skipped;
      break;
    }
  });
  if (!header)
    return std::unexpected("DXF: " + header.error());
  if (d.curves.empty())
    return std::unexpected(fmt::format(kDxfNothingFmt, out.skipped));
  if (auto too_large = drawing_too_large_for_sketch(d, "DXF"))
    return std::unexpected(std::move(*too_large));
  out.units = dxf_units_factor(header->insunits);
  return out;
}

} // namespace kovra::sketch
