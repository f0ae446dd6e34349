// Dimension geometry and drawing. Offsets are in pixels turned into sketch lengths with the frame's
// pixel size, so a dimension without a dragged label keeps the same distance from its geometry on
// the screen at every zoom.

#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
using ui::premul;

using kovra::core::kPi;
// The cosine and sine of 45 degrees, so a vector with this value in both components has length 1.
constexpr double kDimensionDiagonal = 0.7071067811865476;

// An id that is not a point gives nullopt, which dimension_geometry uses to tell a point from a
// line in a distance constraint.
std::optional<Vec2> point_of(const SketchSession& s, SkId id) {
  return sketch_is_point(s.data, id) ? sk::sketch_point_pos(s.data, id) : std::nullopt;
}

// A zero vector comes back unchanged, which avoids dividing by zero; callers that need a true
// direction must rule it out first.
Vec2 unit_or_same(Vec2 v) {
  const double l = sk::length(v);
  return l > 0.0 ? v * (1.0 / l) : v;
}

std::string_view trim_line_blanks(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && blank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && blank(t.back()))
    t.remove_suffix(1);
  return t;
}

// Decimal digits with an optional sign, point and exponent, and nothing else.
bool is_plain_number(std::string_view t) {
  // std::from_chars accepts a leading minus but not a leading plus, so the plus is taken off here.
  if (!t.empty() && t.front() == '+')
    t.remove_prefix(1);
  if (t.empty() || !std::ranges::any_of(t, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // The character check keeps out words that std::from_chars would accept as numbers, such as
  // "inf" and "nan".
  if (!std::ranges::all_of(t, [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
      }))
    return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed: "1-2" passes the character check, but parsing stops after the
  // 1, so it counts as a formula. A number out of range fails through ec.
  return ec == std::errc{} && end == t.data() + t.size();
}

// Whether a dimension expression is a plain number once its unit is taken off.
bool expression_is_plain(std::string_view expr, doc::Unit doc_unit) {
  // Indexed by the numeric value of doc::Unit, so the order here must follow that enum.
  static constexpr std::array<std::string_view, 5> kSuffix{"mm", "cm", "m", "in", "ft"};
  std::string_view t = trim_line_blanks(expr);
  if (t.size() >= 3) {
    const auto idx = static_cast<std::size_t>(doc_unit);
    // "mm" and "deg" come off in every document, other suffixes only when they are the document's
    // unit. "mm" must be tested before "m", or "12 mm" in a document in metres would leave "12 m"
    // and count as a formula.
    if (t.ends_with("mm"))
      t.remove_suffix(2);
    else if (t.ends_with("deg"))
      t.remove_suffix(3);
    else if (idx < kSuffix.size() && t.ends_with(kSuffix[idx]))
      t.remove_suffix(kSuffix[idx].size());
  }
  // The second trim removes the blank between number and unit: "12.5 mm" becomes "12.5 " and then
  // "12.5".
  return is_plain_number(trim_line_blanks(t));
}

// Builds horizontal and vertical dimensions with the same steps by working in along and across
// coordinates; make turns such a pair back into x and y. Gives nullopt unless both ids are points.
std::optional<DimensionGeometry> axis_distance(const SketchSession& s, SkId a, SkId b,
                                               std::optional<Vec2> label, double px, bool horizontal) {
  const auto pa = point_of(s, a), pb = point_of(s, b);
  if (!pa || !pb)
    return std::nullopt;
  // Along the dimension line (x for a horizontal one) and across it.
  const auto along = [&](Vec2 p) { return horizontal ? p.x : p.y; };
  const auto across = [&](Vec2 p) { return horizontal ? p.y : p.x; };
  const auto make = [&](double al, double ac) { return horizontal ? Vec2{al, ac} : Vec2{ac, al}; };
  // Without a label the line lies 26 px beyond the point that is farther across. For points (0,0)
  // and (40,10), horizontal, with px 0.5, it lies at y = 10 + 13 = 23, with its ends at (0,23) and
  // (40,23).
  const double line = label ? across(*label) : std::max(across(*pa), across(*pb)) + 26.0 * px;
  const Vec2 fa = make(along(*pa), line), fb = make(along(*pb), line);
  DimensionGeometry g;
  // Each extension line runs from 4 px off its point, towards the dimension line, to 4 px beyond it.
  const auto extension = [&](Vec2 p, Vec2 foot) {
    // The direction is chosen for each point separately, because a dragged label can put the
    // dimension line between the two points, and then their extension lines run opposite ways.
    const Vec2 dir = make(0.0, line >= across(p) ? 4.0 * px : -4.0 * px);
    return std::array<Vec2, 2>{p + dir, foot + dir};
  };
  g.segments.push_back(extension(*pa, fa));
  g.segments.push_back(extension(*pb, fb));
  g.segments.push_back({fa, fb});
  // The arrow heads point away from each other, whichever of the two points comes first along the
  // axis.
  const double side = along(*pa) <= along(*pb) ? -1.0 : 1.0;
  g.arrows.emplace_back(fa, make(side, 0.0));
  g.arrows.emplace_back(fb, make(-side, 0.0));
  g.label_pos = (fa + fb) * 0.5;
  if (label) {
    g.label_pos = make(along(*label), line);
    const double lo = std::min(along(*pa), along(*pb)), hi = std::max(along(*pa), along(*pb));
    const double at = along(*label);
    // A label dragged past the ends gets a line from the nearer end. With ends at 0 and 40 and the
    // label at 55, the distances are 55 and 15, so the line runs from 40 to 55.
    if (at < lo || at > hi) {
      const double da = std::abs(at - along(*pa)), db = std::abs(at - along(*pb));
      g.segments.push_back({da < db ? fa : fb, g.label_pos});
    }
  }
  return g;
}

// Draws the arc around the crossing of the two lines, taken as infinite, so the segments
// themselves need not touch. Gives nullopt when either id has no line endpoints, the lines are
// parallel or the arc collapses.
std::optional<DimensionGeometry> angle_geometry(const SketchSession& s, SkId a, SkId b,
                                                std::optional<Vec2> label, double px) {
  const auto la = sk::sketch_line_endpoints(s.data, a), lb = sk::sketch_line_endpoints(s.data, b);
  if (!la || !lb)
    return std::nullopt;
  const Vec2 j = la->first, i = la->second, h = lb->first, gpt = lb->second;
  Vec2 f = i - j, d = gpt - h;
  const double fxd = sk::cross(f, d);
  // Parallel lines have no crossing, and the division below would blow up.
  if (std::abs(fxd) < 1e-12)
    return std::nullopt;
  // The crossing as a fraction of the way along f. With j (0,0), f (2,0), h (1,-1) and d (0,2),
  // the fraction is 2 / 4, so e is (1,0).
  const Vec2 e = j + f * (sk::cross(h - j, d) / fxd);
  if (sk::length(f) <= 1e-12 || sk::length(d) <= 1e-12)
    return std::nullopt;
  // Turns f to point from the crossing towards the middle of the first line, so the arc lies on
  // that side. Both directions flip together, which leaves the angle between them unchanged.
  const double sgn = sk::dot((i + j) * 0.5 - e, f) >= 0.0 ? 1.0 : -1.0;
  f = f * sgn;
  d = d * sgn;
  const double start = std::atan2(f.y, f.x);
  // Brings the difference into the range from -pi to pi, so the arc takes the short way round.
  // From 170 to -170 degrees the raw difference is -340, which becomes 20.
  double sweep = std::remainder(std::atan2(d.y, d.x) - start, 2.0 * kPi);
  sweep = std::clamp(sweep, -kPi, kPi);
  // A dragged label sets the radius by its distance from the crossing. Otherwise f and d, which
  // still have the full lengths of their lines, decide it.
  const double r = label ? sk::length(*label - e) : angle_dimension_radius(f, d, px);
  DimensionGeometry g;
  g.arc = sketch_arc_polyline(e, r, start, sweep);
  const std::vector<Vec2>& arc = *g.arc;
  const Vec2 back = arc[0] - arc[1], forward = arc[arc.size() - 1] - arc[arc.size() - 2];
  // A label dropped on the crossing gives radius 0, where the arc's points coincide and the arrows
  // would have no direction.
  if (sk::length(back) <= 1e-12 || sk::length(forward) <= 1e-12)
    return std::nullopt;
  // Each head follows the last short piece of the polyline at its end and points out of the arc.
  g.arrows.emplace_back(arc.front(), unit_or_same(back));
  g.arrows.emplace_back(arc.back(), unit_or_same(forward));
  // Half the sweep gives the middle of the arc, where a label that was not dragged sits 10 px
  // outside it.
  const double m = start + sweep / 2.0;
  g.label_pos = label ? *label : e + Vec2{std::cos(m), std::sin(m)} * (r + 10.0 * px);
  return g;
}

// Handles radius and diameter together: the line passes through the centre towards the label, so
// dragging the label around turns the whole dimension. Only circles and arcs have one.
std::optional<DimensionGeometry> radial_geometry(const SketchSession& s, SkId curve,
                                                 std::optional<Vec2> label, double px, bool diameter) {
  const sk::SkEntity* e = sk::sketch_entity(s.data, curve);
  if (!e ||
      !(std::holds_alternative<sk::geom::Circle>(e->geom) || std::holds_alternative<sk::geom::Arc>(e->geom)))
    return std::nullopt;
  const auto cr = sk::sketch_arc_points(s.data, curve);
  if (!cr)
    return std::nullopt;
  const Vec2 n = cr->centre;
  const double t = cr->radius;
  // A label on the centre gives no direction, so it is treated like a missing one and the line
  // goes out at 45 degrees.
  const Vec2 o = label && sk::length(*label - n) > 1e-12 ? unit_or_same(*label - n)
                                                         : Vec2{kDimensionDiagonal, kDimensionDiagonal};
  const Vec2 k = n + o * t;
  DimensionGeometry g;
  // A diameter spans the curve with a head at both ends; a radius starts at the centre and has one
  // head at the curve.
  if (diameter) {
    g.segments.push_back({n - o * t, k});
    g.arrows.emplace_back(k, o);
    g.arrows.emplace_back(n - o * t, o * -1.0);
    g.diameter = true;
  } else {
    g.segments.push_back({n, k});
    g.arrows.emplace_back(k, o);
  }
  g.label_pos = label ? *label : n + o * (t + 18.0 * px);
  // The line above ends on the curve, so a label outside needs a further piece to reach it. With
  // radius 10 and px 0.5 the default label is 19 from the centre and the piece is 9 long.
  if (sk::length(g.label_pos - n) > t)
    g.segments.push_back({k, g.label_pos});
  return g;
}

} // namespace

// An estimate in screen pixels from the byte count, so a character of several bytes counts several
// times. "12.5" gives 4 * 6.6 + 10 = 36.4, or 48.4 with room for the diameter sign. draw_dimension
// sizes the label box with it and draw_dimensions tests visibility with it, so the two agree.
float dimension_label_width(std::string_view label, bool diameter) noexcept {
  return static_cast<float>(label.size()) * 6.6f + 10.0f + (diameter ? 12.0f : 0.0f);
}

// Half the shorter of the two vectors, but at least 20 px, so the arc stays readable when zoomed
// out. Lengths 10 and 30 give 5 at pixel size 0.1 and 10 at pixel size 0.5.
double angle_dimension_radius(Vec2 a, Vec2 b, double pixel_size) {
  return std::max(std::min(sk::length(a), sk::length(b)) / 2.0, 20.0 * pixel_size);
}

std::optional<DimensionGeometry> aligned_dimension_geometry(std::optional<Vec2> label, Vec2 a, Vec2 b,
                                                            double pixel_size) {
  const double f = sk::length(b - a);
  // Coinciding points give no direction to align with, so there is no dimension.
  if (f <= 1e-12)
    return std::nullopt;
  const Vec2 m = (b - a) * (1.0 / f);
  // The normal is the direction from a to b turned by a quarter turn to the left; a positive
  // offset t lies on that side.
  const Vec2 n{-m.y, m.x};
  const Vec2 o = (a + b) * 0.5;
  // The offset is signed, so the label can pull the dimension line to either side of the points.
  // The 4 px gap below takes the same sign, so that the extension lines start on the line's side.
  const double t = label ? sk::dot(*label - o, n) : 26.0 * pixel_size;
  const double g = (t >= 0.0 ? 4.0 : -4.0) * pixel_size;
  const Vec2 a1 = a + n * t, b1 = b + n * t;
  DimensionGeometry out;
  out.segments.push_back({a + n * g, a1 + n * g});
  out.segments.push_back({b + n * g, b1 + n * g});
  out.segments.push_back({a1, b1});
  out.arrows.emplace_back(a1, m * -1.0);
  out.arrows.emplace_back(b1, m);
  if (label) {
    // The label's place along the line, from its middle. With a (0,0), b (10,0) and the label at
    // (12,3), t is 3 and e is 7; that is more than half the length, 5, so a line runs from b1
    // (10,3) to the label.
    const double e = sk::dot(*label - o, m);
    out.label_pos = o + n * t + m * e;
    if (std::abs(e) > f / 2.0)
      out.segments.push_back({e > 0.0 ? b1 : a1, out.label_pos});
  } else {
    out.label_pos = (a1 + b1) * 0.5;
  }
  return out;
}

// Picks the construction by the kind of constraint. Kinds without a branch here, and ids that do
// not resolve to the needed geometry, give nullopt.
std::optional<DimensionGeometry> dimension_geometry(const SketchSession& session,
                                                    const sk::SkConstraint& constraint,
                                                    std::optional<Vec2> label, std::string label_text,
                                                    double pixel_size) {
  namespace con = sk::con;
  const double px = pixel_size;
  std::optional<DimensionGeometry> g;
  if (const auto* d = std::get_if<con::Distance>(&constraint)) {
    const auto pa = point_of(session, d->a), pb = point_of(session, d->b);
    if (pa && pb) {
      g = aligned_dimension_geometry(label, *pa, *pb, px);
    } else if (pa || pb) {
      // Exactly one of the ids is a point here, so the other is tried as a line; if it is not one
      // either, no dimension results.
      const Vec2 p = pa ? *pa : *pb;
      const auto line = sk::sketch_line_endpoints(session.data, pa ? d->b : d->a);
      if (line) {
        const Vec2 q = line->first, r = line->second;
        const double len = sk::length(r - q);
        if (len > 1e-12) {
          const Vec2 u = (r - q) * (1.0 / len);
          // Measures from the point to the foot of its perpendicular, which may lie beyond the
          // line's ends. For p (3,4) and a line from (0,0) to (10,0) the foot is (3,0). A point on
          // the line has no distance to draw.
          if (std::abs(sk::cross(u, p - q)) >= 1e-9)
            g = aligned_dimension_geometry(label, p, q + u * sk::dot(p - q, u), px);
        }
      }
    }
  } else if (const auto* l = std::get_if<con::Length>(&constraint)) {
    if (const auto ends = sk::sketch_line_endpoints(session.data, l->line))
      g = aligned_dimension_geometry(label, ends->first, ends->second, px);
  } else if (const auto* h = std::get_if<con::HDistance>(&constraint)) {
    g = axis_distance(session, h->a, h->b, label, px, true);
  } else if (const auto* v = std::get_if<con::VDistance>(&constraint)) {
    g = axis_distance(session, v->a, v->b, label, px, false);
  } else if (const auto* a = std::get_if<con::Angle>(&constraint)) {
    g = angle_geometry(session, a->a, a->b, label, px);
  } else if (const auto* r = std::get_if<con::Radius>(&constraint)) {
    g = radial_geometry(session, r->curve, label, px, false);
  } else if (const auto* dm = std::get_if<con::Diameter>(&constraint)) {
    g = radial_geometry(session, dm->curve, label, px, true);
  }
  if (g)
    g->label = std::move(label_text);
  return g;
}

DimensionFormulas::DimensionFormulas(const SketchSession& session)
    : DimensionFormulas(session.dims, session.doc_unit) {}

// Parses each expression once up front, so that showing many dimensions needs only a lookup by
// name for each.
DimensionFormulas::DimensionFormulas(std::span<const sk::SketchDim> dims, doc::Unit unit) {
  formula_.reserve(dims.size());
  // try_emplace keeps the first of two dimensions with the same name, which is also the one that
  // the search in dimension_display finds.
  for (const sk::SketchDim& d : dims)
    formula_.try_emplace(d.name, !expression_is_plain(d.expr, unit));
}

// Tells an unknown name (nullopt) apart from a known one whose expression is a plain number
// (false).
std::optional<bool> DimensionFormulas::formula(const std::string& name) const {
  const auto it = formula_.find(name);
  return it != formula_.end() ? std::optional<bool>(it->second) : std::nullopt;
}

namespace {

// The shared body of both dimension_display overloads, which differ only in how they learn whether
// a named dimension is a formula. Gives nullopt for an index out of range, a constraint that is
// not a dimension, or one that cannot be measured.
template <class Formula>
std::optional<DimensionGeometry> dimension_display_with(const SketchSession& session, std::size_t index,
                                                        double pixel_size, const Formula& formula) {
  if (index >= session.data.constraints.size())
    return std::nullopt;
  const sk::SkCon& c = session.data.constraints[index];
  if (!sk::is_dimension(c.constraint))
    return std::nullopt;
  // The label shows what the geometry measures now, not the text of the expression.
  const std::optional<double> measured = sk::sk_constraint_measure(session.data, c.constraint);
  if (!measured)
    return std::nullopt;
  std::string text;
  format_dimension_value(text, static_cast<std::uint8_t>(session.doc_unit), c.constraint.index(), *measured);
  if (const sk::Val* v = sk::sk_constraint_value(c.constraint)) {
    if (const auto* name = std::get_if<std::string>(v); name && formula(*name))
      text = "fx: " + text;
  }
  // The brackets go on after the formula mark, so a driven dimension with a formula reads "(fx:
  // ...)".
  if (c.driven)
    text = "(" + text + ")";
  return dimension_geometry(session, c.constraint, c.label, std::move(text), pixel_size);
}

} // namespace

std::optional<DimensionGeometry> dimension_display(const SketchSession& session, std::size_t index,
                                                   double pixel_size) {
  // Searches and parses on each call and needs no preparation, which suits showing a single
  // dimension.
  return dimension_display_with(session, index, pixel_size, [&session](const std::string& name) {
    const auto dim = std::ranges::find(session.dims, name, &sk::SketchDim::name);
    return dim != session.dims.end() && !expression_is_plain(dim->expr, session.doc_unit);
  });
}

std::optional<DimensionGeometry> dimension_display(const SketchSession& session, std::size_t index,
                                                   double pixel_size, const DimensionFormulas& formulas) {
  return dimension_display_with(session, index, pixel_size, [&formulas](const std::string& name) {
    // An unknown name counts as no formula, the same answer the other overload gives when its
    // search finds nothing.
    return formulas.formula(name).value_or(false);
  });
}

void draw_dimension(ImDrawList& painter, const SketchProjection& proj, const DimensionGeometry& geometry,
                    double pixel_size, ImU32 colour, bool draw_text) {
  const SketchStroke stroke{1.0f, colour};
  for (const std::array<Vec2, 2>& s : geometry.segments)
    draw_sketch_polyline(painter, proj, s, stroke, false);
  if (geometry.arc)
    draw_sketch_polyline(painter, proj, *geometry.arc, stroke, false);
  // The heads are 8 px long and 6 px wide, converted to sketch lengths because their corners are
  // projected like the rest of the geometry.
  const double len = 8.0 * pixel_size, half = 3.0 * pixel_size;
  for (const auto& [tip, d] : geometry.arrows) {
    const Vec2 side{-d.y, d.x};
    const auto p = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, tip);
    const auto l = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, tip - d * len + side * half);
    const auto r = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, tip - d * len - side * half);
    // A head with a corner that cannot be projected is left out alone; the other heads and the
    // label are still drawn.
    if (!p || !l || !r)
      continue;
    painter.AddTriangleFilled(ImVec2((*p)[0], (*p)[1]), ImVec2((*l)[0], (*l)[1]), ImVec2((*r)[0], (*r)[1]),
                              colour);
  }
  if (!draw_text)
    return;
  const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, geometry.label_pos);
  if (!at)
    return;
  const float w = dimension_label_width(geometry.label, geometry.diameter);
  // The label box is centred on the projected point and 17 px high.
  const float left = (*at)[0] - w / 2.0f, y = (*at)[1];
  painter.AddRectFilled(ImVec2(left, y - 8.5f), ImVec2(left + w, y + 8.5f), premul(216, 216, 216, 216), 2.0f);
  float text_x = left + 5.0f;
  // The diameter sign is drawn as a circle with a slash. The text then starts at 17 px instead of
  // 5, and those 12 px are what dimension_label_width adds.
  if (geometry.diameter) {
    const ImVec2 c{left + 10.0f, y};
    painter.AddCircle(c, 4.5f, colour, 0, 1.2f);
    painter.AddLine(ImVec2(c.x - 5.0f, c.y + 5.0f), ImVec2(c.x + 5.0f, c.y - 5.0f), colour, 1.2f);
    text_x = left + 17.0f;
  }
  constexpr float kTextSize = 12.0f;
  painter.AddText(ImGui::GetFont(), kTextSize, ImVec2(text_x, y - kTextSize / 2.0f), colour,
                  geometry.label.data(), geometry.label.data() + geometry.label.size());
}

void draw_dimensions(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                     double pixel_size, SketchViewCache* checked) {
  // A dimension is passed over when everything of it (its lines, its arc, its arrows and its label
  // box) lies beyond one side of the clip rectangle, with room for the arrow heads; one with a
  // point behind the eye is always drawn.
  constexpr float kMargin = 10.0f;
  const ImVec2 lo = painter.GetClipRectMin(), hi = painter.GetClipRectMax();
  SketchViewCache& cache = checked ? *checked : checked_view_cache(session);
  // This must come before the loop's reads: each listed j indexes these entries as well as the
  // session's constraints.
  const std::vector<DimensionEntry>& entries = frame_dimensions(cache, session, proj, pixel_size);
  for (const std::size_t j : cache.dimensions.listed) {
    const DimensionEntry& entry = entries[j];
    if (!entry.geometry)
      continue;
    const DimensionGeometry& g = *entry.geometry;
    if (const auto& box = entry.screen.box) {
      // The label is centred on its point, so half its width can stick out on either side of the
      // box. Its half height, 8.5 px, already fits within kMargin.
      const float half_w = dimension_label_width(g.label, g.diameter) / 2.0f;
      if ((*box)[2] + half_w < lo.x - kMargin || (*box)[0] - half_w > hi.x + kMargin ||
          (*box)[3] < lo.y - kMargin || (*box)[1] > hi.y + kMargin)
        continue;
    }
    const SketchItemRef item{1, 0, j};
    ImU32 colour = session.data.constraints[j].driven ? premul(112, 116, 122, 255) : premul(48, 51, 56, 255);
    // Red for a failed or conflicting dimension wins over the blue of selection and hover, so a
    // problem stays visible while the dimension is selected.
    if (std::ranges::find(session.failed_marks, j) != session.failed_marks.end() ||
        std::ranges::find(session.solve.conflicting, j) != session.solve.conflicting.end())
      colour = premul(192, 42, 34, 255);
    else if (std::ranges::find(session.selection, item) != session.selection.end() ||
             (session.hover && session.hover->kind == 1 && session.hover->index == j))
      colour = premul(61, 155, 255, 255);
    // The dimension open in the editor keeps its lines and arrows but loses its label.
    const bool edited = session.dim_editor && session.dim_editor->index == j;
    draw_dimension(painter, proj, g, pixel_size, colour, !edited);
  }
}

} // namespace kovra::app::tools::sketch
