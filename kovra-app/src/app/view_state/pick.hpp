#pragma once

// Picking in the 3D view: which element lies under the cursor (vertices within 8 points before
// edges and sketch lines within 6, then regions, sketch curves, construction elements, and last
// the face or body the cursor ray meets), of what is visible and of the kinds the context
// accepts; and everything a selection rectangle catches. Ray casting against the display meshes
// of the visible bodies finds the nearest hit along a ray, hits in the part a section removes
// skipped; each body's triangles get a bounding-volume hierarchy that answers exactly what a
// scan of every triangle in order answers. The measures picking compares under the cursor: how
// far an edge or sketch line lies from the cursor on the screen, and which sketch profile region
// the cursor ray meets first where regions nest.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-core/src/fnv.hpp"

namespace kovra::app {

class App;

// Distance along the (unit) ray direction to the nearest triangle hit, or none.
[[nodiscard]] std::optional<float> ray_cast_bodies(std::span<const BodyView> bodies,
                                                   std::span<const std::uint64_t> hidden, const Ray& ray,
                                                   const SectionView& section);

// What one pick under the cursor reads: the frame's matrices and view rectangle, the cursor ray
// (unit direction), the cursor in points, the document's pick data and the view's section.
struct PickRay {
  ViewportMatrices matrices;
  Ray ray;
  std::array<float, 2> cursor{};
  const DocViewCache* cache = nullptr;
  const SectionView* section = nullptr;
};

// A profile region under the cursor: kind 6 (a region), its index within its sketch, the
// sketch's step and where the ray meets the region's plane.
struct RegionHit {
  std::uint8_t kind = 6;
  std::uint32_t index = 0;
  std::uint64_t step = 0;
  Vec3f point{};
  friend bool operator==(const RegionHit&, const RegionHit&) = default;
};

// The region of the cache's regions that the ray meets in front of the eye, not cut away by an
// enabled section and, given the point of a face already hit, not behind that face by more than
// 0.05 mm plus 0.2 % of the distance (so a sketch lying on the face is still found). Of regions
// that contain the point, the smallest wins (the first of equal areas): nested regions give the
// innermost one.
[[nodiscard]] std::optional<RegionHit> pick_profile_region(const PickRay& pick,
                                                           const std::optional<Vec3f>& face_hit);

struct PolylineHit {
  float distance = 0.0f; // points
  Vec3f point{};
  friend bool operator==(const PolylineHit&, const PolylineHit&) = default;
};

// How far the polyline lies from the cursor on the screen, measured per segment at its point
// nearest the cursor ray (a segment along the ray at its end nearer the eye), with that point;
// the first of equal distances. None for fewer than two points or when every candidate lies
// behind the eye.
[[nodiscard]] std::optional<PolylineHit> polyline_screen_hit(std::span<const Vec3f> points,
                                                             const PickRay& pick);

// Pick distances in points: vertices and construction points are taken within 8, edges, sketch
// lines, sketch curves and construction outlines within 6.
inline constexpr float kPickPointRadius = 8.0f;
inline constexpr float kPickLineRadius = 6.0f;

// The accept flags of a pick, by pick class (face, edge, vertex, body, sketch, construction and
// origin elements, region, sketch line).
using AcceptFlags = std::array<bool, 8>;

// The picked item and the model point where it was hit; kind 255 when nothing was hit.
struct PickHit {
  SelectionItem item;
  Vec3f point{};
  friend bool operator==(const PickHit&, const PickHit&) = default;
};

struct PickCandidate {
  PickHit hit;
  float distance = 0.0f; // points from the cursor
};

// A bounding-volume hierarchy over one display body's triangles, with the boxes of its triangles
// and of its lines (edge polylines and vertices) that the screen tests start with. Immutable once
// built; boxes are grown by a small margin so that rounding never drops a hit.
//
// A large body keeps its index as long as it is shown, so the index is kept small: a full binary
// tree stored by levels (node k's children are 2k + 1 and 2k + 2, the leaves come last), leaves
// of a dozen triangles, every box but the root's stored in six bytes against its parent's box,
// and the triangle numbers grouped by leaf in three bytes each (four past 2^24 triangles). That
// is about four bytes a triangle, where boxes of floats and 32-bit numbers took twelve.
class BodyPickIndex {
public:
  BodyPickIndex() = default;
  // With a stop requested part way, what is left unbuilt makes the index incomplete: a build
  // that is stopped is thrown away. Built on up to `threads` threads, the calling one among them;
  // the index is the same whatever their number.
  BodyPickIndex(const BodyView& body, const std::vector<Vec3f>* vertices, std::stop_token stop = {},
                std::size_t threads = 1);

  // Per axis the low bounds, then per axis the high bounds, each in 255ths of the parent box's
  // extent above its low bound (255 standing for its high bound), rounded outward.
  using PackedBox = std::array<std::uint8_t, 6>;
  // The box of a node whose parent's box is `parent`.
  [[nodiscard]] static Box3 unpack(const Box3& parent, const PackedBox& box) noexcept;
  // The code of `box` (inside `parent`) that unpacks to the smallest box holding it.
  [[nodiscard]] static PackedBox pack(const Box3& parent, const Box3& box) noexcept;

  [[nodiscard]] bool empty() const noexcept { return leaves_ == 0; }
  [[nodiscard]] const Box3& root_box() const noexcept { return root_; }
  // Of the nodes after the root, in node order.
  [[nodiscard]] std::span<const PackedBox> boxes() const noexcept { return boxes_; }
  [[nodiscard]] bool is_leaf(std::uint32_t node) const noexcept { return node + 1 >= leaves_; }
  // Where the triangles of a leaf lie in the order: [first, last).
  [[nodiscard]] std::array<std::uint32_t, 2> leaf_range(std::uint32_t node) const noexcept;
  // The triangle number at a place in the order.
  [[nodiscard]] std::uint32_t triangle_at(std::uint32_t k) const noexcept;
  // Of the edge polylines and vertices; none when the body has neither.
  [[nodiscard]] const std::optional<Box3>& line_box() const noexcept { return line_box_; }

private:
  struct Builder;
  struct FreeBuffer {
    void operator()(void* p) const noexcept;
  };

  Box3 root_{};
  std::vector<PackedBox> boxes_;
  std::unique_ptr<void, FreeBuffer> order_; // triangle numbers, grouped by leaf, little-endian
  std::uint32_t triangles_ = 0;
  std::uint32_t leaves_ = 0;
  std::uint32_t bottom_ = 0; // the first node of the deepest level
  std::uint32_t order_bytes_ = 3;
  std::optional<Box3> line_box_;
};

struct PickIndexBuild;

// The indexes of a body list, built once per list (and the pick data it was built with) the
// first time it is picked from; the App keeps one. A list of more triangles than `inline_triangles`
// is indexed on a worker thread, so the frame in which a large body arrives does not wait for it.
struct PickIndexCache {
  std::shared_ptr<const std::vector<BodyView>> bodies;
  std::shared_ptr<const DocViewCache> cache;
  std::vector<BodyPickIndex> index; // one per entry of `bodies`, once built
  // About what one frame indexes well within its budget.
  std::size_t inline_triangles = 50'000;
  // The worker's build of the indexes of `bodies`, while it runs.
  std::shared_ptr<PickIndexBuild> building;
};
// The index of each of `visible` (pointers into the cache's list), rebuilding the cache when
// its list or pick data changed; waits for a build the worker has begun.
[[nodiscard]] std::vector<const BodyPickIndex*>
pick_index_for(PickIndexCache& cache, const std::shared_ptr<const std::vector<BodyView>>& bodies,
               const std::shared_ptr<const DocViewCache>& view_cache,
               std::span<const BodyView* const> visible);
// The same without waiting: none while the worker still builds the indexes of a large list (the
// build is begun here when the list or its pick data changed).
[[nodiscard]] std::optional<std::vector<const BodyPickIndex*>>
pick_index_if_ready(PickIndexCache& cache, const std::shared_ptr<const std::vector<BodyView>>& bodies,
                    const std::shared_ptr<const DocViewCache>& view_cache,
                    std::span<const BodyView* const> visible);
// Whether a worker is building indexes that no frame has taken yet.
[[nodiscard]] bool pick_index_building(const PickIndexCache& cache) noexcept;
// Distance along the ray to the nearest triangle hit of the shown bodies of `bodies`, through the
// cache's indexes when it holds those of this very list; without them a list the frame can scan
// is tried triangle by triangle, a larger one is not hit until its indexes are ready (nothing is
// built here).
[[nodiscard]] std::optional<float> ray_cast_bodies(const PickIndexCache& cache,
                                                   const std::shared_ptr<const std::vector<BodyView>>& bodies,
                                                   std::span<const std::uint64_t> hidden, const Ray& ray,
                                                   const SectionView& section);

// The nearest triangle hit of the ray: the body (its position in `bodies` and its id), the face
// number of the triangle (0 past the end of the face numbers), the triangle and the distance
// along the ray. A strictly smaller distance wins, the earlier triangle of equal ones; hits in
// the part an enabled section removes do not count. With `index` (one entry per body, or null
// for a body without one) the hierarchies answer, else every triangle is tried in order; both
// give the same hit.
struct BodyRayHit {
  std::size_t slot = 0;
  std::uint64_t body = 0;
  std::uint32_t face = 0;
  std::uint32_t triangle = 0;
  float t = 0.0f;
  friend bool operator==(const BodyRayHit&, const BodyRayHit&) = default;
};
[[nodiscard]] std::optional<BodyRayHit> ray_cast_bodies(std::span<const BodyView* const> bodies,
                                                        std::span<const BodyPickIndex* const> index,
                                                        const Ray& ray, const SectionView* section);

// The shape a construction element is drawn and picked by; none for an unknown shape code.
[[nodiscard]] std::optional<PickShape> construction_pick_shape(const ConstructDisplayItem& item);

// Everything one pick reads: the frame's matrices, the cursor ray and cursor and the pick data
// (`at`); the visible bodies with their indexes (may be empty); the construction elements; the
// eye; the accept flags.
struct PickQuery {
  PickRay at;
  std::span<const BodyView* const> bodies;
  std::span<const BodyPickIndex* const> index;
  std::span<const ConstructDisplayItem> constructions;
  Vec3f eye{};
  AcceptFlags accept{};
};

// Whether the point is seen from the eye: not cut away by the section, and the first body the
// eye ray meets lies no nearer than the point less 0.2 % of its distance and 0.05 mm (a point on
// a surface sees itself).
[[nodiscard]] bool pick_point_visible(const PickQuery& q, const Vec3f& p);
// The nearest visible candidate by screen distance (equal distances in gathering order); kind
// 255 when none is visible. Sorts the list.
[[nodiscard]] PickHit pick_best_visible(const PickQuery& q, std::vector<PickCandidate>& candidates);
[[nodiscard]] PickHit pick_under_cursor(const PickQuery& q);

// A selection rectangle in points (borders inside).
struct ScreenRect {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
// What the rectangle catches, whatever hides it: per visible body in order only the first
// accepted of the whole body, its faces, its edges or its vertices; then sketches, regions (not
// with the sketch flag) and construction elements. In window mode a set of points is caught when
// all of its points are inside, crossing when one is.
[[nodiscard]] std::vector<SelectionItem> pick_rectangle(const PickQuery& q, const ScreenRect& rect,
                                                        bool crossing);

// Feeds the items to the hasher: the kind, then for bodies, sketches and construction elements
// the id, for origin elements the sub-kind, for sketch lines id and second, for the rest id and
// index.
void selection_items_hash(std::span<const SelectionItem> items, core::Fnv1a64& h);

} // namespace kovra::app
