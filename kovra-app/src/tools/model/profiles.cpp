// The profile pick cache and the profile slot of the profile tools. The cache is rebuilt on every
// document change, previews included, so it only maps what the evaluated sketches hold: region
// loops flattened, triangulated and labelled by the evaluation engine's region code.

#include "kovra-app/src/app/state/profiles.hpp"

#include <algorithm>
#include <limits>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::model {

namespace {

// Translates between picks of sketches or regions and the profile a tool stores. A region pick
// names a position in the evaluated sketch's profile list, and that position can move when the
// sketch changes, so a stored profile refers to a region by its boundary ids and label point
// instead. build_profile_pick_cache takes a snapshot of the regions that can be picked, which the
// default pick, the highlight points and the remapping read. Remapping needs the snapshots from
// both before and after a change.
constexpr std::string_view kMixedSketches =
    "Profily musí být z jednoho náčrtu (vybrané oblasti jsou z více náčrtů)";
constexpr std::string_view kNotEvaluated = "Náčrt vybrané oblasti není spočítaný";
constexpr std::string_view kRegionGone = "Vybraná oblast náčrtu už neexistuje, vyberte ji znovu";

// Null when there is no real document, the step has no result, or the result holds no sketch. The
// pointer owns nothing, so callers use it within the call and don't keep it.
const eval::CSketch* evaluated_sketch(const App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  const doc::COutPtr out = d ? doc::doc_step_result(*d, step) : nullptr;
  return out ? eval::step_output_sketch(*out) : nullptr;
}

Vec3f32 to_vec3f32(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// The sketch's step id goes into `id` and the region's position into `index`: region 2 of sketch
// step 7 is id 7, index 2. The lookups below compare both.
SelectionItem region_item(std::uint64_t sketch, std::uint32_t index) {
  return SelectionItem{kSelectionRegion, 0, index, sketch, 0};
}

// The result points into `cache.regions`, so it holds only until that vector changes.
const ProfilePickRegion* find_region(const ProfilePickCache& cache, std::uint64_t sketch,
                                     std::uint32_t index) {
  const auto it = std::ranges::find_if(
      cache.regions, [&](const ProfilePickRegion& r) { return r.sketch == sketch && r.index == index; });
  return it == cache.regions.end() ? nullptr : &*it;
}

} // namespace

// Picks of other kinds are ignored. The sketch ids are checked first, then a whole-sketch pick,
// and only then the single regions.
ProfileInput resolve_profile_input(const App& app, std::span<const SelectionItem> picks) {
  std::vector<std::uint64_t> sketches;
  for (const SelectionItem& item : picks) {
    if (item.kind != kSelectionSketch && item.kind != kSelectionRegion)
      continue;
    // Only neighbouring repeats are dropped: ids 7, 7, 9, 7 leave 7, 9, 7. That is enough, since
    // the check below only asks whether one differs from the first.
    if (sketches.empty() || sketches.back() != item.id)
      sketches.push_back(item.id);
  }
  if (sketches.empty())
    return NoProfilePicked{};
  const std::uint64_t sketch = sketches.front();
  if (std::ranges::any_of(sketches, [&](std::uint64_t s) { return s != sketch; }))
    return ProfileError{std::string(kMixedSketches)};
  // A pick of the whole sketch overrides picks of its regions. The empty region list stands for
  // the whole sketch, so no region index is checked here.
  if (std::ranges::any_of(
          picks, [&](const SelectionItem& i) { return i.kind == kSelectionSketch && i.id == sketch; }))
    return SketchProfile{sketch, {}};
  auto regions = profile_region_still_valid(app, sketch, picks);
  if (!regions)
    return ProfileError{std::move(regions.error())};
  return SketchProfile{sketch, std::move(*regions)};
}

// Checks only that each index is in range. An index that now belongs to a different region passes,
// so keeping picks on the same region across a change is left to remap_profile_selection.
std::expected<std::vector<doc::RegionRef>, std::string>
profile_region_still_valid(const App& app, std::uint64_t sketch, std::span<const SelectionItem> picks) {
  const eval::CSketch* evaluated = evaluated_sketch(app, sketch);
  if (!evaluated)
    return std::unexpected(std::string(kNotEvaluated));
  std::vector<doc::RegionRef> out;
  for (const SelectionItem& item : picks) {
    if (item.kind != kSelectionRegion || item.id != sketch)
      continue;
    // One missing region fails the whole list rather than shrinking the profile unnoticed. With
    // three profiles, indexes 0 to 2 pass and 3 fails.
    if (item.index >= evaluated->profiles.size())
      return std::unexpected(std::string(kRegionGone));
    out.push_back(eval::region_display_data(evaluated->profiles[item.index]));
  }
  return out;
}

// Writes three corners per triangle, without sharing, each as origin + u·x + v·y. With origin (0,
// 0, 5), x (1, 0, 0) and y (0, 1, 0), the point (2, 3) becomes (2, 3, 5).
std::vector<Vec3f32> region_points_3d(std::span<const eval::RegionPoint> points,
                                      std::span<const eval::RegionTriangle> triangles, const Vec3f32& origin,
                                      const Vec3f32& x, const Vec3f32& y) {
  std::vector<Vec3f32> out;
  out.reserve(triangles.size() * 3);
  for (const eval::RegionTriangle& t : triangles) {
    // A triangle with a bad index is dropped whole, so the output length stays a multiple of
    // three.
    if (t[0] >= points.size() || t[1] >= points.size() || t[2] >= points.size())
      continue;
    for (const std::uint32_t i : t) {
      const float u = static_cast<float>(points[i][0]);
      const float v = static_cast<float>(points[i][1]);
      out.push_back({origin[0] + u * x[0] + v * y[0], origin[1] + u * x[1] + v * y[1],
                     origin[2] + u * x[2] + v * y[2]});
    }
  }
  return out;
}

ProfilePickCache build_profile_pick_cache(const App& app) {
  ProfilePickCache cache;
  const doc::Document* d = app.real_document();
  if (!d)
    return cache;
  // The marker may lie past the last step: marker 10 with 4 steps gives 4. Steps from the marker
  // on offer no regions.
  const std::size_t end = std::min<std::size_t>(d->recipe.marker, d->recipe.steps.size());
  for (std::size_t i = 0; i < end; ++i) {
    const doc::Step& s = d->recipe.steps[i];
    if (!std::holds_alternative<doc::Sketch>(s.kind) || app.hidden_overlays.contains(s.id))
      continue;
    if (s.component && !doc::doc_component_shown_with_parents(*d, *s.component))
      continue;
    const eval::CSketch* sketch = evaluated_sketch(app, s.id);
    if (!sketch)
      continue;
    // The nine plane numbers are origin, normal and x direction, three each. The y direction is
    // normal × x: normal (0, 0, 1) and x (1, 0, 0) give y (0, 1, 0).
    const auto& pl = sketch->plane;
    const Vec3f32 origin = to_vec3f32(pl[0], pl[1], pl[2]);
    const Vec3f32 normal_in = to_vec3f32(pl[3], pl[4], pl[5]);
    const Vec3f32 x = to_vec3f32(pl[6], pl[7], pl[8]);
    const Vec3f32 y = vcross(normal_in, x);
    // Taken again from x and y, so it is perpendicular to both even if the stored normal is not
    // quite perpendicular to x.
    const Vec3f32 normal = vcross(x, y);
    for (std::size_t r = 0; r < sketch->profiles.size(); ++r) {
      const eval::RegionPolylines loops = eval::region_loops_polylines(sketch->profiles[r]);
      const std::vector<eval::RegionTriangle> triangles = eval::region_triangulate(loops);
      // The loops are joined in order because the triangle indexes count through all of them:
      // after a loop of 4 points, the next loop starts at index 4.
      std::vector<eval::RegionPoint> points;
      for (const eval::LoopPolyline& loop : loops)
        points.insert(points.end(), loop.begin(), loop.end());
      ProfilePickRegion entry;
      entry.sketch = s.id;
      entry.index = static_cast<std::uint32_t>(r);
      entry.triangles = region_points_3d(points, triangles, origin, x, y);
      // The ids and the label point are what remap_profile_selection later uses to find this
      // region again.
      entry.ids = eval::region_boundary_entity_ids(sketch->profiles[r]);
      entry.label = eval::region_label_point(loops, triangles);
      entry.area = eval::region_area(loops);
      entry.origin = origin;
      entry.x = x;
      entry.y = y;
      entry.normal = normal;
      cache.regions.push_back(std::move(entry));
    }
  }
  return cache;
}

// Follows a region by its old ids and label to its new index. An empty item means that the region
// is gone or can no longer be picked.
SelectionItem remap_profile_selection(const App& app, const ProfilePickCache& before,
                                      const ProfilePickCache& after, const SelectionItem& item) {
  if (item.kind != kSelectionRegion)
    return item;
  const eval::CSketch* sketch = evaluated_sketch(app, item.id);
  const ProfilePickRegion* old = find_region(before, item.id, item.index);
  // Without an old entry there is nothing to match by, so the item is kept as long as its index is
  // in range.
  if (!old) {
    if (sketch && item.index < sketch->profiles.size())
      return item;
    return SelectionItem{};
  }
  const bool listed =
      std::ranges::any_of(after.regions, [&](const ProfilePickRegion& r) { return r.sketch == item.id; });
  if (!sketch || !listed)
    return SelectionItem{};
  const auto match = eval::region_ref_match(sketch->profiles, doc::RegionRef{old->ids, old->label});
  // The match must also be in the new cache, so that a selected region is one that can be picked.
  if (!match || !find_region(after, item.id, static_cast<std::uint32_t>(*match)))
    return SelectionItem{};
  return region_item(item.id, static_cast<std::uint32_t>(*match));
}

// Only the last sketch before the marker is considered; an earlier one is never tried in its
// place.
std::optional<SelectionItem> default_profile_pick(const App& app) {
  const doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  const std::size_t end = std::min<std::size_t>(d->recipe.marker, d->recipe.steps.size());
  for (std::size_t i = end; i-- > 0;) {
    const doc::Step& s = d->recipe.steps[i];
    if (!std::holds_alternative<doc::Sketch>(s.kind))
      continue;
    std::size_t count = 0;
    std::uint32_t index = 0;
    for (const ProfilePickRegion& r : app.caches.profile_picks->regions) {
      if (r.sketch == s.id) {
        ++count;
        index = r.index;
      }
    }
    // No cached region can mean that the sketch is hidden, not evaluated or without regions; the
    // whole sketch is offered then. With several regions the choice is left to the user.
    if (count == 0)
      return sketch_selection_item(s.id);
    if (count == 1)
      return region_item(s.id, index);
    return std::nullopt;
  }
  return std::nullopt;
}

// Stored regions that match nothing now are left out. If none is left, the whole sketch is picked,
// so the result is never empty.
std::vector<SelectionItem> profile_sel_to_picks(const App& app, std::uint64_t sketch,
                                                std::span<const doc::RegionRef> regions) {
  std::vector<SelectionItem> out;
  const eval::CSketch* evaluated = evaluated_sketch(app, sketch);
  if (!regions.empty() && evaluated) {
    for (const doc::RegionRef& ref : regions) {
      if (const auto match = eval::region_ref_match(evaluated->profiles, ref))
        out.push_back(region_item(sketch, static_cast<std::uint32_t>(*match)));
    }
  }
  if (out.empty())
    out.push_back(sketch_selection_item(sketch));
  return out;
}

std::vector<Vec3f32> picked_region_points(const ProfilePickCache& cache,
                                          std::span<const SelectionItem> picks) {
  std::vector<Vec3f32> out;
  // Walking the cache instead of the picks adds a region once even if it was picked twice.
  for (const ProfilePickRegion& r : cache.regions) {
    const bool picked = std::ranges::any_of(picks, [&](const SelectionItem& i) {
      return i.kind == kSelectionRegion && i.id == r.sketch && i.index == r.index;
    });
    if (picked)
      out.insert(out.end(), r.triangles.begin(), r.triangles.end());
  }
  return out;
}

} // namespace kovra::app::tools::model
