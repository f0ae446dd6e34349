// The refresh of the App's document view caches. Every caller runs it right after changing the
// active document; it never waits for a recompute, and over unchanged results it hands out the
// lists it made before instead of copying every body's mesh again.

#include "kovra-app/src/app/doc/caches.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/construct_display.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/doc/thread_lines.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/element_ops.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app {

namespace {

// Two snap points closer than 1e-4 are one.
constexpr float kSnapMergeSquared = 1e-8f;

using tools::model::build_profile_pick_cache;
using tools::model::remap_profile_selection;

using tools::edit::construct_display_items;
using tools::model::cosmetic_thread_lines;

// Whether the last display list made from a real document shows exactly these bodies: the same
// geometry objects (still alive) under the same ids, names and visibility, in the same order.
bool same_display(const DocCaches& c, const std::vector<doc::BodyListEntry>& entries) {
  if (!c.display_source || c.display_source->size() != entries.size() ||
      c.display_geoms.size() != entries.size())
    return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BodyView& v = (*c.display_source)[i];
    const doc::BodyListEntry& e = entries[i];
    if (c.display_geoms[i].expired() || c.display_geoms[i].lock() != e.geom || v.id != e.id ||
        v.name != e.name || v.visible != (e.visible ? 1 : 0))
      return false;
  }
  return true;
}

// The display list of the document's current results.
std::shared_ptr<const BodyList> document_display_list(DocCaches& c, const doc::Document& d) {
  const std::vector<doc::BodyListEntry> entries = doc::body_list_entries(d);
  if (same_display(c, entries))
    return c.display_source;
  BodyList list;
  list.reserve(entries.size());
  std::vector<std::weak_ptr<const doc::BodyGeom>> geoms;
  geoms.reserve(entries.size());
  std::size_t i = 0;
  for (const auto& [key, entry] : d.bodies) {
    list.push_back(body_view_of(entry.body, entries[i++].visible));
    geoms.push_back(entry.body.geom);
  }
  c.display_source = std::make_shared<const BodyList>(std::move(list));
  c.display_geoms = std::move(geoms);
  return c.display_source;
}

std::vector<MockFeature> step_entries(const doc::Document& d) {
  std::vector<MockFeature> steps;
  steps.reserve(d.recipe.steps.size());
  for (const doc::Step& s : d.recipe.steps) {
    const doc::StepStatus st = doc::doc_step_status(d, s.id);
    FeatureStatus status;
    if (st.kind == doc::StepStatus::Kind::Warning)
      status = {FeatureStatus::Kind::Warning, st.text};
    else if (st.kind == doc::StepStatus::Kind::Error)
      status = {FeatureStatus::Kind::Error, st.text};
    steps.push_back(MockFeature{status, std::string(doc::step_kind_tag(s.kind)), s.name, s.id});
  }
  return steps;
}

// The evaluated sketches before the marker that the view shows: not hidden in the view, their
// component and every parent component shown.
std::vector<std::pair<std::uint64_t, const eval::CSketch*>> visible_sketches(const App& app,
                                                                             const doc::Document& d) {
  std::vector<std::pair<std::uint64_t, const eval::CSketch*>> out;
  const std::size_t end = std::min<std::size_t>(d.recipe.marker, d.recipe.steps.size());
  for (std::size_t i = 0; i < end; ++i) {
    const doc::Step& s = d.recipe.steps[i];
    if (!std::holds_alternative<doc::Sketch>(s.kind) || app.hidden_overlays.contains(s.id))
      continue;
    if (s.component && !doc::doc_component_shown_with_parents(d, *s.component))
      continue;
    const doc::COutPtr result = doc::doc_step_result(d, s.id);
    if (const eval::CSketch* sketch = result ? eval::step_output_sketch(*result) : nullptr)
      out.emplace_back(s.id, sketch);
  }
  return out;
}

// Each sketch's curves view the single-precision list its result carries; a result put together
// without one (by hand) gets one made here.
std::vector<SketchCurves> visible_sketch_curves(const App& app, const doc::Document& d) {
  std::vector<SketchCurves> out;
  for (const auto& [step, sketch] : visible_sketches(app, d)) {
    std::shared_ptr<const eval::DisplayLines> lines = sketch->display;
    if (!lines)
      lines = eval::display_lines_of(sketch->curves);
    out.emplace_back(step, SharedList<Vec3f>(lines, lines->points),
                     SharedList<std::uint32_t>(lines, lines->starts));
  }
  return out;
}

std::vector<SketchElement> visible_sketch_elements(const App& app, const doc::Document& d) {
  const auto sketches = visible_sketches(app, d);
  // Counted first: a drawing's sketch has hundreds of thousands of points.
  std::size_t count = 0;
  for (const auto& [step, sketch] : sketches)
    count += sketch->points.size() + sketch->lines.size();
  std::vector<SketchElement> out;
  out.reserve(count);
  for (const auto& [step, sketch] : sketches) {
    for (const eval::SketchPoint& p : sketch->points)
      out.push_back(SketchElement{step, p.id, to_vec3f(p.at), to_vec3f(p.at)});
    for (const eval::SketchLine& l : sketch->lines)
      out.push_back(SketchElement{step, l.id, to_vec3f(l.start), to_vec3f(l.end)});
  }
  return out;
}

// The regions the view picks, one per record of the profile pick cache and in its order, and
// the lines of the visible sketches.
void visible_sketch_pick_data(const App& app, const doc::Document& d, const ProfilePickCache& picks,
                              std::vector<ProfileRegionEntry>& regions, std::vector<SketchLineEntry>& lines) {
  regions.reserve(picks.regions.size());
  const eval::CSketch* sketch = nullptr;
  std::uint64_t sketch_step = 0;
  for (const tools::model::ProfilePickRegion& r : picks.regions) {
    if (!sketch || sketch_step != r.sketch) {
      const doc::COutPtr result = doc::doc_step_result(d, r.sketch);
      sketch = result ? eval::step_output_sketch(*result) : nullptr;
      sketch_step = r.sketch;
    }
    if (!sketch || r.index >= sketch->profiles.size())
      continue;
    ProfileRegionEntry entry;
    entry.loops = eval::region_loops_polylines(sketch->profiles[r.index]);
    entry.step = r.sketch;
    entry.area = r.area;
    entry.index = r.index;
    entry.origin = r.origin;
    entry.u = r.x;
    entry.v = r.y;
    regions.push_back(std::move(entry));
  }
  for (const auto& [step, evaluated] : visible_sketches(app, d))
    for (const eval::SketchLine& l : evaluated->lines)
      lines.push_back(SketchLineEntry{step, l.id, {to_vec3f(l.start), to_vec3f(l.end)}});
}

// The selection remapped through the new profile pick cache, the first of equal results kept.
void remap_selection(const App& app, std::vector<SelectionItem>& items, const ProfilePickCache& before,
                     const ProfilePickCache& after) {
  std::vector<SelectionItem> out;
  out.reserve(items.size());
  for (const SelectionItem& item : items) {
    const SelectionItem mapped = remap_profile_selection(app, before, after, item);
    if (mapped.kind != kSelectionNone && !selection_contains(out, mapped))
      out.push_back(mapped);
  }
  items = std::move(out);
}

} // namespace

SketchCurves::SketchCurves(std::uint64_t step, std::span<const Polyline> curves) : step(step) {
  std::vector<Vec3f> all;
  std::vector<std::uint32_t> at{0};
  for (const Polyline& line : curves) {
    all.insert(all.end(), line.begin(), line.end());
    at.push_back(static_cast<std::uint32_t>(all.size()));
  }
  points = std::move(all);
  starts = std::move(at);
}

namespace {

// The distinct end points of the polylines, first seen first; none once stopped.
std::vector<Vec3f> polyline_end_points(std::span<const Polyline> edges, const std::stop_token& stop) {
  // The points kept so far are filed by cells as wide as the merge distance: an end can only be
  // one with a point in its own cell or a neighbouring one, so it looks at a few points instead of
  // every one kept (a scan's hundreds of thousands of edges took seconds of a frame so). What is
  // kept, and in which order, is what comparing with every kept point gives.
  // A little wider than the distance, so that rounding in the float test never merges two points
  // that lie two cells apart.
  const double cell = 1.001 * std::sqrt(static_cast<double>(kSnapMergeSquared));
  const auto cell_of = [cell](float c) {
    // Far out the cells are clamped together: still exact, only slower.
    return static_cast<std::int64_t>(std::clamp(std::floor(c / cell), -4.0e18, 4.0e18));
  };
  struct Key {
    std::int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  const auto key_of = [&](const Vec3f& p) { return Key{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])}; };
  const auto hash = [](const Key& k) {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h ^ (h >> 29);
  };
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // A cell's last kept point, by open addressing over a table at most half full (there are never
  // more cells than ends): four bytes a slot, where a map's nodes took some sixty a cell. A slot's
  // cell is its point's.
  std::size_t ends = 0;
  for (const Polyline& line : edges)
    ends += line.empty() ? 0 : 2;
  std::vector<std::uint32_t> first(std::bit_ceil(std::max<std::size_t>(2 * ends, 16)), kNone);
  const std::size_t mask = first.size() - 1;
  std::vector<Vec3f> out;
  std::vector<std::uint32_t> next; // the point kept before it in its cell
  const auto slot_of = [&](const Key& k) -> std::uint32_t& {
    for (std::size_t at = hash(k) & mask;; at = (at + 1) & mask)
      if (first[at] == kNone || key_of(out[first[at]]) == k)
        return first[at];
  };
  auto add = [&](const Vec3f& p) {
    const Key k = key_of(p);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz)
          for (std::uint32_t i = slot_of(Key{k.x + dx, k.y + dy, k.z + dz}); i != kNone; i = next[i]) {
            const Vec3f& q = out[i];
            const float ex = p[0] - q[0], ey = p[1] - q[1], ez = p[2] - q[2];
            if (ex * ex + ey * ey + ez * ez < kSnapMergeSquared)
              return;
          }
    const auto index = static_cast<std::uint32_t>(out.size());
    std::uint32_t& slot = slot_of(k);
    out.push_back(p);
    next.push_back(std::exchange(slot, index));
  };
  // A worker looks at its stop request every this many polylines.
  constexpr std::size_t kStopCheckEdges = 4096;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (e % kStopCheckEdges == 0 && e > 0 && stop.stop_requested())
      return {};
    const Polyline& line = edges[e];
    if (line.empty())
      continue;
    add(line.front());
    add(line.back());
  }
  return out;
}

} // namespace

// The worker that makes one body's snap points. Destroying the record (with the last copy of the
// points) stops the worker and waits for it; it stops within some thousand polylines.
struct SnapPoints::Making {
  std::mutex mutex;
  std::condition_variable made;
  std::atomic<bool> done = false;
  std::vector<Vec3f> points; // set once, when `done` becomes true
  std::jthread worker;       // last: stopped and joined before the rest goes
};

SnapPoints::SnapPoints(std::vector<Vec3f> points)
    : points_(std::make_shared<const std::vector<Vec3f>>(std::move(points))) {}

SnapPoints SnapPoints::made_aside(SharedList<Polyline> edges) {
  SnapPoints out;
  auto making = std::make_shared<Making>();
  try {
    making->worker = std::jthread([record = making.get(), edges](std::stop_token stop) {
      std::vector<Vec3f> points = polyline_end_points(edges, stop);
      if (stop.stop_requested())
        return;
      {
        std::lock_guard lock(record->mutex);
        record->points = std::move(points);
        record->done = true;
      }
      record->made.notify_all();
    });
  } catch (const std::system_error&) {
    return SnapPoints(polyline_end_points(edges, {}));
  }
  out.making_ = std::move(making);
  return out;
}

bool SnapPoints::ready() const noexcept {
  return !making_ || making_->done.load(std::memory_order_acquire);
}

const std::vector<Vec3f>& SnapPoints::list() const {
  static const std::vector<Vec3f> kNone;
  if (!making_)
    return points_ ? *points_ : kNone;
  if (!making_->done.load(std::memory_order_acquire)) {
    std::unique_lock lock(making_->mutex);
    making_->made.wait(lock, [&] { return making_->done.load(std::memory_order_relaxed); });
  }
  return making_->points;
}

std::vector<Vec3f> snap_vertices(const BodyView& body) {
  return polyline_end_points(body.edges, {});
}

DocViewCache doc_view_cache_new(std::span<const BodyView> committed,
                                std::shared_ptr<const std::vector<SketchCurves>> curves,
                                std::size_t inline_edges) {
  DocViewCache cache;
  cache.bodies.reserve(committed.size());
  for (const BodyView& body : committed)
    cache.bodies.push_back(SnapBody{body.id, body.edges.size() > inline_edges
                                                 ? SnapPoints::made_aside(body.edges)
                                                 : SnapPoints(snap_vertices(body))});
  cache.sketch_curves = std::move(curves);
  return cache;
}

void selection_prune(std::vector<SelectionItem>& items, const std::unordered_set<std::uint64_t>& body_ids,
                     const std::unordered_set<std::uint64_t>& step_ids,
                     const std::vector<ConstructDisplayItem>& construction) {
  std::erase_if(items, [&](const SelectionItem& item) {
    switch (item.kind) {
    case kSelectionOrigin:
      return false;
    case kSelectionFace:
    case kSelectionEdge:
    case kSelectionVertex:
    case kSelectionBody:
      return !body_ids.contains(item.id);
    case kSelectionSketch:
    case kSelectionRegion:
    case kSelectionSketchLine:
      return !step_ids.contains(item.id);
    case kSelectionConstruction:
      return std::ranges::none_of(construction,
                                  [&](const ConstructDisplayItem& c) { return c.step == item.id; });
    default:
      return true;
    }
  });
}

std::vector<std::uint32_t> display_indexes_of_step(const doc::Document& doc, std::span<const BodyView> list,
                                                   std::uint64_t step) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (doc::doc_body_step(doc, unpack_body_id(list[i].id)) == step)
      out.push_back(i);
  }
  return out;
}

void drop_body_indexes(std::vector<std::uint32_t>& indexes, std::span<const BodyView> list,
                       std::uint64_t packed) {
  std::erase_if(indexes, [&](std::uint32_t i) { return list[i].id == packed; });
}

void refresh_doc_caches(App& app) {
  const doc::Document* d = app.real_document();
  // An opened design is listed while the checks of its solids run: those are its results.
  if (d && app.recompute_running() && !doc::recompute_job_checks_only(*d->job))
    return;
  DocCaches& c = app.caches;
  const auto empty_records = std::make_shared<const BodyRecords>();

  // The display lists, the committed records and the preview marks.
  if (const MockDocument* mock = app.mock_document()) {
    auto list = std::make_shared<const BodyList>(mock_body_views(*mock));
    c.bodies = list;
    c.pick_bodies = list;
    c.committed_records = empty_records;
    c.tinted.clear();
    c.hole_marked.clear();
  } else if (d) {
    std::shared_ptr<const BodyList> current = document_display_list(c, *d);
    if (!d->preview_step) {
      c.bodies = current;
      c.pick_bodies = current;
      c.committed_records = std::make_shared<const BodyRecords>(d->bodies);
      c.tinted.clear();
      c.hole_marked.clear();
    } else {
      PreviewBodies shown = preview_view_bodies(*d, *d->preview_step, *current);
      c.bodies = std::make_shared<const BodyList>(std::move(shown.bodies));
      c.tinted = std::move(shown.tinted);
      c.hole_marked = std::move(shown.hole_marked);
    }
  } else {
    c.bodies = std::make_shared<const BodyList>();
    c.pick_bodies = c.bodies;
    c.committed_records = empty_records;
    c.tinted.clear();
    c.hole_marked.clear();
  }

  // What the selection may still name: the committed bodies and the working recipe's steps.
  std::unordered_set<std::uint64_t> body_ids;
  body_ids.reserve(c.pick_bodies->size());
  for (const BodyView& b : *c.pick_bodies)
    body_ids.insert(b.id);
  std::unordered_set<std::uint64_t> step_ids;
  if (const MockDocument* mock = app.mock_document()) {
    c.steps = std::make_shared<const std::vector<MockFeature>>(mock->features);
  } else if (d) {
    c.steps = std::make_shared<const std::vector<MockFeature>>(step_entries(*d));
  } else {
    c.steps = std::make_shared<const std::vector<MockFeature>>();
  }
  for (const MockFeature& s : *c.steps)
    step_ids.insert(s.id);

  auto curves = std::make_shared<const std::vector<SketchCurves>>(d ? visible_sketch_curves(app, *d)
                                                                    : std::vector<SketchCurves>{});
  auto construction = std::make_shared<const std::vector<ConstructDisplayItem>>(construct_display_items(app));

  selection_prune(app.selection, body_ids, step_ids, *construction);

  auto picks = std::make_shared<const ProfilePickCache>(build_profile_pick_cache(app));
  remap_selection(app, app.selection, *c.profile_picks, *picks);
  if (app.tool_session)
    for (ToolInput& slot : app.tool_session->inputs)
      remap_selection(app, slot.picks, *c.profile_picks, *picks);

  // The view's cache follows the committed list, the curves and the sketches' pick data: the
  // same lists keep their cache.
  if (*curves != *c.sketch_curves)
    c.sketch_curves = std::move(curves);
  std::vector<ProfileRegionEntry> regions;
  std::vector<SketchLineEntry> lines;
  if (d)
    visible_sketch_pick_data(app, *d, *picks, regions, lines);
  if (c.view_cache_source != c.pick_bodies || c.view_cache->sketch_curves != c.sketch_curves ||
      c.view_cache->regions != regions || c.view_cache->sketch_lines != lines) {
    DocViewCache cache = doc_view_cache_new(*c.pick_bodies, c.sketch_curves, c.inline_snap_edges);
    cache.regions = std::move(regions);
    cache.sketch_lines = std::move(lines);
    c.view_cache = std::make_shared<const DocViewCache>(std::move(cache));
    c.view_cache_source = c.pick_bodies;
  }
  c.construction = std::move(construction);
  c.profile_picks = std::move(picks);

  c.sketch_elements = std::make_shared<const std::vector<SketchElement>>(d ? visible_sketch_elements(app, *d)
                                                                           : std::vector<SketchElement>{});
  c.thread_lines = std::make_shared<const std::vector<Polyline>>(cosmetic_thread_lines(app));
  c.scene_dirty = true;
}

void refresh_doc_caches_and_fit(App& app) {
  const bool had_bodies = !app.caches.pick_bodies->empty();
  refresh_doc_caches(app);
  if (!had_bodies && !app.caches.pick_bodies->empty())
    app.view.fit_request = true;
}

} // namespace kovra::app
