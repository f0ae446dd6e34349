// The Select pick. It runs on every frame the Select tool hovers the view, so it takes the labels
// and glyphs as the view keeps them laid out (the drawing of the same frame uses the same ones)
// and keeps the point and curve searches to the single passes of the snap code. A box test on the screen for
// labels and glyphs, a radius in the sketch for geometry.

#include "kovra-app/src/tools/sketch/input/pick.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// A label box is this much wider than its text on each side and this tall above and below its
// centre; a glyph square answers within this many pixels of its centre.
constexpr float kLabelSlack = 2.0f;
constexpr float kLabelHalfHeight = 10.5f;
constexpr float kGlyphHalf = 8.0f;

std::optional<std::size_t> label_under(SketchViewCache& cache, const SketchSession& session,
                                       const SketchProjection& proj, ScreenPos cursor, double px) {
  const std::vector<DimensionEntry>& entries = frame_dimensions(cache, session, proj, px);
  for (const std::size_t i : cache.dimensions.listed) {
    const DimensionEntry& d = entries[i];
    if (!d.geometry || !d.screen.label_at)
      continue;
    const ScreenPos at = *d.screen.label_at;
    const float half_w = dimension_label_width(d.geometry->label, d.geometry->diameter) / 2.0f + kLabelSlack;
    if (std::abs(cursor[0] - at[0]) <= half_w && std::abs(cursor[1] - at[1]) <= kLabelHalfHeight)
      return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> glyph_under(SketchViewCache& cache, const SketchSession& session,
                                       const SketchProjection& proj, ScreenPos cursor) {
  for (const GlyphPlacement& g : frame_constraint_glyphs(cache, session, proj))
    if (std::abs(cursor[0] - g.centre[0]) <= kGlyphHalf && std::abs(cursor[1] - g.centre[1]) <= kGlyphHalf)
      return g.constraint;
  return std::nullopt;
}

std::optional<std::size_t> text_under(const SketchSession& session, Vec2 c, double r) {
  for (std::size_t i = 0; i < session.text_outlines.size(); ++i) {
    double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
    double max_x = -min_x, max_y = -min_x;
    bool any = false;
    for (const sk::TextLoop& loop : session.text_outlines[i])
      for (const Vec2& p : loop) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
        any = true;
      }
    if (any && c.x >= min_x - r && c.x <= max_x + r && c.y >= min_y - r && c.y <= max_y + r)
      return i;
  }
  return std::nullopt;
}

} // namespace

std::optional<SketchItemRef> sketch_pick_at_cursor(const SketchSession& session, const OrbitCamera& camera,
                                                   const ViewportRect& viewport, ScreenPos cursor, Vec2 c,
                                                   double r) {
  const SketchProjection proj = sketch_projection(camera, viewport, session.plane);
  if (session.display.show_dimensions || session.display.show_constraints) {
    SketchViewCache& cache = checked_view_cache(session);
    if (session.display.show_dimensions) {
      const double px = sketch_view_pixel_size(camera, viewport, session.plane);
      if (const auto i = label_under(cache, session, proj, cursor, px))
        return SketchItemRef{1, 0, *i};
    }
    if (session.display.show_constraints)
      if (const auto i = glyph_under(cache, session, proj, cursor))
        return SketchItemRef{1, 0, *i};
  }
  static constexpr SkId kNoOrigin[] = {sk::kOriginId};
  if (const auto point = sketch_first_point_within(session.data, c, r, kNoOrigin))
    return SketchItemRef{0, *point, 0};
  if (const auto curve = sketch_pick_curve(session, c, r))
    return SketchItemRef{0, *curve, 0};
  if (const auto i = text_under(session, c, r))
    return SketchItemRef{2, 0, *i};
  return std::nullopt;
}

std::optional<SketchItemRef> sketch_pick_at_cursor(const SketchSession& session, const App& app,
                                                   ScreenPos cursor, Vec2 c, double r) {
  return sketch_pick_at_cursor(session, app.view.camera, app.viewport, cursor, c, r);
}

} // namespace kovra::app::tools::sketch
