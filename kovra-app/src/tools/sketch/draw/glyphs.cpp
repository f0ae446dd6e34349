// Constraint glyph placement and drawing. A spot is a screen position where glyphs have been
// stacked; a constraint with several anchors takes the one whose spot holds the fewest, so the
// glyphs of a busy corner spread to the quieter end of the line.

#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
using ui::premul;

constexpr double kGlyphDiagonal = 0.7071067811865476;

// The glyph id and the anchors of a constraint (at most three, as a constraint names no more
// entities), held in place: placement visits every constraint every time it runs.
struct GlyphKind {
  std::string_view id;
  std::array<Vec2, 3> anchors{};
  std::size_t count = 0;
  void add(Vec2 p) {
    if (count < anchors.size())
      anchors[count++] = p;
  }
};

// The glyph id and the anchors of a constraint; an empty id for the dimension kinds.
GlyphKind glyph_of(const SketchSession& s, const sk::SkConstraint& c) {
  GlyphKind g;
  const auto every = [&](std::string_view id) {
    g.id = id;
    for (const SkId e : sk::sk_constraint_entity_id_list(c))
      if (const auto at = entity_glyph_anchor(s, e))
        g.add(*at);
  };
  const auto one = [&](std::string_view id, SkId e) {
    g.id = id;
    if (const auto at = entity_glyph_anchor(s, e))
      g.add(*at);
  };
  const auto between = [&](std::string_view id, SkId a, SkId b) {
    g.id = id;
    if (sketch_is_point(s.data, a) && sketch_is_point(s.data, b)) {
      const auto pa = sk::sketch_point_pos(s.data, a), pb = sk::sketch_point_pos(s.data, b);
      if (pa && pb)
        g.add((*pa + *pb) * 0.5);
    }
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        namespace con = sk::con;
        if constexpr (std::is_same_v<K, con::Coincident>) {
          const bool points = sketch_is_point(s.data, k.a) && sketch_is_point(s.data, k.b);
          one(points ? "c_coincident" : "c_oncurve",
              k.a != sk::kOriginId && sketch_is_point(s.data, k.a) ? k.a : k.b);
        } else if constexpr (std::is_same_v<K, con::Collinear>) {
          every("c_collinear");
        } else if constexpr (std::is_same_v<K, con::Concentric>) {
          every("c_concentric");
        } else if constexpr (std::is_same_v<K, con::Midpoint>) {
          one("c_midpoint", k.point);
        } else if constexpr (std::is_same_v<K, con::Fix>) {
          every("c_fix");
        } else if constexpr (std::is_same_v<K, con::Parallel>) {
          every("c_parallel");
        } else if constexpr (std::is_same_v<K, con::Perpendicular>) {
          every("c_perpendicular");
        } else if constexpr (std::is_same_v<K, con::Horizontal>) {
          every("c_horizontal");
        } else if constexpr (std::is_same_v<K, con::Vertical>) {
          every("c_vertical");
        } else if constexpr (std::is_same_v<K, con::HorizontalPoints>) {
          between("c_horizontal", k.a, k.b);
        } else if constexpr (std::is_same_v<K, con::VerticalPoints>) {
          between("c_vertical", k.a, k.b);
        } else if constexpr (std::is_same_v<K, con::Tangent>) {
          every("c_tangent");
        } else if constexpr (std::is_same_v<K, con::Equal>) {
          every("c_equal");
        } else if constexpr (std::is_same_v<K, con::Symmetric>) {
          one("c_symmetric", k.axis);
        }
      },
      c);
  return g;
}

float screen_pos_distance(ScreenPos a, ScreenPos b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

} // namespace

std::int64_t glyph_spot_cell(double v) noexcept {
  return static_cast<std::int64_t>(std::clamp(std::floor(v / (2.0 * kGlyphSpotRadius)), -1e15, 1e15));
}
std::uint64_t glyph_spot_key(std::int64_t x, std::int64_t y) noexcept {
  return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
}

std::optional<Vec2> entity_glyph_anchor(const SketchSession& session, SkId id) {
  if (sketch_is_point(session.data, id))
    return sk::sketch_point_pos(session.data, id);
  const sk::SkEntity* e = sk::sketch_entity(session.data, id);
  if (!e)
    return std::nullopt;
  const auto pos = [&](SkId p) -> std::optional<Vec2> {
    return sketch_is_point(session.data, p) ? sk::sketch_point_pos(session.data, p) : std::nullopt;
  };
  if (const auto* l = std::get_if<sk::geom::Line>(&e->geom)) {
    const auto a = pos(l->a), b = pos(l->b);
    if (a && b)
      return (*a + *b) * 0.5;
  } else if (const auto* c = std::get_if<sk::geom::Circle>(&e->geom)) {
    if (const auto centre = pos(c->c))
      return *centre + Vec2{kGlyphDiagonal, kGlyphDiagonal} * c->r;
  } else if (const auto* arc = std::get_if<sk::geom::Arc>(&e->geom)) {
    const auto c = pos(arc->c), a = pos(arc->a), b = pos(arc->b);
    if (c && a && b) {
      const double start = std::atan2(a->y - c->y, a->x - c->x);
      double sweep = std::fmod(std::atan2(b->y - c->y, b->x - c->x) - start, core::kTwoPi);
      if (sweep < 0.0)
        sweep += core::kTwoPi;
      const double mid = start + sweep / 2.0;
      return *c + Vec2{std::cos(mid), std::sin(mid)} * sk::length(*a - *c);
    }
  } else if (const auto* spline = std::get_if<sk::geom::Spline>(&e->geom)) {
    if (!spline->pts.empty())
      return pos(spline->pts[spline->pts.size() / 2]);
  }
  return std::nullopt;
}

std::uint8_t glyph_icon_kind(std::string_view glyph_id) noexcept {
  static constexpr std::array<std::string_view, 13> kIds{
      "c_coincident", "c_oncurve",  "c_collinear",     "c_concentric", "c_midpoint",
      "c_fix",        "c_parallel", "c_perpendicular", "c_horizontal", "c_vertical",
      "c_tangent",    "c_equal",    "c_symmetric"};
  for (std::size_t i = 0; i < kIds.size(); ++i)
    if (kIds[i] == glyph_id)
      return static_cast<std::uint8_t>(9 + i);
  return 255;
}

ui::IconRef glyph_icon(std::string_view glyph_id) noexcept {
  const std::uint8_t kind = glyph_icon_kind(glyph_id);
  if (kind != 255)
    return ui::IconRef{{}, static_cast<PaintedIcon>(kind)};
  return ui::IconRef{glyph_id, static_cast<PaintedIcon>(33)};
}

namespace {

// The spots where glyphs have been stacked, found by a grid of cells two spot radii wide: a spot
// within the radius of a point lies in one of the at most four cells that the point's square of
// that radius touches, so each search looks at a few spots, not at every one before it. Of several
// spots within the radius the earliest is taken, as a search through them in order would. Spots lie
// at least a radius apart, so a cell holds a few; the cells are an open-addressed table of chain
// heads over one list of links, sized once for every glyph, so placing allocates nothing per glyph.
class Spots {
public:
  struct Spot {
    ScreenPos at;
    unsigned count = 0;
  };

  explicit Spots(std::size_t most) {
    std::size_t slots = 16;
    while (slots < 2 * most)
      slots *= 2;
    slots_.assign(slots, Slot{});
    spots_.reserve(most);
    next_.reserve(most);
  }

  Spot* near(ScreenPos p) {
    // A position that is not a number is near nothing.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      return nullptr;
    std::size_t best = spots_.size();
    // A little wider than the radius, for the rounding of the distance.
    constexpr double kReach = kGlyphSpotRadius * 1.001;
    const double px = p[0], py = p[1];
    const std::int64_t x1 = glyph_spot_cell(px + kReach), y1 = glyph_spot_cell(py + kReach);
    for (std::int64_t x = glyph_spot_cell(px - kReach); x <= x1; ++x)
      for (std::int64_t y = glyph_spot_cell(py - kReach); y <= y1; ++y) {
        const Slot& slot = slots_[find(glyph_spot_key(x, y))];
        if (!slot.used)
          continue;
        for (std::uint32_t i = slot.head; i != kEnd; i = next_[i])
          if (i < best && screen_pos_distance(spots_[i].at, p) < kGlyphSpotRadius)
            best = i;
      }
    return best < spots_.size() ? &spots_[best] : nullptr;
  }

  void add(ScreenPos p) {
    const auto index = static_cast<std::uint32_t>(spots_.size());
    spots_.push_back(Spot{p, 1});
    next_.push_back(kEnd);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      return;
    if (2 * (used_ + 1) > slots_.size())
      grow();
    Slot& slot = slots_[find(glyph_spot_key(glyph_spot_cell(p[0]), glyph_spot_cell(p[1])))];
    if (!slot.used) {
      slot = Slot{glyph_spot_key(glyph_spot_cell(p[0]), glyph_spot_cell(p[1])), kEnd, true};
      ++used_;
    }
    next_[index] = slot.head;
    slot.head = index;
  }

private:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t head = kEnd;
    bool used = false;
  };

  // The slot of the key, or the empty one where it would go.
  std::size_t find(std::uint64_t k) const {
    const std::size_t mask = slots_.size() - 1;
    std::uint64_t h = k ^ (k >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask)
      if (!slots_[i].used || slots_[i].key == k)
        return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& s : old)
      if (s.used)
        slots_[find(s.key)] = s;
  }

  std::vector<Spot> spots_;
  std::vector<std::uint32_t> next_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

} // namespace

std::optional<GlyphAnchors> constraint_glyph_anchors(const SketchSession& session,
                                                     const SketchProjection& proj, std::size_t constraint) {
  const GlyphKind g = glyph_of(session, session.data.constraints[constraint].constraint);
  if (g.id.empty())
    return std::nullopt;
  GlyphAnchors out{constraint, glyph_icon(g.id)};
  for (const Vec2& a : std::span(g.anchors.data(), g.count))
    if (const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, a))
      out.at[out.count++] = *at;
  return out;
}

void place_glyph_sequence(std::span<const GlyphAnchors> glyphs, std::span<const std::uint32_t> order,
                          std::vector<GlyphPlacement>& out) {
  Spots spots(order.size());
  for (const std::uint32_t index : order) {
    const GlyphAnchors& g = glyphs[index];
    std::optional<ScreenPos> chosen;
    Spots::Spot* chosen_spot = nullptr;
    unsigned least = 0;
    for (const ScreenPos& at : std::span(g.at.data(), g.count)) {
      Spots::Spot* s = spots.near(at);
      const unsigned crowding = s ? s->count : 0;
      if (!chosen || crowding < least) {
        chosen = at;
        chosen_spot = s;
        least = crowding;
      }
    }
    if (!chosen)
      continue;
    // The spot its crowding was read from is the one it stacks on.
    unsigned k = 0;
    if (chosen_spot)
      k = chosen_spot->count++;
    else
      spots.add(*chosen);
    out.push_back(GlyphPlacement{
        g.constraint, {(*chosen)[0] + 14.0f + 18.0f * static_cast<float>(k), (*chosen)[1] - 14.0f}, g.icon});
  }
}

std::vector<GlyphPlacement> place_constraint_glyphs(const SketchSession& session,
                                                    const SketchProjection& proj) {
  std::vector<GlyphAnchors> glyphs;
  for (std::size_t i = 0; i < session.data.constraints.size(); ++i)
    if (auto g = constraint_glyph_anchors(session, proj, i))
      glyphs.push_back(*g);
  std::vector<std::uint32_t> order(glyphs.size());
  for (std::size_t k = 0; k < order.size(); ++k)
    order[k] = static_cast<std::uint32_t>(k);
  std::vector<GlyphPlacement> out;
  out.reserve(glyphs.size());
  place_glyph_sequence(glyphs, order, out);
  return out;
}

void draw_glyph_square(ImDrawList& painter, ImVec2 min, ui::IconRef icon, ImU32 fill, ImU32 border,
                       float width) {
  const ImVec2 max{min.x + 16.0f, min.y + 16.0f};
  painter.AddRectFilled(min, max, fill, 2.0f);
  painter.AddRect(min, max, border, 2.0f, 0, width);
  ui::icon_for_command(painter, ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), icon);
}

void draw_constraint_glyphs(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                            SketchViewCache* checked) {
  // Every glyph is placed, as stacks depend on those before them; only those in view are drawn.
  const ImVec2 lo = painter.GetClipRectMin(), hi = painter.GetClipRectMax();
  SketchViewCache& cache = checked ? *checked : checked_view_cache(session);
  for (const GlyphPlacement& g : frame_constraint_glyphs(cache, session, proj)) {
    if (g.centre[0] + 10.0f < lo.x || g.centre[0] - 10.0f > hi.x || g.centre[1] + 10.0f < lo.y ||
        g.centre[1] - 10.0f > hi.y)
      continue;
    const SketchItemRef item{1, 0, g.constraint};
    const bool failed =
        std::ranges::find(session.failed_marks, g.constraint) != session.failed_marks.end() ||
        std::ranges::find(session.solve.conflicting, g.constraint) != session.solve.conflicting.end();
    const bool selected = std::ranges::find(session.selection, item) != session.selection.end();
    const bool hovered = session.hover && session.hover->kind == 1 && session.hover->index == g.constraint;
    ImU32 border = premul(160, 160, 160, 255);
    float width = 1.0f;
    if (failed) {
      border = premul(192, 42, 34, 255);
      width = 1.6f;
    } else if (hovered || selected) {
      border = premul(61, 155, 255, 255);
      width = 1.4f;
    }
    const ImU32 fill = selected ? premul(220, 232, 246, 255) : premul(232, 232, 232, 232);
    draw_glyph_square(painter, ImVec2(g.centre[0] - 8.0f, g.centre[1] - 8.0f), g.icon, fill, border, width);
  }
}

} // namespace kovra::app::tools::sketch
