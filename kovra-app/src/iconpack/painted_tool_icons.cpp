// The sketch tool pictures 0 to 27 (drawing tools, constraint glyphs, display switches) as shape
// lists. Circles and arcs are polylines through tool_icon_points, so a glyph looks the same
// whatever the GUI's own circle tessellation does at small sizes.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-app/src/iconpack/icon_builder.hpp"
#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {

using detail::IconBuilder;
using detail::Uv;

// Builds the shape lists of the sketch tool glyphs from a picture number, a frame and an optional
// tint. tool_icon_shapes sets up an IconBuilder over the result list and a palette, and a
// short-lived ToolPainter then appends one picture through its switch. Positions are fractions of
// the frame with v growing downwards, while stroke widths are multiples of the builder's stroke
// unit. Curves are sampled here as n + 1 points with both ends included; an n below 1 is raised to
// 1, which keeps the division defined.
std::vector<Point> tool_icon_points(float cu, float cv, float r, float a0, float a1, int n) {
  std::vector<Point> out;
  n = std::max(n, 1);
  out.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float a = a0 + static_cast<float>(k) * (a1 - a0) / static_cast<float>(n);
    out.push_back({cu + r * std::cos(a), cv - r * std::sin(a)});
  }
  return out;
}

namespace {

using kovra::core::kPiF;
// The count is the same for every sweep: a full circle gets chords of 15 degrees, a quarter arc
// chords of 3.75 degrees.
constexpr int kArcSegments = 24;

// Keeps references to the builder and the palette, so both must outlive the painter. The stroke
// unit and handle radius are worked out once in the constructor and shared by all pictures.
class ToolPainter {
public:
  // The handle radius is 7 % of the builder's width but at least 1.5: a width of 16 gives 1.12 and
  // is raised to 1.5, a width of 32 gives 2.24.
  ToolPainter(IconBuilder& b, const IconPalette& ink)
      : b_(b), ink_(ink), s_(b.s()), dot_r_(std::max(0.07f * b.w(), 1.5f)) {}

  void handle(Uv p) { b_.dot_points(p, dot_r_, ink_.highlight); }
  // An arc of tool_icon_points as a polyline in unit coordinates.
  void arc(float cu, float cv, float r, float a0, float a1, float width, Rgba c, Uv before = {-1, -1},
           Uv after = {-1, -1}) {
    std::vector<Uv> pts;
    // A negative u means that no extra point was given, so a real lead-in or lead-out point needs
    // u of 0 or more.
    if (before.u >= 0)
      pts.push_back(before);
    // For a full turn the first and last samples coincide up to rounding, which closes the ring
    // without a closing flag.
    for (Point q : tool_icon_points(cu, cv, r, a0, a1, kArcSegments))
      pts.push_back({q[0], q[1]});
    if (after.u >= 0)
      pts.push_back(after);
    b_.polyline(pts, width, c);
  }
  void guide(Uv a, Uv z) { b_.dashed(a, z, 2.0f * s_, 1.6f * s_, s_, ink_.base); }
  void picture(PaintedIcon icon);

private:
  void circle3() { arc(0.5f, 0.5f, 0.36f, 0.0f, 2.0f * kPiF, 1.3f * s_, ink_.accent); }
  void rect0() { b_.rect({0.15f, 0.25f}, {0.85f, 0.75f}, {}, 1.3f * s_, ink_.accent); }
  // The base must be level: the stem starts at the height of base_l and the v of base_r is not
  // looked at. The stem stands at the mean u, for example (0.15 + 0.85) / 2 = 0.5.
  void inverted_t(Uv base_l, Uv base_r, float top) {
    const float g = 1.4f * s_;
    b_.line(base_l, base_r, g, ink_.base);
    const float mid = (base_l.u + base_r.u) / 2.0f;
    b_.line({mid, base_l.v}, {mid, top}, g, ink_.base);
  }

  IconBuilder& b_;
  const IconPalette& ink_; // accent, dark (as base), highlight
  float s_, dot_r_;
};

// Shapes are listed back to front, so handles are appended after the outlines and guides they sit
// on. Moving them earlier would let the strokes cover them.
void ToolPainter::picture(PaintedIcon icon) {
  const float g = 1.4f * s_; // glyph strokes
  const Rgba dark = ink_.base;
  switch (icon) {
  case PaintedIcon::RectTwoPoints:
    rect0();
    handle({0.15f, 0.75f});
    handle({0.85f, 0.25f});
    return;
  case PaintedIcon::RectThreePoints: {
    // The fourth corner completes the parallelogram, r[0] + r[2] - r[1]: u is 0.15 + 0.85 - 0.55 =
    // 0.45 and v is 0.55 + 0.48 - 0.18 = 0.85. It gets no handle, because three points already fix
    // the shape.
    const Uv r[] = {{0.15f, 0.55f}, {0.55f, 0.18f}, {0.85f, 0.48f}, {0.45f, 0.85f}};
    b_.polygon(r, {}, 1.3f * s_, ink_.accent);
    handle(r[0]);
    handle(r[1]);
    handle(r[2]);
    return;
  }
  case PaintedIcon::RectCenter:
    rect0();
    guide({0.15f, 0.75f}, {0.85f, 0.25f});
    handle({0.5f, 0.5f});
    handle({0.85f, 0.25f});
    return;
  case PaintedIcon::CircleCenter:
    circle3();
    b_.line({0.5f, 0.5f}, {0.75f, 0.24f}, s_, dark);
    handle({0.5f, 0.5f});
    return;
  case PaintedIcon::CircleTwoPoints:
    circle3();
    // The guide ends lie on the ring of circle3, at 0.5 - 0.36 = 0.14 and 0.5 + 0.36 = 0.86; a new
    // radius there means new numbers here.
    guide({0.14f, 0.5f}, {0.86f, 0.5f});
    handle({0.14f, 0.5f});
    handle({0.86f, 0.5f});
    return;
  case PaintedIcon::CircleThreePoints:
    circle3();
    for (float deg : {90.0f, 210.0f, 330.0f}) {
      const float a = deg * kPiF / 180.0f;
      // Same centre, radius and sign convention as circle3, so the handles land on the ring. The
      // sine is subtracted because v grows downwards: 90 degrees gives (0.5, 0.14), the top.
      handle({0.5f + 0.36f * std::cos(a), 0.5f - 0.36f * std::sin(a)});
    }
    return;
  case PaintedIcon::ArcThreePoints: {
    arc(0.5f, 0.7f, 0.38f, 0.0f, kPiF, 1.3f * s_, ink_.accent);
    handle({0.88f, 0.7f});
    handle({0.12f, 0.7f});
    const float a = kPiF / 4.0f;
    // The third handle sits on the arc at 45 degrees, about (0.77, 0.43); the other two are its
    // ends at 0.5 ± 0.38.
    handle({0.5f + 0.38f * std::cos(a), 0.7f - 0.38f * std::sin(a)});
    return;
  }
  case PaintedIcon::ArcCenter:
    // The quarter arc runs from (0.85, 0.7) to (0.35, 0.2), exactly where the two radius lines
    // below end.
    arc(0.35f, 0.7f, 0.5f, 0.0f, kPiF / 2.0f, 1.3f * s_, ink_.accent);
    b_.line({0.35f, 0.7f}, {0.85f, 0.7f}, s_, dark);
    b_.line({0.35f, 0.7f}, {0.35f, 0.2f}, s_, dark);
    handle({0.35f, 0.7f});
    return;
  case PaintedIcon::ArcTangent:
    b_.line({0.1f, 0.8f}, {0.5f, 0.8f}, s_, dark);
    // Starting at -90 degrees puts the first point at v = 0.55 + 0.25 = 0.8, the end of the line,
    // where the arc's direction is level too, so the two join without a kink.
    arc(0.5f, 0.55f, 0.25f, -kPiF / 2.0f, kPiF / 2.0f, 1.3f * s_, ink_.accent);
    handle({0.5f, 0.8f});
    return;
  case PaintedIcon::Coincident:
    arc(0.5f, 0.5f, 0.26f, 0.0f, 2.0f * kPiF, g, dark);
    b_.dot({0.5f, 0.5f}, 0.11f, dark);
    return;
  case PaintedIcon::OnCurve: {
    // A circle through (−0.05, 0.62), (0.5, 0.35) and (1.05, 0.62): centre (0.5, 0.95), r 0.6.
    const float a = std::acos(0.55f / 0.6f);
    arc(0.5f, 0.95f, 0.6f, a, kPiF - a, g, dark);
    b_.dot({0.5f, 0.35f}, 0.13f, dark);
    return;
  }
  case PaintedIcon::Collinear: {
    b_.line({0.1f, 0.9f}, {0.38f, 0.62f}, g, dark);
    b_.line({0.62f, 0.38f}, {0.9f, 0.1f}, g, dark);
    // One guide dash centred in the gap, along the diagonal.
    const float half_u = s_ / b_.w() / std::numbers::sqrt2_v<float>;
    const float half_v = s_ / (b_.at({0, 1})[1] - b_.at({0, 0})[1]) / std::numbers::sqrt2_v<float>;
    b_.line({0.5f - half_u, 0.5f + half_v}, {0.5f + half_u, 0.5f - half_v}, s_, dark);
    return;
  }
  case PaintedIcon::Concentric:
    arc(0.5f, 0.5f, 0.36f, 0.0f, 2.0f * kPiF, g, dark);
    arc(0.5f, 0.5f, 0.18f, 0.0f, 2.0f * kPiF, g, dark);
    return;
  case PaintedIcon::Midpoint: {
    b_.line({0.1f, 0.8f}, {0.9f, 0.8f}, s_, dark);
    const Uv tri[] = {{0.34f, 0.72f}, {0.66f, 0.72f}, {0.5f, 0.18f}};
    b_.polygon(tri, dark);
    return;
  }
  case PaintedIcon::Fix:
    b_.rect({0.22f, 0.48f}, {0.78f, 0.88f}, dark, 0.0f, {}, 1.0f);
    // The angle falls from π to 0, so the arc passes over the top from left to right. The extra
    // points add straight legs from its ends at v 0.33 down to 0.48, the top edge of the body.
    arc(0.5f, 0.33f, 0.18f, kPiF, 0.0f, g, dark, {0.32f, 0.48f}, {0.68f, 0.48f});
    return;
  case PaintedIcon::Parallel:
    b_.line({0.2f, 0.85f}, {0.5f, 0.15f}, g, dark);
    b_.line({0.5f, 0.85f}, {0.8f, 0.15f}, g, dark);
    return;
  case PaintedIcon::Perpendicular:
    inverted_t({0.15f, 0.8f}, {0.85f, 0.8f}, 0.15f);
    return;
  case PaintedIcon::Horizontal:
    b_.line({0.15f, 0.5f}, {0.85f, 0.5f}, g, dark);
    b_.line({0.15f, 0.36f}, {0.15f, 0.64f}, s_, dark);
    b_.line({0.85f, 0.36f}, {0.85f, 0.64f}, s_, dark);
    return;
  case PaintedIcon::Vertical:
    b_.line({0.5f, 0.15f}, {0.5f, 0.85f}, g, dark);
    b_.line({0.36f, 0.15f}, {0.64f, 0.15f}, s_, dark);
    b_.line({0.36f, 0.85f}, {0.64f, 0.85f}, s_, dark);
    return;
  case PaintedIcon::Tangent:
    arc(0.5f, 0.6f, 0.26f, 0.0f, 2.0f * kPiF, g, dark);
    // The line touches the circle at its top, 0.6 - 0.26 = 0.34.
    b_.line({0.1f, 0.34f}, {0.9f, 0.34f}, g, dark);
    return;
  case PaintedIcon::Equal:
    b_.line({0.2f, 0.38f}, {0.8f, 0.38f}, g, dark);
    b_.line({0.2f, 0.62f}, {0.8f, 0.62f}, g, dark);
    return;
  case PaintedIcon::Symmetric: {
    guide({0.5f, 0.1f}, {0.5f, 0.9f});
    const Uv left[] = {{0.36f, 0.28f}, {0.14f, 0.5f}, {0.36f, 0.72f}};
    const Uv right[] = {{0.64f, 0.28f}, {0.86f, 0.5f}, {0.64f, 0.72f}};
    b_.polyline(left, g, dark);
    b_.polyline(right, g, dark);
    return;
  }
  case PaintedIcon::Construction:
    b_.dashed({0.12f, 0.88f}, {0.88f, 0.12f}, 2.6f * s_, 1.8f * s_, 1.5f * s_, ink_.highlight);
    return;
  case PaintedIcon::Dimensions: {
    b_.line({0.1f, 0.25f}, {0.1f, 0.75f}, s_, dark);
    b_.line({0.9f, 0.25f}, {0.9f, 0.75f}, s_, dark);
    b_.line({0.1f, 0.5f}, {0.9f, 0.5f}, s_, dark);
    const Uv head_l[] = {{0.1f, 0.5f}, {0.3f, 0.4f}, {0.3f, 0.6f}};
    // Listed in the same turning sense as head_l, with the tip first and touching its end line.
    const Uv head_r[] = {{0.9f, 0.5f}, {0.7f, 0.6f}, {0.7f, 0.4f}};
    b_.polygon(head_l, dark);
    b_.polygon(head_r, dark);
    return;
  }
  case PaintedIcon::Constraints:
    b_.rect({0.08f, 0.08f}, {0.92f, 0.92f}, {}, s_, dark, 1.0f);
    inverted_t({0.25f, 0.74f}, {0.75f, 0.74f}, 0.26f);
    return;
  case PaintedIcon::Points:
    b_.line({0.15f, 0.85f}, {0.85f, 0.15f}, s_, ink_.accent);
    for (Uv p : {Uv{0.15f, 0.85f}, Uv{0.5f, 0.5f}, Uv{0.85f, 0.15f}})
      b_.dot(p, 0.1f, ink_.accent);
    return;
  case PaintedIcon::SketchGrid:
    // Four positions split the span from 0.1 to 0.9 into thirds: 0.1, 0.367, 0.633 and 0.9.
    for (float k : {0.1f, 0.1f + 0.8f / 3.0f, 0.1f + 1.6f / 3.0f, 0.9f}) {
      b_.line({k, 0.1f}, {k, 0.9f}, s_, dark);
      b_.line({0.1f, k}, {0.9f, k}, s_, dark);
    }
    return;
  case PaintedIcon::Snap:
    for (float k : {0.2f, 0.5f, 0.8f}) {
      // The grid goes in first so that the marker lies over it, and its fixed grey ignores the
      // tint.
      b_.line({k, 0.08f}, {k, 0.92f}, 0.8f * s_, kIconSnapGrey);
      b_.line({0.08f, k}, {0.92f, k}, 0.8f * s_, kIconSnapGrey);
    }
    arc(0.5f, 0.5f, 0.16f, 0.0f, 2.0f * kPiF, g, ink_.highlight);
    b_.dot({0.5f, 0.5f}, 0.06f, ink_.highlight);
    return;
  default:
    return;
  }
}

} // namespace

IconShapes tool_icon_shapes(const IconFrame& frame, PaintedIcon icon, std::optional<Rgba> tint) {
  IconShapes out;
  // Command pictures return an empty list before any palette or builder is set up.
  if (static_cast<int>(icon) >= kFirstCommandIcon)
    return out;
  IconBuilder b(frame, out);
  const IconPalette ink = tool_icon_palette(tint);
  ToolPainter(b, ink).picture(icon);
  return out;
}

} // namespace kovra::app
