#pragma once

// What the two painters of the painted pictures share: a builder that takes unit coordinates of
// the icon frame and appends shapes in screen points, and the dashes of the guide and
// construction lines.

#include <span>
#include <utility>

#include "kovra-app/src/iconpack/painted_icons.hpp"

namespace kovra::app::detail {

struct Uv {
  float u, v;
};

class IconBuilder {
public:
  IconBuilder(const IconFrame& frame, IconShapes& out) : f_(frame), out_(out), s_(frame.stroke_unit()) {}

  [[nodiscard]] float s() const noexcept { return s_; }
  [[nodiscard]] float w() const noexcept { return f_.width(); }
  [[nodiscard]] Point at(Uv p) const noexcept { return f_.at(p.u, p.v); }
  [[nodiscard]] std::vector<Point> at(std::span<const Uv> ps) const {
    std::vector<Point> out;
    out.reserve(ps.size());
    for (Uv p : ps)
      out.push_back(at(p));
    return out;
  }

  void line(Uv a, Uv b, float width, Rgba c) { out_.emplace_back(IconLine{at(a), at(b), width, c}); }
  void polyline(std::vector<Point> pts, float width, Rgba c) {
    out_.emplace_back(IconPolyline{std::move(pts), width, c});
  }
  void polyline(std::span<const Uv> pts, float width, Rgba c) { polyline(at(pts), width, c); }
  void polygon(std::span<const Uv> pts, Rgba fill, float outline_width = 0.0f, Rgba outline = {}) {
    out_.emplace_back(IconPolygon{at(pts), fill, outline_width, outline});
  }
  void rect(Uv a, Uv b, Rgba fill, float outline_width = 0.0f, Rgba outline = {}, float radius = 0.0f) {
    out_.emplace_back(IconRect{at(a), at(b), fill, outline_width, outline, radius});
  }
  // Radius as a fraction of the width.
  void dot(Uv c, float r, Rgba fill) { out_.emplace_back(IconCircle{at(c), r * w(), fill, 0.0f, {}}); }
  void dot_points(Uv c, float radius, Rgba fill) {
    out_.emplace_back(IconCircle{at(c), radius, fill, 0.0f, {}});
  }
  void ring(Uv c, float r, float width, Rgba colour) {
    out_.emplace_back(IconCircle{at(c), r * w(), {}, width, colour});
  }
  void ellipse(Uv c, float rx, float ry, Rgba fill, float outline_width = 0.0f, Rgba outline = {}) {
    out_.emplace_back(IconEllipse{at(c), rx * w(), ry * w(), fill, outline_width, outline});
  }
  void arrow(Uv from, Uv to, float width, Rgba c) {
    out_.emplace_back(IconArrow{at(from), at(to), width, c});
  }
  // A dashed segment: dashes of `dash` points and gaps of `gap` points from a, the last cut at b.
  void dashed(Uv a, Uv b, float dash, float gap, float width, Rgba c);

private:
  const IconFrame& f_;
  IconShapes& out_;
  float s_;
};

} // namespace kovra::app::detail
