// The display items of construction elements. The arithmetic after reading the element's 64-bit
// numbers is done in 32-bit floats, the precision the view draws with.

#include "kovra-app/src/tools/edit/construct_display.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns the evaluated construction elements of a real document into items for the view: a plane
// becomes a centre with two in-plane vectors, an axis two end points, a point one position. The
// recipe is walked up to its marker, and suppressed or hidden steps are passed over. An element
// with no usable size of its own gets one derived from the extent of the bodies, which is measured
// at most once per call.
constexpr float kMinimumSize = 10.0f;
constexpr float kExtentFactor = 0.3f;
constexpr double kOwnSizeFloor = 1e-9;

Vec3f f3(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
Vec3f add(const Vec3f& a, const Vec3f& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3f sub(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3f scale(const Vec3f& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector, or one whose inverse length is not a finite positive number, becomes zero.
Vec3f unit(const Vec3f& v) {
  const float length = std::sqrt(dot(v, v));
  if (length == 0.0f)
    return {};
  const float inverse = 1.0f / length;
  // An overflowing dot product, as from a component of 1e20, gives an infinite length and an
  // inverse of 0; a NaN component gives a NaN inverse. Both end here instead of spreading into the
  // item.
  if (!std::isfinite(inverse) || !(inverse > 0.0f))
    return {};
  return scale(v, inverse);
}

} // namespace

// Takes 0.3 of the diagonal of the box around all body vertices, but at least 10. A 100 × 100 ×
// 100 box has a diagonal of 173.2 and gives about 52; a 10 × 10 × 10 box would give 5.2 and is
// raised to 10.
double construct_default_size(std::span<const BodyView> bodies) {
  constexpr float kMax = std::numeric_limits<float>::max();
  Vec3f lo{kMax, kMax, kMax};
  Vec3f hi{-kMax, -kMax, -kMax};
  for (const BodyView& body : bodies) {
    for (const Vec3f& p : body.positions) {
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], p[i]);
        hi[i] = std::max(hi[i], p[i]);
      }
    }
  }
  // Without vertices the start box is still inverted, and a 100-wide cube around the origin
  // replaces it. Testing z is enough because a vertex updates all three axes.
  if (lo[2] > hi[2]) {
    lo = {-50.0f, -50.0f, -50.0f};
    hi = {50.0f, 50.0f, 50.0f};
  }
  const Vec3f d = sub(hi, lo);
  return static_cast<double>(std::max(kExtentFactor * std::sqrt(dot(d, d)), kMinimumSize));
}

std::vector<ConstructDisplayItem> construct_display_items(const App& app) {
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  std::vector<ConstructDisplayItem> out;
  const std::size_t count = std::min<std::size_t>(d->recipe.steps.size(), d->recipe.marker);
  std::optional<double> default_size; // measured once, and only when an element needs it
  for (std::size_t i = 0; i < count; ++i) {
    const doc::Step& step = d->recipe.steps[i];
    if (step.suppressed || app.hidden_overlays.contains(step.id))
      continue;
    const doc::COutPtr result = doc::doc_step_result(*d, step.id);
    const eval::ConstructElem* element = result ? eval::step_output_construct(*result) : nullptr;
    if (!element)
      continue;
    double size = element->size;
    // Written as a negated comparison so that a NaN size also falls back to the default.
    if (!(size > kOwnSizeFloor)) {
      if (!default_size)
        default_size = construct_default_size(*app.caches.bodies);
      size = *default_size;
    }
    const float s = static_cast<float>(size);
    const auto& g = element->geom;
    const Vec3f c = f3(element->center[0], element->center[1], element->center[2]);
    ConstructDisplayItem item;
    item.step = step.id;
    switch (element->kind) {
    case eval::ConstructKind::plane: {
      const Vec3f o = f3(g[0], g[1], g[2]);
      const Vec3f n = unit(f3(g[3], g[4], g[5]));
      const Vec3f x = unit(f3(g[6], g[7], g[8]));
      item.shape = 0;
      // The centre is dropped onto the plane along the normal: with o = (0, 0, 0), n = (0, 0, 1)
      // and c = (5, 5, 2) the distance is 2 and the item sits at (5, 5, 0).
      item.a = sub(c, scale(n, dot(sub(c, o), n)));
      item.b = scale(x, s);
      item.c = scale(cross(n, x), s);
      break;
    }
    case eval::ConstructKind::axis: {
      const Vec3f dir = unit(f3(g[3], g[4], g[5]));
      item.shape = 1;
      // The segment reaches s to both sides of the centre, so a size of 50 draws an axis 100 long.
      item.a = sub(c, scale(dir, s));
      item.b = add(c, scale(dir, s));
      break;
    }
    case eval::ConstructKind::point:
      item.shape = 2;
      item.a = f3(g[0], g[1], g[2]);
      break;
    }
    out.push_back(item);
  }
  return out;
}

} // namespace kovra::app::tools::edit
