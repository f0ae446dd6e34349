#pragma once

// Profiles of the profile tools (extrude, revolve, emboss, sweep, loft): the closed regions of the
// visible sketches that the view offers for picking (the pick cache, rebuilt with the App's other
// caches after every document change), region picks that follow their geometry when a recompute
// renumbers the regions, the default pick of a command, and a profile slot turned into the
// profile a step stores and back. A region pick names a region by its index within one
// evaluation of its sketch; steps store region references (boundary ids and a label point)
// instead, which survive a recompute.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/region/region.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::model {

using Vec3f32 = std::array<float, 3>;

// One pickable region of a visible sketch.
struct ProfilePickRegion {
  std::uint64_t sketch = 0;
  std::uint32_t index = 0;
  std::vector<Vec3f32> triangles; // three points per triangle, in the model
  std::vector<std::uint64_t> ids; // boundary entity ids, sorted, distinct
  std::optional<eval::RegionPoint> label;
  double area = 0.0;
  // The sketch plane: origin, x and y directions, and their cross product.
  Vec3f32 origin{}, x{}, y{}, normal{};
  friend bool operator==(const ProfilePickRegion&, const ProfilePickRegion&) = default;
};

struct ProfilePickCache {
  std::vector<ProfilePickRegion> regions; // sketches in timeline order, regions in their order
  friend bool operator==(const ProfilePickCache&, const ProfilePickCache&) = default;
};

struct NoProfilePicked {
  friend bool operator==(const NoProfilePicked&, const NoProfilePicked&) = default;
};
struct SketchProfile {
  std::uint64_t sketch = 0;
  std::vector<doc::RegionRef> regions; // empty: the whole sketch
  friend bool operator==(const SketchProfile&, const SketchProfile&) = default;
};
struct ProfileError {
  std::string text;
  friend bool operator==(const ProfileError&, const ProfileError&) = default;
};
using ProfileInput = std::variant<NoProfilePicked, SketchProfile, ProfileError>;

[[nodiscard]] ProfileInput resolve_profile_input(const App& app, std::span<const SelectionItem> picks);
[[nodiscard]] std::expected<std::vector<doc::RegionRef>, std::string>
profile_region_still_valid(const App& app, std::uint64_t sketch, std::span<const SelectionItem> picks);

// Empty in the demo document.
[[nodiscard]] ProfilePickCache build_profile_pick_cache(const App& app);
// The item after a recompute: a region pick moved to the region of the same geometry, or the
// empty item when there is none; every other item unchanged.
[[nodiscard]] SelectionItem remap_profile_selection(const App& app, const ProfilePickCache& before,
                                                    const ProfilePickCache& after, const SelectionItem& item);

[[nodiscard]] std::optional<SelectionItem> default_profile_pick(const App& app);
[[nodiscard]] std::vector<SelectionItem> profile_sel_to_picks(const App& app, std::uint64_t sketch,
                                                              std::span<const doc::RegionRef> regions);

[[nodiscard]] std::vector<Vec3f32> picked_region_points(const ProfilePickCache& cache,
                                                        std::span<const SelectionItem> picks);
// Plane coordinates to the model: origin + u·x + v·y, triangles whose indexes leave the point list
// skipped.
[[nodiscard]] std::vector<Vec3f32> region_points_3d(std::span<const eval::RegionPoint> points,
                                                    std::span<const eval::RegionTriangle> triangles,
                                                    const Vec3f32& origin, const Vec3f32& x,
                                                    const Vec3f32& y);

} // namespace kovra::app::tools::model
