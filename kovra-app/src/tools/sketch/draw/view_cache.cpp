// The sketch view's kept layouts. One pass a frame compares the entities and constraints with a
// kept copy, copies only what differs and notes when each part last did; a frame in which only
// points moved then lays out again only the dimensions that read them, projects only them and
// places again only the glyphs that can stack with one whose anchor moved.

#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <variant>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// The entities a dimension reads: each one it names, then the points of its geometry.
void dimension_inputs(const sk::SketchData& data, const sk::SkConstraint& c, DimensionInputs& in) {
  in = DimensionInputs{};
  // The list holds at most 12 ids. A dimension that reads more keeps the first 12 and is marked as
  // not keepable, so it is laid out at every pass rather than trusted to an incomplete list.
  const auto add = [&](SkId id) {
    if (in.count >= in.ids.size()) {
      in.keepable = false;
      return;
    }
    in.ids[in.count++] = id;
  };
  for (const SkId id : sk::sk_constraint_entity_id_list(c)) {
    add(id);
    const sk::SkEntity* e = sk::sketch_entity(data, id);
    if (!e)
      continue;
    // A spline's points are not listed. Since a move of one of them would go unnoticed, the
    // dimension gives up being kept instead.
    if (std::holds_alternative<sk::geom::Spline>(e->geom))
      in.keepable = false;
    else
      sk::sk_geom_each_point_id(e->geom, add);
  }
}

// The entities a constraint's glyph or layout reads: each one it names, then the points of its
// geometry (all of a spline's).
template <class F> void constraint_reads(const sk::SketchData& data, const sk::SkConstraint& c, F&& f) {
  for (const SkId id : sk::sk_constraint_entity_id_list(c)) {
    f(id);
    if (const sk::SkEntity* e = sk::sketch_entity(data, id))
      sk::sk_geom_each_point_id(e->geom, f);
  }
}

// The index of who reads which entity, from (item, entity id) pairs handed to `each`.
template <class Each> ReadersIndex readers_index(std::size_t entities, Each&& each) {
  // A counting sort in two passes, so `each` must hand out the same pairs both times. The count
  // for an id goes to start[id + 1]; after the running sum, the items of an id lie from start[id]
  // up to start[id + 1]. With 2 entities and the pairs (0, 1), (1, 1), (1, 2), `start` becomes 0,
  // 0, 2, 3: id 1 has items 0 and 1 of the list, id 2 has item 2.
  ReadersIndex r;
  r.start.assign(entities + 2, 0);
  // The origin gets no list, and an id past the entities would count outside `start`.
  const auto valid = [&](SkId id) { return id != sk::kOriginId && id <= entities; };
  each([&](std::uint32_t, SkId id) {
    if (valid(id))
      ++r.start[id + 1];
  });
  for (std::size_t i = 1; i < r.start.size(); ++i)
    r.start[i] += r.start[i - 1];
  r.items.resize(r.start.back());
  // Write cursors, one per id, advanced as items are stored, while `start` itself keeps the
  // bounds. The last element of `start` is only an end, so it needs no cursor.
  std::vector<std::uint32_t> fill(r.start.begin(), r.start.end() - 1);
  each([&](std::uint32_t item, SkId id) {
    if (valid(id))
      r.items[fill[id]++] = item;
  });
  return r;
}

// Who reads entity index i.
std::span<const std::uint32_t> readers_of(const ReadersIndex& r, std::uint32_t index) {
  // Lists are kept by id, which is one more than the entity index. An index past the entities that
  // were counted gives an empty list.
  const std::size_t id = index + 1;
  if (id + 1 >= r.start.size())
    return {};
  return std::span(r.items).subspan(r.start[id], r.start[id + 1] - r.start[id]);
}

std::int64_t spot_cell(float v) {
  return glyph_spot_cell(static_cast<double>(v));
}

// Whether two glyphs could stack on each other: an anchor of one lies within the stacking radius of
// an anchor of the other.
bool glyphs_touch(const GlyphAnchors& a, const GlyphAnchors& b) {
  // The distance must be strictly below the radius. A distance that is infinite or not a number
  // fails the comparison, so such anchors touch nothing.
  for (const ScreenPos& p : std::span(a.at.data(), a.count))
    for (const ScreenPos& q : std::span(b.at.data(), b.count))
      if (std::hypot(p[0] - q[0], p[1] - q[1]) < kGlyphSpotRadius)
        return true;
  return false;
}

// Only the first `count` positions are compared; what lies in the unused slots is no difference.
bool same_anchors(const GlyphAnchors& a, const GlyphAnchors& b) {
  return a.constraint == b.constraint && a.icon.id == b.icon.id && a.icon.painted == b.icon.painted &&
         a.count == b.count && std::equal(a.at.begin(), a.at.begin() + a.count, b.at.begin());
}

// With `sorted` the entry goes to its place in an already ordered list; without it entries are
// appended and the caller has to sort before any lookup. Two anchors of one glyph in the same cell
// leave two equal entries.
void add_cells(std::vector<std::pair<std::uint64_t, std::uint32_t>>& cells, const GlyphAnchors& g,
               std::uint32_t index, bool sorted) {
  for (const ScreenPos& p : std::span(g.at.data(), g.count)) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      continue;
    const std::pair<std::uint64_t, std::uint32_t> entry{glyph_spot_key(spot_cell(p[0]), spot_cell(p[1])),
                                                        index};
    if (sorted)
      cells.insert(std::ranges::upper_bound(cells, entry), entry);
    else
      cells.push_back(entry);
  }
}

// Needs the anchors the entries were made from, as the keys are computed from them again. One
// entry goes per anchor, which matches what `add_cells` put in even when two anchors share a cell.
void remove_cells(std::vector<std::pair<std::uint64_t, std::uint32_t>>& cells, const GlyphAnchors& g,
                  std::uint32_t index) {
  for (const ScreenPos& p : std::span(g.at.data(), g.count)) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      continue;
    const std::pair<std::uint64_t, std::uint32_t> entry{glyph_spot_key(spot_cell(p[0]), spot_cell(p[1])),
                                                        index};
    if (const auto it = std::ranges::lower_bound(cells, entry); it != cells.end() && *it == entry)
      cells.erase(it);
  }
}

// Every glyph of `anchors` that touches glyph `g`, found through the cells around its anchors.
template <class F>
void each_touching(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& cells,
                   std::span<const GlyphAnchors> anchors, const GlyphAnchors& g, F&& f) {
  // Slightly more than the stacking radius, so that rounding the edges of the window to float
  // cannot leave out the cell of an anchor just inside the radius. The exact test below decides.
  constexpr double kReach = kGlyphSpotRadius * 1.001;
  for (const ScreenPos& p : std::span(g.at.data(), g.count)) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      continue;
    const auto x0 = spot_cell(static_cast<float>(p[0] - kReach)),
               x1 = spot_cell(static_cast<float>(p[0] + kReach));
    const auto y0 = spot_cell(static_cast<float>(p[1] - kReach)),
               y1 = spot_cell(static_cast<float>(p[1] + kReach));
    for (std::int64_t x = x0; x <= x1; ++x)
      for (std::int64_t y = y0; y <= y1; ++y) {
        const std::uint64_t key = glyph_spot_key(x, y);
        // Entries are ordered by key, then glyph, so searching for glyph 0 lands on the first
        // entry of the cell. `f` can be called several times for one glyph, and for `g` itself
        // when it is in the cells; the caller filters these.
        for (auto it = std::ranges::lower_bound(cells, std::pair<std::uint64_t, std::uint32_t>{key, 0});
             it != cells.end() && it->first == key; ++it)
          if (glyphs_touch(g, anchors[it->second]))
            f(it->second);
      }
  }
}

DimensionScreen dimension_screen(const SketchProjection& proj, const DimensionGeometry& g) {
  DimensionScreen out;
  out.label_at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, g.label_pos);
  // Starts inside out, so the first projected point sets all four sides.
  std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool behind = false;
  const auto add = [&](Vec2 p) {
    const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p);
    // One point behind the eye discards the whole box: a box around the remaining points would not
    // cover the dimension.
    if (!at) {
      behind = true;
      return;
    }
    box[0] = std::min(box[0], (*at)[0]);
    box[1] = std::min(box[1], (*at)[1]);
    box[2] = std::max(box[2], (*at)[0]);
    box[3] = std::max(box[3], (*at)[1]);
  };
  for (const std::array<Vec2, 2>& s : g.segments) {
    add(s[0]);
    add(s[1]);
  }
  if (g.arc)
    for (const Vec2& p : *g.arc)
      add(p);
  for (const auto& arrow : g.arrows)
    add(arrow.first);
  add(g.label_pos);
  if (!behind && box[0] <= box[2] && box[1] <= box[3])
    out.box = box;
  return out;
}

// Equal to the last bit for points (a zero's sign is drawn too), by value for the rest.
bool same_entity(const sk::SkEntity& kept, const sk::SkEntity& now) {
  // A plain comparison takes 0.0 and -0.0 as equal and would miss that change. Comparing bits also
  // makes a coordinate that is not a number equal to its own copy, so it does not count as moved
  // at every check.
  const auto* a = std::get_if<sk::geom::Point>(&kept.geom);
  const auto* b = std::get_if<sk::geom::Point>(&now.geom);
  if (a && b)
    return kept.construction == now.construction &&
           std::bit_cast<std::uint64_t>(a->p.x) == std::bit_cast<std::uint64_t>(b->p.x) &&
           std::bit_cast<std::uint64_t>(a->p.y) == std::bit_cast<std::uint64_t>(b->p.y);
  return kept == now;
}

bool same_con(const sk::SkCon& kept, const sk::SkCon& now) {
  return kept == now;
}

} // namespace

SketchViewCache& sketch_view_cache(const SketchSession& session) {
  if (!session.view_cache)
    session.view_cache = std::make_shared<SketchViewCache>();
  return *session.view_cache;
}

SketchViewCache& checked_view_cache(const SketchSession& session) {
  SketchViewCache& cache = sketch_view_cache(session);
  ContentMarks& m = cache.content;
  // Checks count from 1, so a stamp of 0 is older than any of them.
  const std::uint64_t now = ++m.check;
  // Moves every part has seen are dropped from the list.
  std::uint64_t oldest = now;
  // A part that is not valid does not hold moves back, since it will be made in full anyway. With
  // glyphs made at check 7 and points at 9, and the dimensions not yet checked, the moves up to
  // check 7 are dropped and `moved_from` becomes 7, which still lets the glyphs catch up from the
  // list.
  if (cache.glyphs.valid)
    oldest = std::min(oldest, cache.glyphs.made_at);
  if (cache.dimensions.all_checked)
    oldest = std::min(oldest, cache.dimensions.checked);
  if (cache.points.proj)
    oldest = std::min(oldest, cache.points.made_at);
  // Moves are appended with a growing check number, so those already seen form the front of the
  // list.
  const auto seen = std::ranges::find_if(m.moved, [&](const auto& e) { return e.first > oldest; });
  m.moved.erase(m.moved.begin(), seen);
  m.moved_from = std::max(m.moved_from, oldest);

  bool changed = false, structural = false;
  // Brings one kept list in line with the session's. `on_change` runs before the copy is
  // overwritten, because it needs both the old and the new value to tell a move from another
  // change.
  const auto follow = [&](auto& kept, const auto& current, std::vector<std::uint64_t>& marks, auto same,
                          auto on_change) {
    const std::size_t common = std::min(kept.size(), current.size());
    for (std::size_t i = 0; i < common; ++i)
      if (!same(kept[i], current[i])) {
        on_change(kept[i], current[i], i);
        kept[i] = current[i];
        marks[i] = now;
        changed = true;
      }
    // Slots added at the end are marked as changed now; when the list shrinks, their marks go with
    // them. A changed length is structural, since everything kept by index has to be sized again.
    if (kept.size() != current.size()) {
      kept.resize(common);
      kept.insert(kept.end(), current.begin() + static_cast<std::ptrdiff_t>(common), current.end());
      marks.resize(current.size(), now);
      changed = structural = true;
    }
  };
  follow(
      m.entities, session.data.entities, m.entity_changed,
      [](const sk::SkEntity& a, const sk::SkEntity& b) { return same_entity(a, b); },
      [&](const sk::SkEntity& was, const sk::SkEntity& is, std::size_t i) {
        // Only a point that stays a point with the same construction flag counts as a move.
        // Anything else can change what a dimension or glyph reads, so the kept reader lists could
        // no longer be relied on.
        if (std::holds_alternative<sk::geom::Point>(was.geom) &&
            std::holds_alternative<sk::geom::Point>(is.geom) && was.construction == is.construction)
          m.moved.emplace_back(now, static_cast<std::uint32_t>(i));
        else
          structural = true;
      });
  // A constraint change has no lighter path: any difference makes the parts go through all their
  // items again.
  follow(
      m.constraints, session.data.constraints, m.constraint_changed,
      [](const sk::SkCon& a, const sk::SkCon& b) { return same_con(a, b); },
      [&](const sk::SkCon&, const sk::SkCon&, std::size_t) { structural = true; });
  if (changed)
    m.last_change = now;
  // A part that is not drawn for long (hidden glyphs) keeps no list longer than the sketch.
  if (m.moved.size() > std::max<std::size_t>(4096, session.data.entities.size()))
    structural = true;
  if (structural) {
    // Moves before this check can no longer explain the whole difference, so the list starts again
    // from here. `only_moves_since` is then false for a part made earlier.
    m.structural = now;
    m.moved.clear();
    m.moved_from = now;
  }
  return cache;
}

namespace {

// Places every glyph afresh and keeps what a later move needs.
void place_all_glyphs(GlyphFrame& frame, const SketchSession& session, const SketchProjection& proj) {
  frame.anchors.clear();
  for (std::size_t i = 0; i < session.data.constraints.size(); ++i)
    if (auto g = constraint_glyph_anchors(session, proj, i))
      frame.anchors.push_back(*g);
  std::vector<std::uint32_t> order(frame.anchors.size());
  // Numbers the glyphs that have anchors in the order their placements come out, and leaves the
  // others at -1. Anchor counts of 2, 0 and 1 give 0, -1 and 1. This relies on
  // `place_glyph_sequence` adding one placement for each glyph with anchors.
  frame.placed.assign(frame.anchors.size(), -1);
  for (std::size_t k = 0; k < order.size(); ++k) {
    order[k] = static_cast<std::uint32_t>(k);
    if (frame.anchors[k].count > 0)
      frame.placed[k] = 0;
  }
  std::int64_t next = 0;
  for (std::int64_t& p : frame.placed)
    if (p >= 0)
      p = next++;
  frame.placements.clear();
  place_glyph_sequence(frame.anchors, order, frame.placements);
  // Both indexes refer to glyph numbers of the former anchors. They are built again only when a
  // move first needs them, so turning the view does not pay for them.
  frame.readers.reset();
  frame.cells.clear();
  frame.cells_made = false;
}

// After points moved: the glyphs whose anchors moved, and every glyph that could stack with one of
// them before or after (again and again), are placed again among themselves, in order; the others
// keep their places, as nothing they stack with has changed. False when that cannot be told
// (a glyph gained or lost every anchor, or too many moved to be worth it).
bool place_moved_glyphs(GlyphFrame& frame, const SketchSession& session, const SketchProjection& proj,
                        const ContentMarks& marks) {
  const std::size_t n = frame.anchors.size();
  // Can be kept from one move to the next: a change to a constraint or to the kind of an entity is
  // structural and leads to `place_all_glyphs`, which drops it.
  if (!frame.readers)
    frame.readers = readers_index(session.data.entities.size(), [&](auto&& add) {
      for (std::size_t k = 0; k < n; ++k)
        constraint_reads(session.data, session.data.constraints[frame.anchors[k].constraint].constraint,
                         [&](SkId id) { add(static_cast<std::uint32_t>(k), id); });
    });
  std::vector<std::uint32_t> moved;
  // The list may still hold moves this frame has seen, kept for a part that is further behind.
  for (const auto& [at, index] : marks.moved)
    if (at > frame.made_at)
      for (const std::uint32_t k : readers_of(*frame.readers, index))
        moved.push_back(k);
  // A glyph that reads two moved points was added twice.
  std::ranges::sort(moved);
  moved.erase(std::ranges::unique(moved).begin(), moved.end());
  std::vector<GlyphAnchors> now;
  std::vector<std::uint32_t> changed;
  for (const std::uint32_t k : moved) {
    const auto g = constraint_glyph_anchors(session, proj, frame.anchors[k].constraint);
    // A glyph that starts or stops having a placement would shift the index of all later ones.
    // Nothing in the frame's anchors has been altered yet, and the caller places everything
    // afresh.
    if (!g || (g->count > 0) != (frame.anchors[k].count > 0))
      return false;
    if (!same_anchors(*g, frame.anchors[k])) {
      changed.push_back(k);
      now.push_back(*g);
    }
  }
  if (changed.empty())
    return true;
  constexpr std::size_t kMostMoved = 256;
  if (changed.size() > kMostMoved)
    return false;
  if (!frame.cells_made) {
    frame.cells.clear();
    for (std::size_t k = 0; k < n; ++k)
      add_cells(frame.cells, frame.anchors[k], static_cast<std::uint32_t>(k), false);
    std::ranges::sort(frame.cells);
    frame.cells_made = true;
  }
  std::vector<char> in(n, 0);
  std::vector<std::uint32_t> group;
  // Collects into `group` the changed glyphs and whatever touches them directly or through other
  // glyphs. `in` lasts over both runs and keeps the group free of duplicates, while `reached` is
  // new for each run, so the second walks again through glyphs already grouped and finds their new
  // neighbours. If A stacked with B and now lies by C, the first run gives A and B, the second
  // adds C.
  const auto closure = [&]() {
    std::vector<std::uint32_t> todo;
    for (const std::uint32_t k : changed)
      todo.push_back(k);
    std::vector<char> reached(n, 0);
    for (const std::uint32_t k : changed)
      reached[k] = 1;
    while (!todo.empty()) {
      const std::uint32_t k = todo.back();
      todo.pop_back();
      if (!in[k]) {
        in[k] = 1;
        group.push_back(k);
      }
      each_touching(frame.cells, frame.anchors, frame.anchors[k], [&](std::uint32_t j) {
        if (!reached[j]) {
          reached[j] = 1;
          todo.push_back(j);
        }
      });
    }
  };
  // Those that stacked with a moved glyph where it was, then where it is.
  closure();
  for (std::size_t c = 0; c < changed.size(); ++c) {
    // The old entries must go while the old anchors are still there to compute their keys. The new
    // ones are inserted in order, as the second run searches the list by halving.
    remove_cells(frame.cells, frame.anchors[changed[c]], changed[c]);
    frame.anchors[changed[c]] = now[c];
    add_cells(frame.cells, frame.anchors[changed[c]], changed[c], true);
  }
  closure();
  // Glyph order is also the order of a full placement, and a glyph's place depends on those put
  // down before it.
  std::ranges::sort(group);
  std::vector<GlyphPlacement> placed;
  place_glyph_sequence(frame.anchors, group, placed);
  std::size_t next = 0;
  // `placed` holds results only for glyphs that have a placement, so `next` moves on only for
  // those. With a group of glyphs 0 and 2 whose indices are 0 and 1, the two results replace
  // placements 0 and 1.
  for (const std::uint32_t k : group)
    if (frame.placed[k] >= 0)
      frame.placements[static_cast<std::size_t>(frame.placed[k])] = placed[next++];
  return true;
}

} // namespace

const std::vector<GlyphPlacement>& frame_constraint_glyphs(const SketchSession& session,
                                                           const SketchProjection& proj) {
  return frame_constraint_glyphs(checked_view_cache(session), session, proj);
}

const std::vector<GlyphPlacement>&
frame_constraint_glyphs(SketchViewCache& cache, const SketchSession& session, const SketchProjection& proj) {
  GlyphFrame& frame = cache.glyphs;
  const ContentMarks& marks = cache.content;
  // `made_at` is left as it is here; nothing differed after it, so the next comparison gives the
  // same answer.
  if (frame.valid && frame.proj == proj && marks.last_change <= frame.made_at)
    return frame.placements;
  // The light path needs the same projection and nothing but moves since the last placement. If it
  // gives up halfway, the full placement rebuilds all it touched.
  if (!(frame.valid && frame.proj == proj && marks.only_moves_since(frame.made_at) &&
        place_moved_glyphs(frame, session, proj, marks)))
    place_all_glyphs(frame, session, proj);
  frame.proj = proj;
  frame.made_at = marks.check;
  frame.valid = true;
  return frame.placements;
}

const std::vector<DimensionEntry>& frame_dimensions(const SketchSession& session,
                                                    const SketchProjection& proj, double pixel_size) {
  return frame_dimensions(checked_view_cache(session), session, proj, pixel_size);
}

namespace {

// Lays entry j out again when anything it was made from differs.
void refresh_dimension(DimensionFrame& frame, const ContentMarks& marks, const SketchSession& session,
                       const SketchProjection& proj, double pixel_size, std::size_t j) {
  DimensionEntry& entry = frame.entries[j];
  const sk::SkCon& c = session.data.constraints[j];
  // An entry stays only if its formulas, both pixel sizes, its own constraint and each entity it
  // reads are as they were when it was last found right.
  const auto unchanged = [&] {
    if (!entry.filled || !entry.inputs.keepable || entry.dims_of != frame.dims_count ||
        entry.pixel_size != pixel_size || entry.frame_pixel_size != sketch_pixel_size ||
        marks.constraint_changed[j] > entry.checked)
      return false;
    return std::ranges::none_of(std::span(entry.inputs.ids.data(), entry.inputs.count),
                                [&](SkId id) { return marks.entity_changed_since(id, entry.checked); });
  };
  if (!unchanged()) {
    // The ids are read again along with the layout, since the constraint or the geometry it names
    // may be what changed.
    dimension_inputs(session.data, c.constraint, entry.inputs);
    entry.filled = true;
    entry.pixel_size = pixel_size;
    entry.frame_pixel_size = sketch_pixel_size;
    entry.dims_of = frame.dims_count;
    entry.geometry = dimension_display(session, j, pixel_size, *frame.formulas);
    // The projection count is at least 1 by now, so 0 makes the block below project the new
    // layout.
    entry.screen_of = 0;
  }
  // Stamped for a kept entry too, so a second call in the same check finds a keepable one
  // unchanged.
  entry.checked = marks.check;
  if (entry.screen_of != frame.projection_count) {
    entry.screen = entry.geometry ? dimension_screen(proj, *entry.geometry) : DimensionScreen{};
    entry.screen_of = frame.projection_count;
  }
}

} // namespace

const std::vector<DimensionEntry>& frame_dimensions(SketchViewCache& cache, const SketchSession& session,
                                                    const SketchProjection& proj, double pixel_size) {
  const ContentMarks& marks = cache.content;
  DimensionFrame& frame = cache.dimensions;
  // The formulas refer to `frame.dims`, so they are dropped before that list is replaced and made
  // again over the new one. Raising `dims_count` outdates the layout of every entry.
  if (!frame.formulas || frame.unit != session.doc_unit || frame.dims != session.dims) {
    frame.formulas.reset();
    frame.dims = session.dims;
    frame.unit = session.doc_unit;
    frame.formulas.emplace(frame.dims, frame.unit);
    ++frame.dims_count;
    frame.all_checked = false;
  }
  // A new projection alone does not outdate the layouts, only their screen positions.
  if (frame.proj != proj) {
    frame.proj = proj;
    ++frame.projection_count;
    frame.all_checked = false;
  }
  const bool same_frame =
      frame.all_checked && frame.pixel_size == pixel_size && frame.frame_pixel_size == sketch_pixel_size;
  // Nothing any entry reads has differed since every one was last found right.
  if (same_frame && marks.last_change <= frame.checked)
    return frame.entries;
  const std::vector<sk::SkCon>& constraints = session.data.constraints;
  // Entries that are not visited keep an older `checked`. That is still right, because nothing
  // they read has differed since then.
  if (same_frame && marks.only_moves_since(frame.checked)) {
    // Only points moved: the dimensions that read them, and those never kept.
    for (const auto& [at, index] : marks.moved)
      if (at > frame.checked)
        for (const std::uint32_t j : readers_of(frame.readers, index))
          refresh_dimension(frame, marks, session, proj, pixel_size, j);
    for (const std::uint32_t j : frame.unkept)
      refresh_dimension(frame, marks, session, proj, pixel_size, j);
  } else {
    frame.entries.resize(constraints.size());
    frame.listed.clear();
    frame.unkept.clear();
    for (std::size_t j = 0; j < constraints.size(); ++j) {
      if (!sk::is_dimension(constraints[j].constraint)) {
        // The slot held a dimension before; its geometry must not be drawn for the constraint
        // there now.
        if (frame.entries[j].filled)
          frame.entries[j] = DimensionEntry{};
        continue;
      }
      refresh_dimension(frame, marks, session, proj, pixel_size, j);
      frame.listed.push_back(static_cast<std::uint32_t>(j));
      if (!frame.entries[j].inputs.keepable)
        frame.unkept.push_back(static_cast<std::uint32_t>(j));
    }
    // Built after the loop, because `refresh_dimension` is what fills in the ids each entry reads.
    frame.readers = readers_index(session.data.entities.size(), [&](auto&& add) {
      for (const std::uint32_t j : frame.listed) {
        const DimensionInputs& in = frame.entries[j].inputs;
        for (const SkId id : std::span(in.ids.data(), in.count))
          add(j, id);
      }
    });
  }
  frame.checked = marks.check;
  frame.all_checked = true;
  frame.pixel_size = pixel_size;
  frame.frame_pixel_size = sketch_pixel_size;
  return frame.entries;
}

const std::vector<std::optional<ScreenPos>>&
frame_point_screens(SketchViewCache& cache, const SketchSession& session, const SketchProjection& proj) {
  const ContentMarks& marks = cache.content;
  PointScreens& points = cache.points;
  // False on the first call, when no projection is kept yet, so everything is projected.
  const bool same_view = points.proj == proj;
  if (same_view && marks.last_change <= points.made_at)
    return points.at;
  const std::vector<sk::SkEntity>& entities = session.data.entities;
  const auto project = [&](std::size_t i) {
    const auto* p = std::get_if<sk::geom::Point>(&entities[i].geom);
    points.at[i] = p ? sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p->p) : std::nullopt;
  };
  // The list needs no resizing here, as a change in the number of entities is structural.
  if (same_view && marks.only_moves_since(points.made_at)) {
    for (const auto& [at, index] : marks.moved)
      if (at > points.made_at)
        project(index);
  } else {
    points.at.resize(entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i)
      project(i);
  }
  points.proj = proj;
  points.made_at = marks.check;
  return points.at;
}

} // namespace kovra::app::tools::sketch
