// The display items of construction elements. The arithmetic after reading the element's 64-bit
// numbers is done in 32-bit floats, the precision the view draws with.

#include "kovra-app/src/app/doc/construct_display.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns evaluated construction steps into shapes in model space: construct_display_items walks the
// steps up to the marker, reads the element each one produced and writes a rectangle, a segment or
// a dot. Elements without a usable size of their own share one from construct_default_size, which
// measures the bodies in app.caches.bodies. That list must therefore be current before the items
// are built, or the shared size follows an earlier model.
constexpr float kMinimumSize = 10.0f;
constexpr float kExtentFactor = 0.3f;
constexpr double kOwnSizeFloor = 1e-9;

Vec3f f3(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
// A zero vector, or one whose inverse length is not a finite positive number, becomes zero.
Vec3f finite_unit(const Vec3f& v) {
  const float length = std::sqrt(vdot(v, v));
  if (length == 0.0f)
    return {};
  const float inverse = 1.0f / length;
  // A NaN length gives a NaN inverse, and a squared sum that overflowed to infinity gives 0; both
  // are rejected here.
  if (!std::isfinite(inverse) || !(inverse > 0.0f))
    return {};
  return vscale(v, inverse);
}

} // namespace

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
  // The box starts inverted and each vertex updates all three axes, so testing z alone tells
  // whether there was a vertex.
  if (lo[2] > hi[2]) {
    lo = {-50.0f, -50.0f, -50.0f};
    hi = {50.0f, 50.0f, 50.0f};
  }
  const Vec3f d = vsub(hi, lo);
  // A 100 mm cube has a diagonal of about 173.2 and gives 51.96; a 10 mm cube would give 5.2 and
  // is raised to 10.
  return static_cast<double>(std::max(kExtentFactor * std::sqrt(vdot(d, d)), kMinimumSize));
}

std::vector<ConstructDisplayItem> construct_display_items(const App& app) {
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  std::vector<ConstructDisplayItem> out;
  // A marker beyond the last step is cut to the step count, which keeps the index in range.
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
    // Written as a negated comparison so that a NaN size also takes the default.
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
      const Vec3f n = finite_unit(f3(g[3], g[4], g[5]));
      const Vec3f x = finite_unit(f3(g[6], g[7], g[8]));
      item.shape = 0;
      // Drops the element's center onto the plane along the normal. With o = (0, 0, 5), n = (0, 0,
      // 1) and c = (3, 4, 0) the distance is -5 and the result (3, 4, 5).
      item.a = vsub(c, vscale(n, vdot(vsub(c, o), n)));
      item.b = vscale(x, s);
      item.c = vscale(vcross(n, x), s);
      break;
    }
    case eval::ConstructKind::axis: {
      const Vec3f dir = finite_unit(f3(g[3], g[4], g[5]));
      item.shape = 1;
      // The segment reaches s to both sides of the center, 2s in all; a zero direction shrinks it
      // to the center itself.
      item.a = vsub(c, vscale(dir, s));
      item.b = vadd(c, vscale(dir, s));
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
