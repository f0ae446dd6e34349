// Strokes of the view's painted icons, in a 0…1 square mapped onto the button.

#include "kovra-app/src/view/nav_icons.hpp"

#include <algorithm>
#include <cmath>

namespace kovra::app {

namespace {

struct Quad {
  float a, b, c, d;
};
// Arrow heads of the pan icon (from, to) and the corners of the fit icon (corner, direction).
constexpr Quad kPanHeads[] = {{0.5f, 0.12f, 0.38f, 0.26f}, {0.5f, 0.12f, 0.62f, 0.26f},
                              {0.5f, 0.88f, 0.38f, 0.74f}, {0.5f, 0.88f, 0.62f, 0.74f},
                              {0.12f, 0.5f, 0.26f, 0.38f}, {0.12f, 0.5f, 0.26f, 0.62f},
                              {0.88f, 0.5f, 0.74f, 0.38f}, {0.88f, 0.5f, 0.74f, 0.62f}};
constexpr Quad kFitCorners[] = {{0.12f, 0.12f, 1.0f, 1.0f},
                                {0.88f, 0.12f, -1.0f, 1.0f},
                                {0.12f, 0.88f, 1.0f, -1.0f},
                                {0.88f, 0.88f, -1.0f, -1.0f}};

} // namespace

void paint_view_icon(ImDrawList& dl, ImVec2 min, ImVec2 max, std::uint8_t number, ImU32 colour) {
  const float w = max.x - min.x, h = max.y - min.y;
  const float t = std::max(1.0f, w / 14.0f);
  auto at = [&](float x, float y) { return ImVec2(min.x + x * w, min.y + y * h); };
  auto line = [&](float x0, float y0, float x1, float y1) { dl.AddLine(at(x0, y0), at(x1, y1), colour, t); };
  const ImVec2 c = at(0.5f, 0.5f);
  switch (number) {
  case 53: // orbit: an ellipse around a dot
    dl.AddCircle(c, w * 0.36f, colour, 20, t);
    dl.AddCircleFilled(c, w * 0.08f, colour);
    line(0.78f, 0.22f, 0.86f, 0.36f);
    break;
  case 46: // look at: an eye
    dl.AddCircle(c, w * 0.14f, colour, 12, t);
    line(0.1f, 0.5f, 0.5f, 0.25f);
    line(0.5f, 0.25f, 0.9f, 0.5f);
    line(0.1f, 0.5f, 0.5f, 0.75f);
    line(0.5f, 0.75f, 0.9f, 0.5f);
    break;
  case 54: // pan: a cross of arrows
    line(0.5f, 0.12f, 0.5f, 0.88f);
    line(0.12f, 0.5f, 0.88f, 0.5f);
    for (const Quad& q : kPanHeads)
      line(q.a, q.b, q.c, q.d);
    break;
  case 55: // zoom: a magnifier
    dl.AddCircle(at(0.42f, 0.42f), w * 0.26f, colour, 20, t);
    line(0.6f, 0.6f, 0.88f, 0.88f);
    break;
  case 56: // fit: four corners
    for (const Quad& q : kFitCorners) {
      line(q.a, q.b, q.a + 0.25f * q.c, q.b);
      line(q.a, q.b, q.a, q.b + 0.25f * q.d);
    }
    break;
  case 57: // grid
    for (float k : {0.2f, 0.5f, 0.8f}) {
      line(k, 0.15f, k, 0.85f);
      line(0.15f, k, 0.85f, k);
    }
    break;
  case 58: // home: a house
    line(0.12f, 0.5f, 0.5f, 0.14f);
    line(0.5f, 0.14f, 0.88f, 0.5f);
    line(0.24f, 0.42f, 0.24f, 0.86f);
    line(0.76f, 0.42f, 0.76f, 0.86f);
    line(0.24f, 0.86f, 0.76f, 0.86f);
    break;
  case 64: // display settings: a shaded cube outline
    line(0.5f, 0.12f, 0.86f, 0.3f);
    line(0.86f, 0.3f, 0.86f, 0.7f);
    line(0.86f, 0.7f, 0.5f, 0.88f);
    line(0.5f, 0.88f, 0.14f, 0.7f);
    line(0.14f, 0.7f, 0.14f, 0.3f);
    line(0.14f, 0.3f, 0.5f, 0.12f);
    line(0.14f, 0.3f, 0.5f, 0.48f);
    line(0.86f, 0.3f, 0.5f, 0.48f);
    line(0.5f, 0.48f, 0.5f, 0.88f);
    break;
  default:
    dl.AddRect(at(0.2f, 0.2f), at(0.8f, 0.8f), colour, 0.0f, 0, t);
    break;
  }
}

} // namespace kovra::app
