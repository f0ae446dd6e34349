// Tool previews and cursor feedback. The shapes are those the tools will make from the same
// points (the polygon keeps the builder's side count), so what is previewed is what is created.

#include "kovra-app/src/tools/sketch/draw/previews.hpp"

#include <cmath>
#include <numbers>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
using ui::premul;

using kovra::core::kPi;
constexpr ImU32 kPreviewBlue = premul(31, 111, 197, 255);
constexpr ImU32 kMarker = premul(61, 155, 255, 255);

// The corners `a` and `c` are opposite each other and may lie in any order. The first corner is
// repeated at the end because the result is drawn as an open line: (0,0) and (4,2) give (0,0),
// (4,0), (4,2), (0,2), (0,0).
std::vector<Vec2> rectangle(Vec2 a, Vec2 c) {
  return {a, {c.x, a.y}, c, {a.x, c.y}, a};
}

std::vector<Vec2> full_circle(Vec2 centre, double r) {
  return sketch_circle_polyline(centre, r);
}

void append(std::vector<Vec2>& to, const std::vector<Vec2>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// Treats the cursor `c` as the next click and picks the shape by the tool and the number of points
// already clicked. Each inner list is a separate stroke in sketch coordinates; a tool or click
// count without a branch gives an empty result.
std::vector<std::vector<Vec2>> sketch_tool_preview(const SketchSession& session, Vec2 c) {
  const SketchToolState& t = session.tool;
  const std::size_t n = t.points.size();
  // These stand at zero until their click exists, so each case tests `n` before it uses them.
  const Vec2 p0 = n >= 1 ? t.points[0].pos : Vec2{};
  const Vec2 p1 = n >= 2 ? t.points[1].pos : Vec2{};
  std::vector<std::vector<Vec2>> out;
  switch (t.kind) {
  case SketchToolKind::Line: {
    std::optional<Vec2> start;
    if (t.chain_active)
      start = sk::sketch_point_pos(session.data, t.chain_end);
    // The chain's end, read from the sketch itself, takes precedence; the first click serves only
    // when no chain is running or its end has no position.
    if (!start && n >= 1)
      start = p0;
    if (start)
      out.push_back({*start, c});
    break;
  }
  case SketchToolKind::Rect2:
    if (n == 1)
      out.push_back(rectangle(p0, c));
    break;
  case SketchToolKind::Rect3:
    if (n == 1) {
      out.push_back({p0, c});
    } else if (n == 2 && sk::length(p1 - p0) > 1e-12) {
      // `u` runs along the first edge and `m` is `u` turned 90° counter-clockwise, so `h` is
      // signed and the rectangle opens towards the cursor on either side. With p0 (0,0), p1 (4,0)
      // and the cursor at (3,2), h is 2 and the far corners are (4,2) and (0,2). The length test
      // above keeps the division from a zero edge.
      const Vec2 u = (p1 - p0) * (1.0 / sk::length(p1 - p0));
      const Vec2 m{-u.y, u.x};
      const double h = sk::dot(c - p1, m);
      out.push_back({p0, p1, p1 + m * h, p0 + m * h, p0});
    }
    break;
  case SketchToolKind::RectCenter:
    if (n == 1) {
      // The cursor mirrored through the centre: centre (2,2) and cursor (5,3) give (-1,1).
      const Vec2 a = p0 * 2.0 - c;
      out.push_back(rectangle(a, c));
      out.push_back({a, c});
    }
    break;
  case SketchToolKind::Circle:
    if (n == 1) {
      out.push_back(full_circle(p0, sk::length(c - p0)));
      out.push_back({p0, c});
    }
    break;
  case SketchToolKind::Circle2:
    // The click and the cursor are the two ends of a diameter.
    if (n == 1)
      out.push_back(full_circle((p0 + c) * 0.5, sk::length(p0 - c) / 2.0));
    break;
  case SketchToolKind::Circle3:
    if (n == 1) {
      out.push_back({p0, c});
    } else if (n == 2) {
      const auto centre = circle_through_three_points({p0.x, p0.y}, {p1.x, p1.y}, {c.x, c.y});
      if (centre) {
        const Vec2 m{(*centre)[0], (*centre)[1]};
        out.push_back(full_circle(m, sk::length(m - p0)));
      } else {
        // With no circle through the three points, the segment between the two clicks stays
        // visible.
        out.push_back({p0, p1});
      }
    }
    break;
  case SketchToolKind::Arc3:
    if (n == 1)
      out.push_back({p0, c});
    else if (n == 2)
      out.push_back(sketch_arc3_polyline(p0, p1, c));
    break;
  case SketchToolKind::ArcCenter:
    if (n == 1) {
      out.push_back({p0, c});
    } else if (n == 2) {
      const double r = sk::length(p1 - p0);
      const double start = std::atan2(p1.y - p0.y, p1.x - p0.x);
      // The difference of two angles can be negative, so a full turn is added to keep the arc
      // counter-clockwise: from a start of 90° to a cursor at 0° the sweep is -90°, which becomes
      // 270°.
      double sweep = std::fmod(std::atan2(c.y - p0.y, c.x - p0.x) - start, core::kTwoPi);
      if (sweep < 0.0)
        sweep += core::kTwoPi;
      out.push_back(sketch_arc_polyline(p0, r, start, sweep));
      out.push_back({p0, p1});
      // The cursor gives only a direction here; the second click fixed the radius, so this spoke
      // ends on the arc and not at the cursor.
      out.push_back({p0, p0 + Vec2{std::cos(start + sweep), std::sin(start + sweep)} * r});
    }
    break;
  case SketchToolKind::Polygon:
    if (n == 1) {
      const int k = sk::sketch_polygon_sides(t.polygon_sides);
      const double r = sk::length(c - p0), a = std::atan2(c.y - p0.y, c.x - p0.x);
      std::vector<Vec2> polygon;
      // Runs to `k` inclusive so that the last point repeats the first and closes the outline; six
      // sides take seven points. The first vertex lies at the cursor.
      for (int i = 0; i <= k; ++i)
        polygon.push_back(p0 +
                          Vec2{std::cos(a + core::kTwoPi * i / k), std::sin(a + core::kTwoPi * i / k)} * r);
      out.push_back(std::move(polygon));
    }
    break;
  case SketchToolKind::Slot:
    if (n == 1) {
      out.push_back({p0, c});
    } else if (n == 2 && sk::length(p1 - p0) > 1e-12) {
      const Vec2 u = (p1 - p0) * (1.0 / sk::length(p1 - p0));
      const Vec2 m{-u.y, u.x};
      // Half the slot's width is the cursor's distance from the line through both centres,
      // whichever side it is on.
      const double w = std::abs(sk::cross(u, c - p0));
      const double theta = std::atan2(u.y, u.x);
      std::vector<Vec2> outline{p0 + m * w, p1 + m * w};
      // The negative sweep takes each cap clockwise around the outer end of the slot. This one
      // runs from the `+m` side to the `-m` side of p1, and the cap at p0 returns to the `+m`
      // side, where the outline began.
      append(outline, sketch_arc_polyline(p1, w, theta + kPi / 2, -kPi));
      outline.push_back(p0 - m * w);
      append(outline, sketch_arc_polyline(p0, w, theta - kPi / 2, -kPi));
      out.push_back(std::move(outline));
    }
    break;
  case SketchToolKind::Spline:
    if (n >= 1) {
      std::vector<Vec2> through;
      for (const SketchSnap& p : t.points)
        through.push_back(p.pos);
      // The cursor counts as the last through-point, so a curve shows from the first click on.
      through.push_back(c);
      out.push_back(sk::sketch_spline_points(through));
    }
    break;
  default:
    break;
  }
  return out;
}

// The snap's kind and its axis are judged separately, so a snap can yield two chips, the kind's
// first. Grid and free snaps add none of their own.
std::vector<std::string_view> sketch_snap_chips(const SketchSnap& snap) {
  std::vector<std::string_view> chips;
  if (snap.kind == SnapKind::point || snap.kind == SnapKind::on_curve)
    chips.push_back("c_coincident");
  else if (snap.kind == SnapKind::midpoint)
    chips.push_back("c_midpoint");
  if (snap.axis == AxisHint::vertical)
    chips.push_back("c_vertical");
  else if (snap.axis == AxisHint::horizontal)
    chips.push_back("c_horizontal");
  return chips;
}

void draw_tool_feedback(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                        double pixel_size, std::optional<ScreenPos> pointer) {
  const SketchToolState& t = session.tool;
  // Empty while the hover has no snap kind, which suppresses the dimension, the shape and the
  // marker; clicked points and the selection box do not depend on it.
  const std::optional<Vec2> c = t.hover_point.kind ? std::optional<Vec2>(t.hover_point.pos) : std::nullopt;

  // 1. The dimension the dimension tool would add, its label at the cursor.
  if (t.kind == SketchToolKind::Dimension && !t.picks.empty() && c) {
    if (const auto dim = sketch_dimension_from_picks(session, t.picks, c->x, c->y)) {
      const auto v = sk::sk_constraint_measure(session.data, *dim);
      // A missing or practically zero measure shows no dimension.
      if (v && *v > 1e-9) {
        std::string label;
        format_dimension_value(label, static_cast<std::uint8_t>(session.doc_unit), dim->index(), *v);
        if (const auto g = dimension_geometry(session, *dim, *c, std::move(label), pixel_size))
          draw_dimension(painter, proj, *g, pixel_size, kMarker, true);
      }
    }
  }
  // 2. The shape through the cursor.
  if (c) {
    const bool dashed = session.display.construction;
    for (const std::vector<Vec2>& line : sketch_tool_preview(session, *c))
      draw_sketch_polyline(painter, proj, line, {1.5f, kPreviewBlue}, dashed);
  }
  // 3. The points clicked so far.
  for (const SketchSnap& p : t.points)
    if (const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p.pos))
      painter.AddCircleFilled(ImVec2((*at)[0], (*at)[1]), 2.8f, kPreviewBlue);
  // 4. The snap marker and the chips of the constraints the click will add.
  if (t.kind != SketchToolKind::Select && c) {
    if (const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, *c)) {
      // From here on offsets are in screen units, so the marker and chips keep their size at any
      // zoom.
      const float x = (*at)[0], y = (*at)[1];
      switch (t.hover_point.kind.value_or(SnapKind::free)) {
      case SnapKind::grid:
        painter.AddLine(ImVec2(x - 5, y), ImVec2(x + 5, y), kMarker, 1.0f);
        painter.AddLine(ImVec2(x, y - 5), ImVec2(x, y + 5), kMarker, 1.0f);
        break;
      case SnapKind::point:
        painter.AddRect(ImVec2(x - 5, y - 5), ImVec2(x + 5, y + 5), kMarker, 0.0f, 0, 1.5f);
        break;
      case SnapKind::midpoint:
        painter.AddTriangle(ImVec2(x, y - 6), ImVec2(x + 5.5f, y + 4), ImVec2(x - 5.5f, y + 4), kMarker,
                            1.5f);
        break;
      // Other kinds get no marker, yet their chips still follow, as with a snap on a curve.
      default:
        break;
      }
      float k = 0.0f;
      for (const std::string_view chip : sketch_snap_chips(t.hover_point)) {
        // Squares 16 wide at steps of 18 leave a gap of 2 between chips.
        draw_glyph_square(painter, ImVec2(x + 12.0f + 18.0f * k, y + 10.0f), glyph_icon(chip),
                          premul(232, 232, 232, 232), premul(154, 154, 154, 255), 1.0f);
        k += 1.0f;
      }
    }
  }
  // 5. The box of a box selection: blue dragged to the right (window), green to the left (crossing).
  if (t.drag && pointer) {
    if (const auto* box = std::get_if<drag::BoxSelect>(&*t.drag)) {
      const bool crossing = box->press[0] > (*pointer)[0];
      // The drag may go in any direction, so the corners are sorted before drawing.
      const ImVec2 lo{std::min(box->press[0], (*pointer)[0]), std::min(box->press[1], (*pointer)[1])};
      const ImVec2 hi{std::max(box->press[0], (*pointer)[0]), std::max(box->press[1], (*pointer)[1])};
      painter.AddRectFilled(lo, hi, crossing ? premul(5, 19, 9, 31) : premul(7, 19, 31, 31));
      painter.AddRect(lo, hi, crossing ? premul(42, 160, 74, 255) : premul(61, 155, 255, 255), 0.0f, 0, 1.0f);
    }
  }
}

} // namespace kovra::app::tools::sketch
