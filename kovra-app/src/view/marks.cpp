// The tool's marks over the view as plain shapes, and the one routine that paints them.

#include "kovra-app/src/app/view_state/marks.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/overlay.hpp"

namespace kovra::app {

namespace {

// Builds the marks for origin planes, tool handles, click points and point markers, and paints any
// list of marks with ImGui. The builders project world positions through the view's matrices, skip
// what cannot be projected and return shapes in screen pixels without touching a draw list.
// `emit_marks` walks such a list from front to back, so each builder's append order decides what
// covers what. A colour of 0 stands for a fill or stroke that is not drawn. Text is measured and
// painted with the same font lookup, so boxes built around a measured text fit it.
ImVec2 im(const ScreenPoint& p) {
  return ImVec2(p[0], p[1]);
}

ImU32 opaque_of(const std::array<std::uint8_t, 3>& c) {
  return ui::opaque(c[0], c[1], c[2]);
}

ImU32 premultiplied(const std::array<std::uint8_t, 4>& c) {
  return ui::premul(c[0], c[1], c[2], c[3]);
}

struct OriginPlane {
  std::string_view name;
  Vec3f u, v;
};
// The index in this table is the plane number that `origin_plane_marks` compares with its hovered
// plane: 0 for XY, 1 for XZ, 2 for YZ. Reordering the rows changes which plane lights up.
constexpr std::array<OriginPlane, 3> kOriginPlanes{{
    {"XY", {1, 0, 0}, {0, 1, 0}},
    {"XZ", {1, 0, 0}, {0, 0, 1}},
    {"YZ", {0, 1, 0}, {0, 0, 1}},
}};

struct OriginAxis {
  std::string_view letter;
  Vec3f direction;
  std::array<std::uint8_t, 3> colour;
};
constexpr std::array<OriginAxis, 3> kOriginAxes{{
    {"X", {1, 0, 0}, {216, 51, 51}},
    {"Y", {0, 1, 0}, {51, 158, 51}},
    {"Z", {0, 0, 1}, {51, 102, 230}},
}};

// Falls back to ImGui's current font when there is no font set or it has no match, so callers can
// use the result without a null check.
ImFont* mark_font(const platform::Fonts* fonts, float size) {
  ImFont* font = fonts ? fonts->get(platform::FontStyle::Regular, size) : nullptr;
  return font ? font : ImGui::GetFont();
}

} // namespace

ImVec2 mark_text_extent(const platform::Fonts* fonts, float size, std::string_view text) {
  ImFont* font = mark_font(fonts, size);
  // Measures at the size of the font found, which may differ from the requested one after a
  // fallback; `emit_marks` paints at that same size. FLT_MAX and 0 turn off clipping and wrapping,
  // and the explicit end pointer means the text needs no terminating zero.
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void emit_marks(ImDrawList& painter, const Marks& marks, const platform::Fonts* fonts) {
  for (const Mark& mark : marks) {
    if (const auto* path = std::get_if<MarkPath>(&mark)) {
      // Only closed paths go to the polygon routine with their fill. An open path ignores its fill
      // and needs two points and a stroke to show at all.
      if (path->closed) {
        ui::draw_polygon(painter, path->points, path->fill, path->stroke, path->width);
      } else if (path->points.size() >= 2 && path->stroke != 0) {
        std::vector<ImVec2> points;
        points.reserve(path->points.size());
        for (const ScreenPoint& p : path->points)
          points.push_back(im(p));
        painter.AddPolyline(points.data(), static_cast<int>(points.size()), path->stroke, ImDrawFlags_None,
                            path->width);
      }
    } else if (const auto* circle = std::get_if<MarkCircle>(&mark)) {
      if (circle->fill != 0)
        painter.AddCircleFilled(im(circle->centre), circle->radius, circle->fill);
      if (circle->stroke != 0)
        painter.AddCircle(im(circle->centre), circle->radius, circle->stroke, 0, circle->width);
    } else if (const auto* r = std::get_if<MarkRect>(&mark)) {
      if (r->fill != 0)
        painter.AddRectFilled(im(r->min), im(r->max), r->fill, r->rounding);
      if (r->stroke != 0)
        painter.AddRect(im(r->min), im(r->max), r->stroke, r->rounding, 0, r->width);
    } else {
      const auto& text = std::get<MarkText>(mark);
      ImFont* font = mark_font(fonts, text.size);
      const float size = font->FontSize;
      const ImVec2 extent = mark_text_extent(fonts, text.size, text.text);
      // The pivot is the fraction of the text's box that lies before the anchor. With an extent of
      // 40 by 12 and pivot (0.5, 0.5), an anchor at (100, 50) starts the text at (80, 44); pivot
      // (0, 1) puts the anchor at the lower left corner.
      const ImVec2 at(text.at[0] - extent.x * text.pivot[0], text.at[1] - extent.y * text.pivot[1]);
      painter.AddText(font, size, at, text.colour, text.text.data(), text.text.data() + text.text.size());
    }
  }
}

Marks origin_plane_marks(const OrbitCamera& camera, const ViewportRect& rect, std::uint8_t hovered_plane) {
  Marks out;
  const ViewportMatrices m = viewport_camera_matrices(camera, rect);
  const float s = origin_element_size(camera);
  std::vector<std::uint8_t> order{0, 1, 2};
  // The sorted order becomes the paint order of the translucent squares, so it depends on where
  // the eye is. The entries stay table indices, which keeps the hover test below valid after
  // sorting.
  order_planes_by_facing(order, camera_eye(camera), [](std::uint8_t i) {
    return std::pair{kOriginPlanes[i].u, kOriginPlanes[i].v};
  });
  // Corners in units of the element size, listed around the square so that joining them in turn
  // gives its outline and not a bow tie.
  static constexpr std::array<std::array<float, 2>, 4> kCorners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  for (const std::uint8_t i : order) {
    const OriginPlane& plane = kOriginPlanes[i];
    PlaneCorners corners = plane_corners_on_screen(m, kCorners, plane.u, plane.v, s);
    // One corner behind the camera drops the whole square together with its name.
    if (corners.behind)
      continue;
    const bool hovered = i == hovered_plane;
    // This reference points into `out` and is void once the vector grows, so the square must be
    // complete before the label is appended.
    auto& square = std::get<MarkPath>(out.emplace_back(std::in_place_type<MarkPath>));
    square.points = std::move(corners.points);
    square.fill = premultiplied(hovered ? kOriginPlaneHoverFill : kOriginPlaneFill);
    square.stroke = opaque_of(hovered ? kOriginPlaneHoverOutline : kOriginPlaneOutline);
    square.width = hovered ? 2.0f : 1.0f;
    // The name sits at 0.78 along u and 0.85 along v, just inside the corner where both are
    // positive.
    if (auto at = project_to_screen(m, vadd(vscale(plane.u, 0.78f * s), vscale(plane.v, 0.85f * s))))
      out.push_back(MarkText{*at, {0.5f, 0.5f}, 11.0f, ui::opaque(80, 80, 80), std::string(plane.name)});
  }
  const auto origin = project_to_screen(m, {0, 0, 0});
  // Every axis starts at the origin, so without its projection only the squares are returned.
  if (!origin)
    return out;
  for (const OriginAxis& axis : kOriginAxes) {
    // At 1.25 times the element size the axis ends stick out a quarter beyond the squares, whose
    // edges lie at 1.
    const auto end = project_to_screen(m, vscale(axis.direction, 1.25f * s));
    if (!end)
      continue;
    auto& line = std::get<MarkPath>(out.emplace_back(std::in_place_type<MarkPath>));
    line.points = {*origin, *end};
    line.stroke = opaque_of(axis.colour);
    line.width = 2.5f;
    line.closed = false;
    out.push_back(MarkText{*end, {0.5f, 0.5f}, 12.0f, opaque_of(axis.colour), std::string(axis.letter)});
  }
  // Appended last so that the dot covers the place where the three axes meet.
  out.push_back(MarkCircle{*origin, 3.5f, ui::opaque(64, 64, 64), 0, 0.0f});
  return out;
}

namespace {

ScreenPoint screen_add(const ScreenPoint& a, const ScreenPoint& b) {
  return {a[0] + b[0], a[1] + b[1]};
}
ScreenPoint screen_scaled(const ScreenPoint& a, float k) {
  return {a[0] * k, a[1] * k};
}

void path(Marks& out, std::vector<ScreenPoint> points, ImU32 fill, ImU32 stroke, float width, bool closed) {
  auto& p = std::get<MarkPath>(out.emplace_back(std::in_place_type<MarkPath>));
  p.points = std::move(points);
  p.fill = fill;
  p.stroke = stroke;
  p.width = width;
  p.closed = closed;
}

void circle(Marks& out, ScreenPoint centre, float radius, ImU32 fill, ImU32 stroke, float width) {
  out.push_back(MarkCircle{centre, radius, fill, stroke, width});
}

void rect(Marks& out, ScreenPoint centre, float w, float h, float rounding, ImU32 fill, ImU32 stroke,
          float width) {
  out.push_back(MarkRect{{centre[0] - w / 2, centre[1] - h / 2},
                         {centre[0] + w / 2, centre[1] + h / 2},
                         rounding,
                         fill,
                         stroke,
                         width});
}

// A ring's colour by the axis it turns about: the component of largest magnitude, x before y
// before z on ties.
ImU32 axis_colour(const Vec3f& axis) {
  // Magnitudes are compared, so an axis and its opposite get the same colour: (0, -0.9, 0.4) is
  // green, just as (0, 0.9, 0.4) is.
  const float x = std::abs(axis[0]), y = std::abs(axis[1]), z = std::abs(axis[2]);
  if (x >= y && x >= z)
    return kAxisRed;
  return y >= z ? kAxisGreen : kMarkBlue;
}

// The first rule that applies wins: a lock hides the handle's own label, and that label replaces
// the value. Only rotations show whole degrees; what is left is shown in millimetres.
std::string handle_label(const ToolHandle& h, const HandleInfo& info) {
  if (info.locked)
    return std::string(kLockedHandleLabel);
  if (info.label)
    return *info.label;
  if (info.drag_kind == kHandleRotation)
    return fmt::format("{:.0f} deg", h.value);
  if (info.drag_kind == kHandlePlanar)
    return "přesunout";
  return fmt::format("{:.2f} mm", h.value);
}

} // namespace

// Works on handles and infos as parallel lists, matched by index. Each handle gets its shape by
// drag kind, then the padlock when locked, then its label when highlighted, so a later handle may
// cover the label of an earlier one.
Marks handle_marks(const ViewportMatrices& m, std::span<const ToolHandle> handles,
                   std::span<const HandleInfo> infos, std::optional<ScreenPoint> pointer,
                   std::optional<std::size_t> dragged) {
  Marks out;
  // Entries without a partner in the other list are ignored.
  const std::size_t n = std::min(handles.size(), infos.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ToolHandle& h = handles[i];
    const HandleInfo& info = infos[i];
    const auto grip = handle_grip(m, h, info);
    if (!grip)
      continue;
    const ScreenPoint& B = grip->base;
    const ScreenPoint& T = grip->grip;
    const ScreenPoint& d = grip->direction;
    // The direction turned by a quarter, used for the width of the arrow shapes: (1, 0) gives (0,
    // 1), which points down on the screen.
    const ScreenPoint nrm{-d[1], d[0]};
    // A dragged handle stays highlighted even when the pointer leaves its grip. An empty `dragged`
    // equals no index, and several overlapping grips can light up together.
    const bool highlighted = dragged == i || (pointer && screen_distance(*pointer, T) < kGripRadius);
    // Locked comes before highlighted, so a locked handle stays grey under the pointer but still
    // gets its label.
    const ImU32 colour = info.locked ? kMarkGrey : highlighted ? kMarkOrange : kMarkBlue;
    ScreenPoint label_at = screen_add(T, {14.0f, 0.0f});
    switch (info.drag_kind) {
    case 0: {
      // With the grip at (100, 50) and direction (1, 0) the tip is at (114, 50), the other corners
      // at (100, 57) and (100, 43), and the label starts at (124, 50).
      const ScreenPoint tip = screen_add(T, screen_scaled(d, 14.0f));
      path(out, {B, T}, 0, colour, 2.0f, false);
      path(out, {tip, screen_add(T, screen_scaled(nrm, 7.0f)), screen_add(T, screen_scaled(nrm, -7.0f))},
           colour, kMarkWhite, 1.0f, true);
      circle(out, B, 3.5f, colour, 0, 0.0f);
      label_at = screen_add(tip, {10.0f, 0.0f});
      break;
    }
    case 1:
      rect(out, T, 10.0f, 10.0f, 1.0f, colour, kMarkWhite, 1.0f);
      break;
    case 2:
      path(out,
           {screen_add(T, screen_scaled(d, 9.0f)),
            screen_add(screen_add(T, screen_scaled(d, -7.0f)), screen_scaled(nrm, 7.0f)),
            screen_add(screen_add(T, screen_scaled(d, -7.0f)), screen_scaled(nrm, -7.0f))},
           colour, kMarkWhite, 1.0f, true);
      break;
    case kHandleRotation: {
      // A ring shows its axis colour only at rest; the grey of a lock and the orange of a
      // highlight take its place.
      const ImU32 ring = info.locked || highlighted ? colour : axis_colour(h.direction);
      // The angle handed over follows the handle's value, for example 30 for a value of 90, so the
      // arc turns along with the grip.
      path(out,
           handle_arc_points(m, h.base, h.direction, info.reference, info.radius,
                             static_cast<float>(h.value) - 60.0f, 0, 24),
           0, ring, highlighted ? 3.0f : 2.0f, false);
      circle(out, T, 6.0f, ring, kMarkWhite, 1.0f);
      break;
    }
    // Kinds without a case of their own get a disc with a white plus.
    default:
      circle(out, T, 7.0f, colour, kMarkWhite, 1.5f);
      path(out, {screen_add(T, {-4.0f, 0.0f}), screen_add(T, {4.0f, 0.0f})}, 0, kMarkWhite, 1.0f, false);
      path(out, {screen_add(T, {0.0f, -4.0f}), screen_add(T, {0.0f, 4.0f})}, 0, kMarkWhite, 1.0f, false);
      break;
    }
    if (info.locked) {
      rect(out, screen_add(T, {10.0f, -10.0f}), 9.0f, 7.0f, 1.0f, colour, 0, 0.0f);
      path(out, padlock_shackle_points(screen_add(T, {10.0f, -12.0f}), 0, 8), 0, colour, 1.5f, false);
    }
    if (highlighted)
      out.push_back(MarkText{screen_add(label_at, {info.locked ? 12.0f : 0.0f, 0.0f}),
                             {0.0f, 0.5f},
                             12.0f,
                             ui::opaque(48, 51, 56),
                             handle_label(h, info)});
  }
  return out;
}

Marks click_point_marks(const ViewportMatrices& m, std::span<const ClickPoint> points,
                        std::optional<ScreenPoint> pointer) {
  Marks out;
  bool hover_taken = false;
  for (const ClickPoint& p : points) {
    const auto at = project_to_screen(m, p.position);
    if (!at)
      continue;
    // Only the first point in list order within reach of the pointer lights up, even if a later
    // one is nearer.
    const bool hovered = !hover_taken && pointer && screen_distance(*pointer, *at) < kClickPointRadius;
    hover_taken = hover_taken || hovered;
    const ImU32 colour = hovered ? kMarkOrange : kMarkBlue;
    if (p.state != 0) {
      circle(out, *at, 7.0f, colour, kMarkWhite, 1.5f);
      continue;
    }
    circle(out, *at, 7.0f, kMarkWhite, colour, 1.5f);
    // Each arm of the cross reaches 3.85 · √2, about 5.4 pixels, from the centre and so stays
    // inside the circle of radius 7.
    path(out, {screen_add(*at, {-3.85f, -3.85f}), screen_add(*at, {3.85f, 3.85f})}, 0, colour, 1.5f, false);
    path(out, {screen_add(*at, {-3.85f, 3.85f}), screen_add(*at, {3.85f, -3.85f})}, 0, colour, 1.5f, false);
  }
  return out;
}

// Draws one snap feature at its projected place; kinds without a case of their own become a plain
// circle. `direction` matters only for line midpoints.
void point_marker(Marks& out, const ViewportMatrices& m, const Vec3f& point, const Vec3f& direction,
                  std::uint8_t feature, float r, ImU32 fill, ImU32 outline) {
  const auto at = project_to_screen(m, point);
  if (!at)
    return;
  const ScreenPoint P = *at;
  switch (feature) {
  case kSnapLineMidpoint: {
    ScreenPoint u{1.0f, 0.0f};
    // Projecting a second point one `direction` further on gives the line's slope on the screen.
    // If that fails, or both points fall within 0.001 pixel because the line runs along the sight,
    // the triangle keeps the horizontal default and no division by zero arises.
    if (const auto ahead = project_to_screen(m, vadd(point, direction))) {
      const ScreenPoint v{(*ahead)[0] - P[0], (*ahead)[1] - P[1]};
      if (const float l = std::hypot(v[0], v[1]); l > 0.001f)
        u = {v[0] / l, v[1] / l};
    }
    const ScreenPoint n{-u[1], u[0]};
    // The base lies 0.6 r behind the point and the apex r ahead of it. For P = (100, 100), u = (1,
    // 0) and r = 5 the apex is (100, 105) and the base corners are (102.5, 97) and (97.5, 97).
    const ScreenPoint base = screen_add(P, screen_scaled(n, -0.6f * r));
    path(out,
         {screen_add(P, screen_scaled(n, r)), screen_add(base, screen_scaled(u, r / 2.0f)),
          screen_add(base, screen_scaled(u, -r / 2.0f))},
         fill, outline, 1.5f, true);
    break;
  }
  case kSnapCircleCentre:
    circle(out, P, r, fill, outline, 1.5f);
    circle(out, P, 1.8f, outline, 0, 0.0f);
    break;
  case kSnapFaceCentre:
    rect(out, P, 2.0f * r, 2.0f * r, 0.0f, fill, outline, 1.5f);
    break;
  default:
    circle(out, P, r, fill, outline, 1.5f);
    break;
  }
}

// Snap candidates come first and the points already picked after them, so a picked point covers
// the candidate at the same place.
Marks point_markers(const ViewportMatrices& m, const PointMarkerInputs& in) {
  Marks out;
  if (in.point_slots.empty())
    return out;
  constexpr float kMarkerSize = 5.0f;
  // Candidates show only while the active slot is one that takes points; picked points show for
  // all point slots.
  if (std::ranges::find(in.point_slots, in.active_slot) != in.point_slots.end() && in.snap)
    for (const SnapCandidate& c : in.snap->candidates) {
      const auto at = project_to_screen(m, c.point);
      // The pointer must be near and the hovered item must be the candidate's own, so of two
      // candidates close together on the screen only one belonging to that item turns orange.
      const bool hovered = at && in.pointer && selection_same(c.item, in.hover) &&
                           screen_distance(*at, *in.pointer) <= kSnapRadius;
      point_marker(out, m, c.point, c.direction, c.feature, kMarkerSize, hovered ? kMarkOrange : kMarkWhite,
                   kMarkBlue);
    }
  if (!in.cache)
    return out;
  for (const std::size_t slot : in.point_slots) {
    // A slot number past the inputs has no picks to show.
    if (slot >= in.inputs.size())
      continue;
    for (const SelectionItem& item : in.inputs[slot].picks) {
      const EdgeShape p = pick_feature_point(in.bodies, *in.cache, item);
      // A pick that yields no feature point gets no marker.
      if (p.kind != kSnapNone)
        point_marker(out, m, p.point, p.direction, p.kind, kMarkerSize, kMarkBlue, kMarkWhite);
    }
  }
  return out;
}

} // namespace kovra::app
