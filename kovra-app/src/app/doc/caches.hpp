#pragma once

// What the App keeps of its active document for drawing and picking, rebuilt by one operation
// after every change of the document: the displayed bodies (with a preview, the preview's), the
// committed bodies and their records (without the previewed step), the preview marks, the view's
// snap points, the curves and elements of the visible sketches, the construction items, the
// cosmetic thread lines and the pickable sketch regions. Every list is shared and immutable, so a
// panel may hold one while the next refresh replaces it.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"

namespace kovra::doc {
struct Document;
}

namespace kovra::app {

class App;
struct SelectionItem;

// About as many edge polylines as a frame finds the snap points of well within its budget; a body
// of more has them made on a worker.
inline constexpr std::size_t kInlineSnapEdges = 20'000;

// The snap points of one body's edges: either made at once, or, for a body of many edges (a scan
// has hundreds of thousands), made on a worker thread, so that the frame in which the body arrives
// does not wait for them. Reading the points waits for that worker; picking reads them only once
// the body's pick index is there, whose own worker reads them first, so a frame waits for them
// only when something asks for the vertices of a body that has just arrived. Copies share the
// points.
class SnapPoints {
public:
  SnapPoints() = default;
  SnapPoints(std::vector<Vec3f> points); // NOLINT: a list converts
  SnapPoints(std::initializer_list<Vec3f> points) : SnapPoints(std::vector<Vec3f>(points)) {}
  // The snap points of the polylines, made on a worker (at once when no thread can be started).
  [[nodiscard]] static SnapPoints made_aside(SharedList<Polyline> edges);

  // Whether the points are there (reading them would not wait).
  [[nodiscard]] bool ready() const noexcept;
  // The points, once made.
  [[nodiscard]] const std::vector<Vec3f>& list() const;
  [[nodiscard]] std::size_t size() const { return list().size(); }
  [[nodiscard]] bool empty() const { return list().empty(); }
  [[nodiscard]] const Vec3f& operator[](std::size_t i) const { return list()[i]; }
  [[nodiscard]] auto begin() const { return list().begin(); }
  [[nodiscard]] auto end() const { return list().end(); }
  friend bool operator==(const SnapPoints& a, const SnapPoints& b) { return a.list() == b.list(); }

private:
  struct Making;
  std::shared_ptr<const std::vector<Vec3f>> points_;
  std::shared_ptr<Making> making_; // while made on a worker; then `points_` is left unset
};

// The snap points of one displayed body: the distinct end points of its edge polylines.
struct SnapBody {
  std::uint64_t id = 0; // packed body id
  SnapPoints vertices;
  friend bool operator==(const SnapBody&, const SnapBody&) = default;
};

// The curves of one visible sketch, as display polylines with every point in one list. The lists
// view the sketch result's own single-precision points, so the view draws and picks a drawing's
// curves from the one copy the recompute made.
struct SketchCurves {
  std::uint64_t step = 0;
  SharedList<Vec3f> points;
  SharedList<std::uint32_t> starts; // curve i is points [starts[i], starts[i + 1]); none without curves

  SketchCurves() = default;
  SketchCurves(std::uint64_t step, SharedList<Vec3f> points, SharedList<std::uint32_t> starts)
      : step(step), points(std::move(points)), starts(std::move(starts)) {}
  // A copy of the polylines.
  SketchCurves(std::uint64_t step, std::span<const Polyline> curves);
  SketchCurves(std::uint64_t step, std::initializer_list<Polyline> curves)
      : SketchCurves(step, std::span<const Polyline>(curves.begin(), curves.size())) {}

  [[nodiscard]] std::size_t size() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }
  [[nodiscard]] std::span<const Vec3f> curve(std::size_t i) const noexcept {
    return points.span().subspan(starts[i], starts[i + 1] - starts[i]);
  }
  friend bool operator==(const SketchCurves&, const SketchCurves&) = default;
};

// One closed profile region of a visible sketch, as region picking reads it: its loops in the
// sketch plane's coordinates, the sketch's step, its area (mm²), its index within the sketch and
// the plane frame (origin, u and v axes) that maps plane coordinates into the model.
struct ProfileRegionEntry {
  eval::RegionPolylines loops;
  std::uint64_t step = 0;
  double area = 0.0;
  std::uint32_t index = 0;
  Vec3f origin{}, u{}, v{};
  friend bool operator==(const ProfileRegionEntry&, const ProfileRegionEntry&) = default;
};

// One line of a visible sketch as picking measures it on the screen: the sketch's step, the
// sketch entity and its points as a polyline.
struct SketchLineEntry {
  std::uint64_t step = 0;
  std::uint64_t entity = 0;
  Polyline points;
  friend bool operator==(const SketchLineEntry&, const SketchLineEntry&) = default;
};

// The 3D view's pick data of the document, in this order: per committed body its packed id and
// snap points; the visible sketches' curves it was made with; then the profile regions and the
// sketch lines, which start empty and are filled by the refresh.
struct DocViewCache {
  std::vector<SnapBody> bodies;
  std::shared_ptr<const std::vector<SketchCurves>> sketch_curves;
  std::vector<ProfileRegionEntry> regions;
  std::vector<SketchLineEntry> sketch_lines;
};

// One point or line of a visible sketch (a point has both ends at its place).
struct SketchElement {
  std::uint64_t step = 0;
  std::uint64_t id = 0; // the sketch entity's id
  Vec3f a{}, b{};
  friend bool operator==(const SketchElement&, const SketchElement&) = default;
};

// A construction element to draw, with the id of the step that made it (built by
// tools/edit/construct_display.cpp). Its shape as the view draws and picks it: a plane
// (0) is the rectangle about `a` with the half extents `b` and `c`, an axis (1) the segment from
// `a` to `b`, a point (2) `a` alone.
struct ConstructDisplayItem {
  std::uint64_t step = 0;
  std::uint32_t shape = 0;
  Vec3f a{}, b{}, c{};
  friend bool operator==(const ConstructDisplayItem&, const ConstructDisplayItem&) = default;
};

// The pickable regions of the visible sketches (the profile tools' cache).
using ProfilePickCache = tools::model::ProfilePickCache;

using BodyList = std::vector<BodyView>;
using BodyRecords = std::map<doc::BodyId, doc::BodyEntry>;

struct DocCaches {
  // Current display list (with a preview shown, the preview's results).
  std::shared_ptr<const BodyList> bodies = std::make_shared<const BodyList>();
  // Committed display list: the same list without a preview; left as it was while one is shown.
  std::shared_ptr<const BodyList> pick_bodies = std::make_shared<const BodyList>();
  // Copies of the document's body table, replaced only while no preview is shown.
  std::shared_ptr<const BodyRecords> committed_records = std::make_shared<const BodyRecords>();
  // Preview marks: slots of the current display list drawn tinted and hatched.
  std::vector<std::uint32_t> tinted;
  std::vector<std::uint32_t> hole_marked;
  std::shared_ptr<const DocViewCache> view_cache = std::make_shared<const DocViewCache>();
  std::shared_ptr<const std::vector<SketchCurves>> sketch_curves =
      std::make_shared<const std::vector<SketchCurves>>();
  std::shared_ptr<const std::vector<SketchElement>> sketch_elements =
      std::make_shared<const std::vector<SketchElement>>();
  std::shared_ptr<const std::vector<ConstructDisplayItem>> construction =
      std::make_shared<const std::vector<ConstructDisplayItem>>();
  std::shared_ptr<const std::vector<Polyline>> thread_lines = std::make_shared<const std::vector<Polyline>>();
  std::shared_ptr<const ProfilePickCache> profile_picks = std::make_shared<const ProfilePickCache>();
  // The timeline's entries.
  std::shared_ptr<const std::vector<MockFeature>> steps = std::make_shared<const std::vector<MockFeature>>();
  // Set by the refresh: the next frame rebuilds the view's draw lists.
  bool scene_dirty = false;
  // The last display list made from a real document's results and the geometry each of its
  // entries was made from: a refresh over the same results hands out the same list again
  // instead of copying every mesh.
  std::shared_ptr<const BodyList> display_source;
  std::vector<std::weak_ptr<const doc::BodyGeom>> display_geoms;
  // The committed list `view_cache` was made from.
  std::shared_ptr<const BodyList> view_cache_source;
  // A body of more edge polylines has its snap points made on a worker.
  std::size_t inline_snap_edges = kInlineSnapEdges;
};

// Rebuilds the caches from the active document, prunes the selection to what still exists and
// marks the view's scene as changed; nothing at all while a real document's recompute runs (the
// frame refreshes when it takes the result).
void refresh_doc_caches(App& app);
// The same, and asks the view to fit all bodies once when the committed display list went from
// empty to not empty (the callers that show a model's first bodies).
void refresh_doc_caches_and_fit(App& app);

// The helpers of the refresh, for its callers and tests.
// The distinct end points of the edge polylines (closer than 1e-4 counts as one), first seen first.
[[nodiscard]] std::vector<Vec3f> snap_vertices(const BodyView& body);
// The view cache of the committed bodies; the snap points of a body of more than `inline_edges`
// polylines are made on a worker.
[[nodiscard]] DocViewCache doc_view_cache_new(std::span<const BodyView> committed,
                                              std::shared_ptr<const std::vector<SketchCurves>> curves,
                                              std::size_t inline_edges = kInlineSnapEdges);
// Keeps origin elements; faces, edges, vertices and bodies of the listed bodies; sketches,
// regions and sketch lines of the listed steps; construction elements of the listed items.
void selection_prune(std::vector<SelectionItem>& items, const std::unordered_set<std::uint64_t>& body_ids,
                     const std::unordered_set<std::uint64_t>& step_ids,
                     const std::vector<ConstructDisplayItem>& construction);
// The indexes of display entries whose body the document lists as made by `step`, in list order.
[[nodiscard]] std::vector<std::uint32_t>
display_indexes_of_step(const doc::Document& doc, std::span<const BodyView> list, std::uint64_t step);
// Removes from `indexes` the entries whose display body has the packed id.
void drop_body_indexes(std::vector<std::uint32_t>& indexes, std::span<const BodyView> list,
                       std::uint64_t packed);

} // namespace kovra::app
