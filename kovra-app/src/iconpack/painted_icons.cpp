// The command pictures 28 to 70 as shape lists, the emitter that adds any shape list to a GUI
// draw list, and the frame arithmetic both painters share (stroke unit, palettes, dashes).

#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-core/src/angles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-app/src/iconpack/icon_builder.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"

namespace kovra::app {

using detail::IconBuilder;
using detail::Uv;

float IconFrame::stroke_unit() const noexcept {
  // A frame 28 points wide gets strokes of 2 points; below 14 points the width stays at 1, so
  // lines do not fade away in small icons.
  return std::max(width() / 14.0f, 1.0f);
}

// A tint replaces all three inks at once. The fixed fills such as kIconLight do not come from the
// palette and keep their colour.
IconPalette icon_palette(std::optional<Rgba> tint) {
  if (tint)
    return {*tint, *tint, *tint};
  return {};
}

IconPalette tool_icon_palette(std::optional<Rgba> tint) {
  if (tint)
    return {*tint, *tint, *tint};
  return {{43, 124, 211, 255}, {58, 63, 71, 255}, {232, 138, 26, 255}};
}

Rgba scale_colour(Rgba c, float k) {
  const auto ch = [k](std::uint8_t v) {
    // Rounds to the nearest step and clamps before narrowing, so a bright channel cannot wrap: 200
    // × 0.7 gives 140, and 200 × 1.5 gives 255 rather than 300 modulo 256.
    return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(v) * k), 0l, 255l));
  };
  // Alpha is scaled with the colour channels, so a factor below 1 also makes the result more
  // transparent.
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

void detail::IconBuilder::dashed(Uv a, Uv b, float dash, float gap, float width, Rgba c) {
  // The ends are turned into screen points first, because dash and gap are lengths in points and
  // do not grow with the icon.
  const std::array<Point, 2> seg{at(a), at(b)};
  // On a straight segment the first and last point describe a dash fully. A piece with fewer than
  // two points has no direction and is dropped.
  for (const auto& d : ui::dash_polyline(seg, dash, gap))
    if (d.size() >= 2)
      out_.emplace_back(IconLine{d.front(), d.back(), width, c});
}

namespace {

using kovra::core::kPiF;

// The three-face cube of 37 and 64.
void cube(IconBuilder& b, const IconPalette& ink) {
  const float s = b.s();
  // The three faces meet at (0.5, 0.5) and repeat their shared corners exactly, so no gap opens
  // between them. v grows downwards, which puts the face with the smallest v on top.
  const Uv top[] = {{0.2f, 0.35f}, {0.5f, 0.2f}, {0.8f, 0.35f}, {0.5f, 0.5f}};
  const Uv left[] = {{0.2f, 0.35f}, {0.5f, 0.5f}, {0.5f, 0.85f}, {0.2f, 0.7f}};
  const Uv right[] = {{0.5f, 0.5f}, {0.8f, 0.35f}, {0.8f, 0.7f}, {0.5f, 0.85f}};
  b.polygon(top, kIconPale, s, ink.base);
  b.polygon(left, kIconLight, s, ink.base);
  b.polygon(right, kIconShade, s, ink.base);
}

// The flat base plate of 34 and 36.
void plate(IconBuilder& b, const IconPalette& ink) {
  // The centre of this parallelogram is (0.5, 0.74), the point from which the Extrude arrow and
  // the Hole line start. Moving the plate means moving those too.
  const Uv p[] = {{0.08f, 0.86f}, {0.62f, 0.86f}, {0.92f, 0.62f}, {0.38f, 0.62f}};
  b.polygon(p, kIconLight, b.s(), ink.base);
}

// 31 and its mirror 32: u → 1 − u when mirrored.
void undo(IconBuilder& b, const IconPalette& ink, bool mirrored) {
  const auto mu = [mirrored](float u) { return mirrored ? 1.0f - u : u; };
  std::vector<Uv> arc;
  for (int k = 0; k <= 12; ++k) {
    // The angle runs from π to 2π in 13 points. As v grows downwards this is the upper half
    // circle: from (0.3, 0.62) over (0.55, 0.37) to (0.8, 0.62), before mirroring.
    const float a = kPiF * (1.0f + static_cast<float>(k) / 12.0f);
    arc.push_back({mu(0.55f + 0.25f * std::cos(a)), 0.62f + 0.25f * std::sin(a)});
  }
  b.polyline(arc, b.s(), ink.base);
  // Both ends go through the same mirroring as the arc, so the arrow from 0.42 to 0.22 becomes one
  // from 0.58 to 0.78 and points right.
  b.arrow({mu(0.42f), 0.62f}, {mu(0.22f), 0.66f}, b.s(), ink.base);
}

// 42 and 69: two blocks and the parting line in the given colour.
void split(IconBuilder& b, Rgba line) {
  b.rect({0.1f, 0.25f}, {0.44f, 0.75f}, kIconLight);
  b.rect({0.56f, 0.25f}, {0.9f, 0.75f}, kIconLight);
  // Runs in the middle of the gap from 0.44 to 0.56 and reaches beyond the blocks at both ends.
  b.line({0.5f, 0.08f}, {0.5f, 0.92f}, 1.5f * b.s(), line);
}

// Arrows from the centre to the four sides (43 and 54).
void four_arrows(IconBuilder& b, Rgba colour) {
  for (Uv to : {Uv{0.5f, 0.1f}, Uv{0.9f, 0.5f}, Uv{0.5f, 0.9f}, Uv{0.1f, 0.5f}})
    b.arrow({0.5f, 0.5f}, to, b.s(), colour);
}

// 59 to 62: a triangle pointing left or right, with a bar at the far end for 59 and 62; the
// right-pointing ones are drawn as u → 1 − u of the left-pointing ones.
void step_button(IconBuilder& b, const IconPalette& ink, bool right, bool bar) {
  const auto mu = [right](float u) { return right ? 1.0f - u : u; };
  if (bar) {
    // Mirroring swaps the order of the edges: 0.18 and 0.3 become 0.82 and 0.7. The min and max
    // below restore it, so the rectangle keeps its smaller corner first.
    const float u0 = mu(0.18f), u1 = mu(0.3f);
    b.rect({std::min(u0, u1), 0.24f}, {std::max(u0, u1), 0.76f}, ink.base);
    // The tip stays 0.02 away from the bar. Mirroring also reverses the turning direction of the
    // points, which the polygon emitter evens out.
    const Uv tri[] = {{mu(0.32f), 0.5f}, {mu(0.8f), 0.22f}, {mu(0.8f), 0.78f}};
    b.polygon(tri, ink.base);
  } else {
    const Uv tri[] = {{mu(0.26f), 0.5f}, {mu(0.74f), 0.22f}, {mu(0.74f), 0.78f}};
    b.polygon(tri, ink.base);
  }
}

// The eye of 67 and 68.
void eye(IconBuilder& b, Rgba colour) {
  std::vector<Uv> upper, lower;
  for (int k = 0; k <= 10; ++k) {
    const float t = static_cast<float>(k) / 10.0f;
    // Both lids start and end at v = 0.5; in the middle the upper one reaches 0.22 and the lower
    // one 1 − 0.22 = 0.78.
    const float v = 0.5f - 0.28f * std::sin(kPiF * t);
    upper.push_back({0.1f + 0.8f * t, v});
    lower.push_back({0.1f + 0.8f * t, 1.0f - v});
  }
  b.polyline(upper, b.s(), colour);
  b.polyline(lower, b.s(), colour);
  b.dot({0.5f, 0.5f}, 0.12f, colour);
}

// Appends the shapes of one picture in painting order, so a later shape covers an earlier one and
// the order of calls within a case matters. Positions are fractions of the frame, while strokes
// are multiples of the stroke unit and corner radii are plain points. An icon without a case adds
// nothing.
void command_picture(IconBuilder& b, PaintedIcon icon, const IconPalette& ink) {
  const float s = b.s();
  switch (icon) {
  case PaintedIcon::DataPanel:
    // Squares of 0.2 at steps of 0.26 leave gaps of 0.06 and end at 0.86, which centres the three
    // by three block.
    for (float v : {0.14f, 0.4f, 0.66f})
      for (float u : {0.14f, 0.4f, 0.66f})
        b.rect({u, v}, {u + 0.2f, v + 0.2f}, ink.base, 0.0f, {}, 1.0f);
    return;
  case PaintedIcon::Document: {
    const Uv sheet[] = {{0.22f, 0.1f}, {0.6f, 0.1f}, {0.78f, 0.28f}, {0.78f, 0.9f}, {0.22f, 0.9f}};
    b.polygon(sheet, kIconWhite, s, ink.base);
    return;
  }
  case PaintedIcon::Save:
    // The body comes first, since both lighter fields lie on top of it.
    b.rect({0.14f, 0.14f}, {0.86f, 0.86f}, ink.accent, 0.0f, {}, 2.0f);
    b.rect({0.3f, 0.14f}, {0.7f, 0.38f}, kIconWhite);
    b.rect({0.26f, 0.58f}, {0.74f, 0.86f}, kIconLight);
    return;
  case PaintedIcon::Undo:
    undo(b, ink, false);
    return;
  case PaintedIcon::Redo:
    undo(b, ink, true);
    return;
  case PaintedIcon::Sketch:
    b.rect({0.12f, 0.45f}, {0.55f, 0.88f}, {}, s, ink.base);
    // Starts at the centre of the square: (0.12 + 0.55) / 2 = 0.335 and (0.45 + 0.88) / 2 = 0.665.
    b.line({0.335f, 0.665f}, {0.9f, 0.1f}, 2.0f * s, ink.highlight);
    return;
  case PaintedIcon::Extrude:
    plate(b, ink);
    b.arrow({0.5f, 0.74f}, {0.5f, 0.1f}, s, ink.accent);
    return;
  case PaintedIcon::Revolve: {
    b.line({0.5f, 0.08f}, {0.5f, 0.92f}, s, ink.highlight);
    b.rect({0.56f, 0.3f}, {0.86f, 0.7f}, kIconLight, 0.0f, {}, 1.0f);
    std::vector<Uv> bow;
    for (int k = 0; k <= 10; ++k) {
      // The angle goes from 0.15π to 0.85π. The bow bulges to u = 0.15 at half height, on the
      // other side of the axis from the block.
      const float a = kPiF * (0.15f + 0.07f * static_cast<float>(k));
      bow.push_back({0.5f - 0.35f * std::sin(a), 0.5f + 0.35f * std::cos(a)});
    }
    b.polyline(bow, s, ink.accent);
    return;
  }
  case PaintedIcon::Hole:
    plate(b, ink);
    b.ellipse({0.5f, 0.74f}, 0.13f, 0.05f, ink.accent);
    b.line({0.5f, 0.74f}, {0.5f, 0.14f}, s, ink.accent);
    return;
  case PaintedIcon::Box:
  case PaintedIcon::Solid:
    cube(b, ink);
    return;
  case PaintedIcon::Fillet: {
    const Uv corner[] = {{0.2f, 0.1f}, {0.2f, 0.85f}, {0.9f, 0.85f}};
    b.polyline(corner, s, ink.base);
    std::vector<Uv> arc;
    for (int k = 0; k <= 10; ++k) {
      // A quarter circle of radius 0.45 around (0.65, 0.2): it leaves the upright leg at (0.2,
      // 0.2) and ends at (0.65, 0.65).
      const float a = kPiF / 2.0f * static_cast<float>(k) / 10.0f;
      arc.push_back({0.2f + 0.45f * (1.0f - std::cos(a)), 0.65f - 0.45f * (1.0f - std::sin(a))});
    }
    b.polyline(arc, 2.0f * s, ink.accent);
    return;
  }
  case PaintedIcon::Chamfer: {
    const Uv body[] = {{0.42f, 0.15f}, {0.85f, 0.15f}, {0.85f, 0.85f}, {0.15f, 0.85f}, {0.15f, 0.42f}};
    b.polygon(body, kIconLight, s, ink.base);
    // Retraces the slanted edge of the body, so it has to follow the polygon or the outline would
    // cover it.
    b.line({0.15f, 0.42f}, {0.42f, 0.15f}, 2.0f * s, ink.accent);
    return;
  }
  case PaintedIcon::PressPull:
    b.rect({0.14f, 0.55f}, {0.86f, 0.9f}, kIconLight);
    b.arrow({0.5f, 0.55f}, {0.5f, 0.1f}, s, ink.accent);
    return;
  case PaintedIcon::Combine:
    b.rect({0.1f, 0.35f}, {0.65f, 0.9f}, kIconLight, 0.0f, {}, 1.0f);
    // The factor also lowers alpha, which lets the first block show through where the two overlap,
    // from 0.35 to 0.65 both ways.
    b.rect({0.35f, 0.1f}, {0.9f, 0.65f}, scale_colour(ink.accent, 0.7f), 0.0f, {}, 1.0f);
    return;
  case PaintedIcon::Split:
    split(b, ink.accent);
    return;
  case PaintedIcon::MeshCut:
    split(b, ink.highlight);
    return;
  case PaintedIcon::Move:
    four_arrows(b, ink.accent);
    return;
  case PaintedIcon::Component:
    b.rect({0.15f, 0.15f}, {0.85f, 0.85f}, {}, s, ink.base, 2.0f);
    b.rect({0.36f, 0.36f}, {0.64f, 0.64f}, ink.accent);
    return;
  case PaintedIcon::Joint:
    b.ring({0.5f, 0.5f}, 0.3f, s, ink.base);
    b.dot({0.5f, 0.5f}, 0.12f, ink.highlight);
    return;
  case PaintedIcon::Plane: {
    const Uv p[] = {{0.08f, 0.76f}, {0.3f, 0.24f}, {0.92f, 0.24f}, {0.7f, 0.76f}};
    b.polygon(p, kIconPlaneFill, s, ink.highlight);
    return;
  }
  case PaintedIcon::Axis:
    b.line({0.15f, 0.85f}, {0.85f, 0.15f}, 1.5f * s, ink.highlight);
    // The dot takes its radius in points, so it keeps its proportion to the line width even where
    // the stroke unit is held at its minimum.
    b.dot_points({0.5f, 0.5f}, 2.0f * s, ink.highlight);
    return;
  case PaintedIcon::Point:
    b.dot({0.5f, 0.5f}, 0.14f, ink.highlight);
    return;
  case PaintedIcon::Measure: {
    const Uv ruler[] = {{0.08f, 0.7f}, {0.7f, 0.08f}, {0.92f, 0.3f}, {0.3f, 0.92f}};
    b.polygon(ruler, kIconRuler, s, ink.base);
    // Ticks from the upper edge into the ruler, across it.
    for (float t : {0.2f, 0.4f, 0.6f, 0.8f}) {
      // Walks along the edge from (0.08, 0.7) to (0.7, 0.08); t = 0.2 gives (0.204, 0.576). The
      // tick's equal steps in u and v make it perpendicular to that edge.
      const Uv a{0.08f + 0.62f * t, 0.7f - 0.62f * t};
      b.line(a, {a.u + 0.08f, a.v + 0.08f}, s, ink.base);
    }
    return;
  }
  case PaintedIcon::Section: {
    // The same corners as the cube's top and left faces, with the right face left out and the left
    // one in the section colour. A change to the cube's shape has to be repeated here.
    const Uv top[] = {{0.2f, 0.35f}, {0.5f, 0.2f}, {0.8f, 0.35f}, {0.5f, 0.5f}};
    const Uv left[] = {{0.2f, 0.35f}, {0.5f, 0.5f}, {0.5f, 0.85f}, {0.2f, 0.7f}};
    b.polygon(top, kIconLight, s, ink.base);
    b.polygon(left, kIconSectionFace, s, ink.base);
    b.line({0.08f, 0.56f}, {0.92f, 0.56f}, 1.5f * s, ink.accent);
    return;
  }
  case PaintedIcon::InsertMesh: {
    const Uv tri[] = {{0.08f, 0.9f}, {0.42f, 0.36f}, {0.72f, 0.9f}};
    b.polygon(tri, kIconLight, s, ink.base);
    b.arrow({0.92f, 0.08f}, {0.48f, 0.6f}, s, ink.accent);
    return;
  }
  case PaintedIcon::Select: {
    const Uv pointer[] = {{0.3f, 0.1f},   {0.3f, 0.8f},  {0.46f, 0.65f}, {0.58f, 0.9f},
                          {0.69f, 0.85f}, {0.57f, 0.6f}, {0.78f, 0.6f}};
    b.polygon(pointer, kIconWhite, s, ink.base);
    return;
  }
  case PaintedIcon::Orbit:
    b.ellipse({0.5f, 0.5f}, 0.38f, 0.2f, {}, s, ink.accent);
    b.dot({0.5f, 0.5f}, 0.08f, ink.base);
    return;
  case PaintedIcon::Pan:
    four_arrows(b, ink.base);
    return;
  case PaintedIcon::Zoom:
    b.ring({0.42f, 0.42f}, 0.25f, s, ink.base);
    b.line({0.6f, 0.6f}, {0.88f, 0.88f}, 2.0f * s, ink.base);
    return;
  case PaintedIcon::Fit: {
    for (Uv c : {Uv{0.1f, 0.1f}, Uv{0.9f, 0.1f}, Uv{0.9f, 0.9f}, Uv{0.1f, 0.9f}}) {
      // The signs turn both arms inwards: the corner (0.9, 0.1) gets -0.22 and 0.22, hence the
      // bracket (0.68, 0.1), (0.9, 0.1), (0.9, 0.32).
      const float du = c.u < 0.5f ? 0.22f : -0.22f, dv = c.v < 0.5f ? 0.22f : -0.22f;
      const Uv bracket[] = {{c.u + du, c.v}, c, {c.u, c.v + dv}};
      b.polyline(bracket, s, ink.base);
    }
    b.rect({0.33f, 0.33f}, {0.67f, 0.67f}, kIconLight, 0.0f, {}, 1.0f);
    return;
  }
  case PaintedIcon::Grid:
    // Four positions a third of 0.8 apart, about 0.1, 0.367, 0.633 and 0.9, give three cells each
    // way.
    for (float k : {0.1f, 0.1f + 0.8f / 3.0f, 0.1f + 1.6f / 3.0f, 0.9f}) {
      b.line({k, 0.1f}, {k, 0.9f}, s, ink.base);
      b.line({0.1f, k}, {0.9f, k}, s, ink.base);
    }
    return;
  case PaintedIcon::Home: {
    const Uv roof[] = {{0.1f, 0.5f}, {0.5f, 0.12f}, {0.9f, 0.5f}};
    b.polygon(roof, ink.base);
    b.rect({0.22f, 0.5f}, {0.78f, 0.88f}, ink.base);
    return;
  }
  case PaintedIcon::First:
    step_button(b, ink, false, true);
    return;
  case PaintedIcon::Previous:
    step_button(b, ink, false, false);
    return;
  case PaintedIcon::Next:
    step_button(b, ink, true, false);
    return;
  case PaintedIcon::Last:
    step_button(b, ink, true, true);
    return;
  case PaintedIcon::Settings:
    // Eight teeth, 45° apart, reach from radius 0.22 to 0.38. The ring at 0.22 is drawn after them
    // and covers their inner ends.
    for (int k = 0; k < 8; ++k) {
      const float a = kPiF / 4.0f * static_cast<float>(k);
      const float c = std::cos(a), sn = std::sin(a);
      b.line({0.5f + 0.22f * c, 0.5f + 0.22f * sn}, {0.5f + 0.38f * c, 0.5f + 0.38f * sn}, 2.2f * s,
             ink.base);
    }
    b.ring({0.5f, 0.5f}, 0.22f, 1.6f * s, ink.base);
    return;
  case PaintedIcon::Mesh: {
    const Uv tri[] = {{0.1f, 0.88f}, {0.5f, 0.12f}, {0.9f, 0.88f}};
    b.polygon(tri, kIconLight, s, ink.base);
    b.line({0.5f, 0.12f}, {0.5f, 0.88f}, s, ink.base);
    b.line({0.5f, 0.12f}, {0.72f, 0.88f}, s, ink.base);
    return;
  }
  case PaintedIcon::Folder: {
    const Uv folder[] = {{0.08f, 0.2f}, {0.38f, 0.2f},  {0.46f, 0.3f},
                         {0.92f, 0.3f}, {0.92f, 0.82f}, {0.08f, 0.82f}};
    b.polygon(folder, kIconFolderFill, s, kIconFolderOutline);
    b.line({0.08f, 0.38f}, {0.92f, 0.38f}, s, kIconFolderOutline);
    return;
  }
  case PaintedIcon::Visible:
    eye(b, ink.base);
    return;
  case PaintedIcon::Hidden:
    eye(b, kIconHiddenGrey);
    // Comes after the eye so that the stroke crosses over it.
    b.line({0.15f, 0.85f}, {0.85f, 0.15f}, s, kIconHiddenGrey);
    return;
  case PaintedIcon::Plain:
    b.rect({0.15f, 0.15f}, {0.85f, 0.85f}, kIconLight, 0.0f, {}, 2.0f);
    return;
  default:
    return;
  }
}

// Visitor with one overload for each kind of shape, drawing into the list it refers to. The shapes
// already hold screen points, so only types and colours are converted, and parts that would be
// invisible are mostly left out before they reach the list.
struct Emit {
  ImDrawList& dl;
  void operator()(const IconLine& l) const {
    if (l.width > 0.0f && l.colour.a)
      dl.AddLine(ui::im_vec(l.a), ui::im_vec(l.b), to_imu32(l.colour), l.width);
  }
  void operator()(const IconPolyline& p) const {
    // Written as a negated comparison, the width test also turns away a NaN.
    if (p.points.size() < 2 || !(p.width > 0.0f) || !p.colour.a)
      return;
    std::vector<ImVec2> pts;
    pts.reserve(p.points.size());
    for (Point q : p.points)
      pts.push_back(ui::im_vec(q));
    dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imu32(p.colour), ImDrawFlags_None, p.width);
  }
  void operator()(const IconPolygon& p) const {
    // The GUI's antialiased fill puts its soft edge outside only for clockwise points (on the
    // screen); mirrored pictures would otherwise get a hard edge on one side.
    double area = 0.0;
    // The shoelace sum is twice the signed area, with the modulus closing the outline. With y
    // downwards a positive sum means clockwise on the screen: (0,0), (1,0), (1,1) gives 1.
    for (std::size_t i = 0, n = p.points.size(); i < n; ++i) {
      const Point a = p.points[i], b = p.points[(i + 1) % n];
      area += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
    }
    // The shape is const and may be emitted again, so the reversal works on a copy.
    std::vector<Point> points = p.points;
    if (area < 0.0)
      std::ranges::reverse(points);
    ui::draw_polygon(dl, points, to_imu32(p.fill), p.outline_width > 0.0f ? to_imu32(p.outline) : 0,
                     p.outline_width);
  }
  void operator()(const IconRect& r) const {
    // The fill goes first so that the outline stays visible on its edge.
    if (r.fill.a)
      dl.AddRectFilled(ui::im_vec(r.min), ui::im_vec(r.max), to_imu32(r.fill), r.radius);
    if (r.outline_width > 0.0f && r.outline.a)
      dl.AddRect(ui::im_vec(r.min), ui::im_vec(r.max), to_imu32(r.outline), r.radius, ImDrawFlags_None,
                 r.outline_width);
  }
  void operator()(const IconCircle& c) const {
    if (c.fill.a)
      dl.AddCircleFilled(ui::im_vec(c.centre), c.radius, to_imu32(c.fill));
    // A segment count of 0 lets Dear ImGui choose the number from the radius.
    if (c.outline_width > 0.0f && c.outline.a)
      dl.AddCircle(ui::im_vec(c.centre), c.radius, to_imu32(c.outline), 0, c.outline_width);
  }
  void operator()(const IconEllipse& e) const {
    ui::draw_ellipse(dl, e.centre, e.rx, e.ry, to_imu32(e.fill),
                     e.outline_width > 0.0f ? to_imu32(e.outline) : 0, e.outline_width, 32);
  }
  void operator()(const IconArrow& a) const {
    if (a.colour.a)
      ui::draw_arrow(dl, a.from, a.to, ui::Stroke{a.width, to_imu32(a.colour)});
  }
};

} // namespace

IconShapes command_icon_shapes(const IconFrame& frame, PaintedIcon icon, std::optional<Rgba> tint) {
  // Pictures below the first command number belong to the other painter and receive the caller's
  // tint unchanged, so this function serves the whole range of icons.
  if (static_cast<int>(icon) < kFirstCommandIcon)
    return tool_icon_shapes(frame, icon, tint);
  IconShapes out;
  // The builder keeps references to the frame and the list, so both must outlive it.
  IconBuilder b(frame, out);
  command_picture(b, icon, icon_palette(tint));
  return out;
}

void emit_icon_shapes(ImDrawList& painter, const IconShapes& shapes) {
  // List order is painting order: what comes later lies on top.
  for (const IconShape& shape : shapes)
    std::visit(Emit{painter}, shape);
}

void draw_command_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, PaintedIcon icon,
                       std::optional<Rgba> tint) {
  // Splits at the same number as command_icon_shapes, so drawing directly and emitting its shapes
  // give the same picture.
  if (static_cast<int>(icon) < kFirstCommandIcon) {
    draw_tool_icon(painter, min, max, icon, tint);
    return;
  }
  emit_icon_shapes(painter, command_icon_shapes(IconFrame{{min.x, min.y}, {max.x, max.y}}, icon, tint));
}

void draw_tool_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, PaintedIcon icon, std::optional<Rgba> tint) {
  emit_icon_shapes(painter, tool_icon_shapes(IconFrame{{min.x, min.y}, {max.x, max.y}}, icon, tint));
}

} // namespace kovra::app
