// The sketch view drawing. Later items lie on top: grid, axes, curves (each right after its own
// halo, so a later halo may cover an earlier curve), texts, points, the origin. Every id list is
// rebuilt each frame and searched linearly: the lists are short next to the sketch. What lies
// wholly outside the view is passed over before its polyline is made, judged from the points'
// screen positions the view keeps, so that a large sketch costs little more than what is on the
// screen.

#include "kovra-app/src/tools/sketch/draw/view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/previews.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
using ui::premul;

// Counts both directions together; beyond it sketch_grid_lines returns no lines at all rather than
// a part of them.
constexpr double kMaxGridLines = 600.0;
// Reach of each half axis from the sketch origin, in pixels: at 0.1 units per pixel an axis runs
// from -400 to 400.
constexpr double kAxisPixels = 4000.0;

constexpr ImU32 kFailed = premul(192, 42, 34, 255);
constexpr ImU32 kConstruction = premul(224, 138, 26, 255);
constexpr ImU32 kDetermined = premul(20, 20, 20, 255);
constexpr ImU32 kFree = premul(31, 111, 197, 255);
constexpr ImU32 kGridMajor = premul(0, 0, 0, 34);
constexpr ImU32 kGridMinor = premul(0, 0, 0, 14);
constexpr ImU32 kAxisX = premul(117, 36, 27, 144);
constexpr ImU32 kAxisY = premul(27, 90, 36, 144);
constexpr ImU32 kMarkedHalo = premul(34, 85, 140, 140);
constexpr ImU32 kHoveredHalo = premul(109, 143, 179, 179);
constexpr ImU32 kTextSelectedHalo = premul(37, 93, 153, 153);
constexpr ImU32 kTextHoveredHalo = premul(94, 122, 153, 153);
constexpr ImU32 kTextFill = premul(31, 111, 197, 255);
constexpr ImU32 kPreview = premul(61, 155, 255, 255);
constexpr ImU32 kLightHighlight = premul(156, 204, 255, 255);
constexpr ImU32 kOrigin = premul(242, 178, 0, 255);
constexpr ImU32 kOriginRim = premul(20, 20, 20, 255);

bool holds(std::span<const SkId> ids, SkId id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Null for an unknown id and for an entity marked Deleted, which still holds its place in the
// list.
const sk::SkEntity* live_entity(const sk::SketchData& data, SkId id) {
  const sk::SkEntity* e = sk::sketch_entity(data, id);
  return e && !std::holds_alternative<sk::geom::Deleted>(e->geom) ? e : nullptr;
}

// Item references carry a kind: 0 is an entity found by id, 1 a constraint and 2 a text, both
// found by index. An entity also counts as hovered when the constraint under the cursor names it.
bool hovered(const SketchSession& s, std::span<const SkId> hovered_constraint, SkId id) {
  return (s.hover && s.hover->kind == 0 && s.hover->id == id) || holds(hovered_constraint, id);
}

// [0, 2π)
double reduce_turn(double a) {
  // fmod keeps the sign of its argument, so a quarter turn backwards stays negative here and
  // becomes three quarters of a turn below.
  double r = std::fmod(a, core::kTwoPi);
  if (r < 0.0)
    r += core::kTwoPi;
  // A tiny negative angle plus a full turn can round to exactly a full turn, which has to come out
  // as 0.
  return r >= core::kTwoPi ? r - core::kTwoPi : r;
}

// Text loops do not repeat their first point, while draw_sketch_polyline draws an open line;
// without this the halo would lack its last edge.
void closed_loop(std::vector<Vec2>& loop) {
  if (!loop.empty())
    loop.push_back(loop.front());
}

void draw_grid(ImDrawList& painter, const App& app, const SketchSession& s, const SketchProjection& proj,
               double px) {
  const ViewportRect& v = app.viewport;
  // With a turned or tilted camera any corner may hold an extreme of the visible plane, so the box
  // is taken over all four.
  const std::array<ScreenPos, 4> corners{
      ScreenPos{v.min_x, v.min_y}, {v.max_x, v.min_y}, {v.min_x, v.max_y}, {v.max_x, v.max_y}};
  Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  for (const ScreenPos& c : corners) {
    const auto p = screen_to_sketch(app, s.plane, c[0], c[1]);
    // When even one corner does not meet the plane, the visible area has no usable box and the
    // grid is left out.
    if (!p)
      return;
    lo = {std::min(lo.x, p->x), std::min(lo.y, p->y)};
    hi = {std::max(hi.x, p->x), std::max(hi.y, p->y)};
  }
  const double step = sketch_grid_step(s.grid_step, px);
  // The lines run across the box of the corners, which may be larger than the visible area; the
  // painter's clip cuts the rest.
  for (const SketchGridLine& line : sketch_grid_lines(lo, hi, step)) {
    const std::array<Vec2, 2> ends{line.a, line.b};
    draw_sketch_polyline(painter, proj, ends, {1.0f, line.major ? kGridMajor : kGridMinor}, false);
  }
}

void draw_axes(ImDrawList& painter, const SketchProjection& proj, double px) {
  // Scaling by the pixel size keeps the reach constant on the screen at every zoom. The axes are
  // centred on the sketch origin, not on the view.
  const double reach = kAxisPixels * px;
  const std::array<Vec2, 2> x_axis{Vec2{-reach, 0.0}, Vec2{reach, 0.0}};
  const std::array<Vec2, 2> y_axis{Vec2{0.0, -reach}, Vec2{0.0, reach}};
  draw_sketch_polyline(painter, proj, x_axis, {1.0f, kAxisX}, false);
  draw_sketch_polyline(painter, proj, y_axis, {1.0f, kAxisY}, false);
}

// The painter's clip rectangle widened by the widest halo: a curve whose screen box lies wholly
// outside it draws nothing that can be seen.
struct ScreenWindow {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;

  static ScreenWindow of(const ImDrawList& painter) {
    // Halos are at most 5 wide, so they reach 2.5 past their curve, and the highlight disc of a
    // point reaches 6. A wider halo or disc needs a larger margin here.
    constexpr float kMargin = 8.0f;
    const ImVec2 lo = painter.GetClipRectMin(), hi = painter.GetClipRectMax();
    return {lo.x - kMargin, lo.y - kMargin, hi.x + kMargin, hi.y + kMargin};
  }
  // Whether every point lies beyond one side; false for none.
  [[nodiscard]] bool misses(std::span<const ScreenPos> points) const {
    // all_of is true for an empty range, which would report a curve without points as outside.
    if (points.empty())
      return false;
    const auto all = [&](auto beyond) { return std::ranges::all_of(points, beyond); };
    // All points must lie beyond the same side. A line with one end left of the window and the
    // other above it may still cross a corner, so it is kept.
    return all([&](const ScreenPos& p) { return p[0] < min_x; }) ||
           all([&](const ScreenPos& p) { return p[0] > max_x; }) ||
           all([&](const ScreenPos& p) { return p[1] < min_y; }) ||
           all([&](const ScreenPos& p) { return p[1] > max_y; });
  }
};

// Whether a curve lies wholly outside the window, judged from its ends (a line) or the corners of
// its circle's square (the image of a square on the plane lies within its corners' images); a
// corner behind the eye judges nothing. Splines and other entities are never passed over.
bool curve_outside(const sk::SketchData& data, const sk::SkGeom& g, const SketchProjection& proj,
                   const ScreenWindow& window, std::span<const std::optional<ScreenPos>> point_screens) {
  const auto screen = [&](Vec2 p) { return sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p); };
  // Returns false, meaning keep the curve, whenever a corner cannot be placed: a needless draw is
  // harmless, a skipped visible curve is not.
  const auto square = [&](Vec2 c, double r) {
    std::array<ScreenPos, 4> corners{};
    const std::array<Vec2, 4> at{
        Vec2{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto q = screen(at[k]);
      if (!q)
        return false;
      corners[k] = *q;
    }
    return window.misses(corners);
  };
  if (const auto* l = std::get_if<sk::geom::Line>(&g)) {
    const auto a = sk::sketch_point_pos(data, l->a), b = sk::sketch_point_pos(data, l->b);
    // Leaves the decision to sketch_entity_polyline, which gives nothing for a line with a missing
    // end.
    if (!a || !b)
      return false;
    // A point entity's screen position is kept for the frame; the origin is not an entity.
    const auto at = [&](SkId id, Vec2 p) { return id == sk::kOriginId ? screen(p) : point_screens[id - 1]; };
    const auto sa = at(l->a, *a), sb = at(l->b, *b);
    // An end behind the eye draws nothing either.
    if (!sa || !sb)
      return true;
    const std::array<ScreenPos, 2> ends{*sa, *sb};
    return window.misses(ends);
  }
  if (const auto* c = std::get_if<sk::geom::Circle>(&g)) {
    const auto centre = sk::sketch_point_pos(data, c->c);
    // The radius may be negative, hence the absolute value; one that is not finite gives no
    // square, and the circle is not passed over.
    return centre && std::isfinite(c->r) && square(*centre, std::abs(c->r));
  }
  if (const auto* a = std::get_if<sk::geom::Arc>(&g)) {
    const auto centre = sk::sketch_point_pos(data, a->c), start = sk::sketch_point_pos(data, a->a);
    // The test uses the full circle the arc belongs to, so an arc may be kept although only the
    // undrawn part of its circle is near the window.
    return centre && start && square(*centre, sk::length(*start - *centre));
  }
  return false;
}

void draw_curves(ImDrawList& painter, SketchViewCache& cache, const SketchSession& s,
                 const SketchProjection& proj, std::span<const SkId> failed,
                 std::span<const SkId> selected_constraint, std::span<const SkId> hovered_constraint) {
  const ScreenWindow window = ScreenWindow::of(painter);
  const std::vector<std::optional<ScreenPos>>& point_screens = frame_point_screens(cache, s, proj);
  for (std::size_t i = 0; i < s.data.entities.size(); ++i) {
    // An entity's id is its index plus one, which is also why curve_outside reads the kept screen
    // positions at id - 1.
    const auto id = static_cast<SkId>(i + 1);
    if (std::holds_alternative<sk::geom::Point>(s.data.entities[i].geom))
      continue;
    // Comes before the polyline is built, since cutting a circle into up to 720 segments is the
    // cost being saved.
    if (curve_outside(s.data, s.data.entities[i].geom, proj, window, point_screens))
      continue;
    const auto polyline = sketch_entity_polyline(s.data, id);
    if (!polyline)
      continue;
    // Marked wins over hovered, so a curve gets one halo at most, laid down before the curve
    // itself.
    if (sketch_entity_marked(s, selected_constraint, id))
      draw_sketch_polyline(painter, proj, *polyline, {5.0f, kMarkedHalo}, false);
    else if (hovered(s, hovered_constraint, id))
      draw_sketch_polyline(painter, proj, *polyline, {5.0f, kHoveredHalo}, false);
    const bool construction = s.data.entities[i].construction;
    // Construction curves are thinner and dashed; their halo above stays solid.
    draw_sketch_polyline(painter, proj, *polyline,
                         {construction ? 1.2f : 1.7f, sketch_entity_colour(failed, s, id)}, construction);
  }
}

void draw_texts(ImDrawList& painter, const SketchSession& s, const SketchProjection& proj) {
  const std::optional<SketchTextState>& tool = s.tool.text;
  // Outlines are matched to texts by index, and the shorter of the two lists ends the loop.
  for (std::size_t n = 0; n < s.data.texts.size() && n < s.text_outlines.size(); ++n) {
    // The text being edited is left out here because the tool's preview, drawn after the loop,
    // takes its place.
    if (tool && tool->editing == n)
      continue;
    const std::vector<sk::TextLoop>& loops = s.text_outlines[n];
    const SketchItemRef item{2, 0, n};
    // Selection is matched by comparing whole references, so a selected text must be stored with
    // the same 0 as its second value. The hover test looks at kind and index only.
    const bool selected = std::ranges::find(s.selection, item) != s.selection.end();
    const bool hover = s.hover && s.hover->kind == 2 && s.hover->index == n;
    if (selected || hover) {
      // The loop is taken by value because closed_loop appends to it, and the session's outlines
      // must stay as they are.
      for (sk::TextLoop loop : loops) {
        closed_loop(loop);
        draw_sketch_polyline(painter, proj, loop, {4.0f, selected ? kTextSelectedHalo : kTextHoveredHalo},
                             false);
      }
    }
    fill_sketch_text(painter, proj, loops, kTextFill);
  }
  // Drawn after the loop, so the preview lies over every finished text, and also when a new text
  // is being placed and none was skipped.
  if (tool && tool->preview && !tool->preview->loops.empty())
    fill_sketch_text(painter, proj, tool->preview->loops, kPreview);
}

void draw_points(ImDrawList& painter, SketchViewCache& cache, const SketchSession& s,
                 const SketchProjection& proj, std::span<const SkId> failed,
                 std::span<const SkId> selected_constraint, std::span<const SkId> hovered_constraint) {
  const ScreenWindow window = ScreenWindow::of(painter);
  const std::vector<std::optional<ScreenPos>>& point_screens = frame_point_screens(cache, s, proj);
  for (std::size_t i = 0; i < s.data.entities.size(); ++i) {
    if (!std::holds_alternative<sk::geom::Point>(s.data.entities[i].geom))
      continue;
    const auto id = static_cast<SkId>(i + 1);
    const std::optional<ScreenPos>& at = point_screens[i];
    // A point behind the eye has no position; the others are tested as a list of one, with the
    // same margin as the curves.
    if (!at || window.misses(std::span(&*at, 1)))
      continue;
    const ImVec2 c{(*at)[0], (*at)[1]};
    const bool marked = sketch_entity_marked(s, selected_constraint, id);
    // The highlight is a disc of radius 6 with the point's own disc of 2.6 on top, so the state
    // colour stays readable.
    if (marked || hovered(s, hovered_constraint, id))
      painter.AddCircleFilled(c, 6.0f, marked ? kPreview : kLightHighlight);
    painter.AddCircleFilled(c, 2.6f, sketch_entity_colour(failed, s, id));
  }
}

void draw_origin(ImDrawList& painter, const SketchSession& s, const SketchProjection& proj,
                 std::span<const SkId> selected_constraint, std::span<const SkId> hovered_constraint) {
  // The origin is not in the entity list, so no kept screen position exists for it and it is
  // projected here.
  const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, Vec2{});
  if (!at)
    return;
  const ImVec2 c{(*at)[0], (*at)[1]};
  // Marked and hovered share one highlight colour here, unlike the other points.
  if (hovered(s, hovered_constraint, sk::kOriginId) ||
      sketch_entity_marked(s, selected_constraint, sk::kOriginId))
    painter.AddCircleFilled(c, 6.0f, kLightHighlight);
  painter.AddCircleFilled(c, 3.5f, kOrigin);
  // A segment count of 0 lets ImGui choose it from the radius.
  painter.AddCircle(c, 3.5f, kOriginRim, 0, 1.0f);
}

} // namespace

std::vector<SkId> sketch_failed_ids(const SketchSession& session) {
  std::vector<SkId> ids;
  const auto add = [&](std::size_t index) {
    // Indices without a constraint are ignored, so a mark beyond the end of the list does no harm.
    if (index >= session.data.constraints.size())
      return;
    for (const SkId id : sk::sk_constraint_entity_ids(session.data.constraints[index].constraint)) {
      ids.push_back(id);
      // A failed constraint on a line also colours the line's end points. A deleted entity adds
      // only its own id.
      if (const sk::SkEntity* e = live_entity(session.data, id)) {
        const std::vector<SkId> points = sk::sk_geom_point_ids(e->geom);
        ids.insert(ids.end(), points.begin(), points.end());
      }
    }
  };
  // Both sources may name the same constraint; repeated ids do not matter, since the result is
  // only searched for membership.
  for (const std::size_t index : session.failed_marks)
    add(index);
  for (const std::size_t index : session.solve.conflicting)
    add(index);
  return ids;
}

std::vector<SkId> selected_constraint_entities(const SketchSession& session) {
  std::vector<SkId> ids;
  for (const SketchItemRef& item : session.selection) {
    // Only the entities the constraint names are collected, without their defining points, unlike
    // in sketch_failed_ids.
    if (item.kind != 1 || item.index >= session.data.constraints.size())
      continue;
    const std::vector<SkId> named =
        sk::sk_constraint_entity_ids(session.data.constraints[item.index].constraint);
    ids.insert(ids.end(), named.begin(), named.end());
  }
  return ids;
}

std::vector<SkId> hovered_constraint_entities(const SketchSession& session) {
  if (!session.hover || session.hover->kind != 1 || session.hover->index >= session.data.constraints.size())
    return {};
  return sk::sk_constraint_entity_ids(session.data.constraints[session.hover->index].constraint);
}

// Three sources count as marked: the selection itself, the picks of the active tool, and the
// caller's list, for which the drawing code passes the entities of selected constraints.
bool sketch_entity_marked(const SketchSession& session, std::span<const SkId> list, SkId id) {
  const bool selected = std::ranges::any_of(
      session.selection, [id](const SketchItemRef& item) { return item.kind == 0 && item.id == id; });
  return selected || holds(session.tool.picks, id) || holds(list, id);
}

ImU32 sketch_entity_colour(std::span<const SkId> failed, const SketchSession& session, SkId id) {
  // The order of the tests is the priority: failure hides construction, and construction hides
  // whether the solver found the entity determined.
  if (holds(failed, id))
    return kFailed;
  const sk::SkEntity* e = sk::sketch_entity(session.data, id);
  if (e && e->construction)
    return kConstruction;
  if (session.solve.determined.contains(id))
    return kDetermined;
  return kFree;
}

double sketch_grid_step(double grid_step, double pixel_size) {
  // A step of zero, below zero or not a number becomes 5.
  double s = grid_step > 0.0 ? grid_step : 5.0;
  if (!(pixel_size > 0.0) || !std::isfinite(pixel_size))
    return s;
  // Doubles until lines are at least 12 pixels apart: step 5 at 1 unit per pixel goes to 10, then
  // 20. It stops below 24 pixels if it doubled at all, so the halving below does not undo it.
  while (s / pixel_size < 12.0)
    s *= 2.0;
  // Halves while lines are more than 90 pixels apart: step 5 at 0.01 units per pixel is 500 pixels
  // and ends at 0.625, or 62.5 pixels. Halving stops at 0.001 or less, even if the lines are still
  // wider apart.
  while (s / pixel_size > 90.0 && s > 0.001)
    s /= 2.0;
  return s;
}

std::vector<SketchGridLine> sketch_grid_lines(Vec2 min, Vec2 max, double step) {
  if (!(step > 0.0))
    return {};
  // Lines sit at whole multiples of the step, so the grid stays fixed to the sketch as the view
  // moves. For x from -7 to 12 and step 5 the indices run from -2 to 3, giving lines from -10 to
  // 15.
  const double i0 = std::floor(min.x / step), i1 = std::ceil(max.x / step);
  const double j0 = std::floor(min.y / step), j1 = std::ceil(max.y / step);
  const double count = (i1 - i0) + (j1 - j0);
  // Must come before the cast and the loops, which could not handle an infinite count.
  if (!std::isfinite(count) || count > kMaxGridLines)
    return {};
  // Every fifth index counted from the origin is major, including negative ones: fmod(-5, 5) is
  // -0.0, which compares equal to 0.
  const auto major = [](double index) { return std::fmod(index, 5.0) == 0.0; };
  std::vector<SketchGridLine> lines;
  // The count is of intervals, and each direction has one line more than it has intervals, hence
  // the 2.
  lines.reserve(static_cast<std::size_t>(count) + 2);
  // Indices counted from the first one: far from the origin an index plus one may not change.
  for (double k = 0.0; k <= i1 - i0; k += 1.0) {
    const double i = i0 + k;
    lines.push_back({{i * step, min.y}, {i * step, max.y}, major(i)});
  }
  for (double k = 0.0; k <= j1 - j0; k += 1.0) {
    const double j = j0 + k;
    lines.push_back({{min.x, j * step}, {max.x, j * step}, major(j)});
  }
  return lines;
}

std::optional<std::vector<Vec2>> sketch_entity_polyline(const sk::SketchData& data, SkId id) {
  const sk::SkEntity* e = sk::sketch_entity(data, id);
  if (!e)
    return std::nullopt;
  const auto pos = [&](SkId p) { return sk::sketch_point_pos(data, p); };
  return std::visit(
      [&](const auto& g) -> std::optional<std::vector<Vec2>> {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, sk::geom::Line>) {
          const auto a = pos(g.a), b = pos(g.b);
          if (!a || !b)
            return std::nullopt;
          return std::vector<Vec2>{*a, *b};
        } else if constexpr (std::is_same_v<G, sk::geom::Circle>) {
          const auto c = pos(g.c);
          if (!c)
            return std::nullopt;
          return sketch_circle_polyline(*c, g.r);
        } else if constexpr (std::is_same_v<G, sk::geom::Arc>) {
          const auto c = pos(g.c), a = pos(g.a), b = pos(g.b);
          if (!c || !a || !b)
            return std::nullopt;
          const double start = std::atan2(a->y - c->y, a->x - c->x);
          // The arc always runs counter-clockwise from a to b. With a at 0 degrees and b at 270,
          // atan2 gives -90 and the reduction turns it into a sweep of 270.
          double sweep = reduce_turn(std::atan2(b->y - c->y, b->x - c->x) - start);
          // Ends that coincide make a full circle, not nothing.
          if (sweep < 1e-9)
            sweep = core::kTwoPi;
          // The radius comes from a alone; b only gives the direction in which the arc ends.
          return sketch_arc_polyline(*c, sk::length(*a - *c), start, sweep);
        } else if constexpr (std::is_same_v<G, sk::geom::Spline>) {
          std::vector<Vec2> through;
          through.reserve(g.pts.size());
          for (const SkId p : g.pts) {
            // A missing point is left out and the spline runs through the rest, whereas lines,
            // circles and arcs give nothing when a point is missing.
            if (const auto at = pos(p))
              through.push_back(*at);
          }
          return sk::sketch_spline_points(through);
        } else {
          // Points and deleted entities end here and have no polyline.
          return std::nullopt;
        }
      },
      e->geom);
}

void draw_sketch(App& app, ImDrawList& painter) {
  if (!app.sketch_session)
    return;
  const SketchSession& s = *app.sketch_session;
  const SketchProjection proj = sketch_projection(app.view.camera, app.viewport, s.plane);
  // Has to be set before any curve is drawn or measured: segments_per_turn reads it, and a value
  // from an earlier frame would cut circles for the wrong zoom.
  sketch_pixel_size = sketch_view_pixel_size(app.view.camera, app.viewport, s.plane);
  const double px = sketch_pixel_size;

  // These three lists are built once and shared by the curve, point and origin passes, so all of
  // them show the same state.
  const std::vector<SkId> failed = sketch_failed_ids(s);
  const std::vector<SkId> selected_constraint = selected_constraint_entities(s);
  const std::vector<SkId> hovered_constraint = hovered_constraint_entities(s);

  // Obtained before the first pass that needs it; curves, points, glyphs and dimensions all
  // receive this same cache.
  SketchViewCache& cache = checked_view_cache(s);

  if (s.display.show_grid)
    draw_grid(painter, app, s, proj, px);
  // Axes and origin have no display switch and are drawn even when grid and points are hidden.
  draw_axes(painter, proj, px);
  draw_curves(painter, cache, s, proj, failed, selected_constraint, hovered_constraint);
  draw_texts(painter, s, proj);
  if (s.display.show_points)
    draw_points(painter, cache, s, proj, failed, selected_constraint, hovered_constraint);
  draw_origin(painter, s, proj, selected_constraint, hovered_constraint);
  if (s.display.show_constraints)
    draw_constraint_glyphs(painter, s, proj, &cache);
  if (s.display.show_dimensions)
    draw_dimensions(painter, s, proj, px, &cache);
  std::optional<ScreenPos> pointer;
  // GetIO needs a current ImGui context, so the context is tested first; without one, or with no
  // valid mouse position, the feedback is drawn without a pointer.
  if (ImGui::GetCurrentContext() && ImGui::IsMousePosValid())
    pointer = ScreenPos{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  draw_tool_feedback(painter, s, proj, px, pointer);
}

} // namespace kovra::app::tools::sketch
