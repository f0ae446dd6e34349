#pragma once

// What a position of the sketch plane means to the tools: the snap of the cursor onto an existing
// point, a line's midpoint, a curve or the grid, pulled onto the horizontal or vertical through
// the previous point; the entity under the cursor; the closest point of an entity; the
// constraint that keeps a newly created point on what it snapped to; and the small geometric
// helpers of the sketch input. Every nearest search is one pass over the entity list in id
// order that takes a candidate only when strictly nearer, so ties go to the lower id and the
// origin (id 0) before any entity.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-core/src/geom.hpp"

namespace kovra::app::tools::sketch {

// A found entity and its distance from the searched position.
struct NearEntity {
  SkId id = 0;
  double distance = 0.0;
  friend bool operator==(const NearEntity&, const NearEntity&) = default;
};

// The closest point of an entity and its distance.
struct ClosestOnEntity {
  Vec2 pos;
  double distance = 0.0;
  friend bool operator==(const ClosestOnEntity&, const ClosestOnEntity&) = default;
};

// Search steps. Points are the origin and the point entities; curves are lines, circles, arcs and
// splines; ids in `skip` are never candidates.
[[nodiscard]] std::optional<NearEntity> sketch_nearest_point_from(const kovra::sketch::SketchData& data,
                                                                  Vec2 p, std::span<const SkId> skip);
// The nearest point lying closer than r.
[[nodiscard]] std::optional<SkId> sketch_first_point_within(const kovra::sketch::SketchData& data, Vec2 p,
                                                            double r, std::span<const SkId> skip);
[[nodiscard]] std::optional<NearEntity> sketch_nearest_curve_from(const kovra::sketch::SketchData& data,
                                                                  Vec2 p, std::span<const SkId> skip);
// The nearest curve whose closest point lies closer than r.
[[nodiscard]] std::optional<SkId> sketch_first_curve_within(const kovra::sketch::SketchData& data, Vec2 p,
                                                            double r, std::span<const SkId> skip);

// The closest point of a curve; none for points, deleted entities and curves that do not
// resolve (a spline of fewer than two points among them).
[[nodiscard]] std::optional<ClosestOnEntity> sketch_closest_on_entity(const kovra::sketch::SketchData& data,
                                                                      SkId id, Vec2 p);
[[nodiscard]] std::optional<ClosestOnEntity> sketch_closest_on_entity(const SketchSession& session, SkId id,
                                                                      Vec2 p);
// The closest point of a polyline: each segment's clamped projection, a later one taken only
// when strictly nearer; none for an empty list.
[[nodiscard]] std::optional<ClosestOnEntity> polyline_closest_point(std::span<const Vec2> points, Vec2 p);

// The cursor snapped for a drawing tool, `r` the pick radius; `previous` gives the axis hint.
[[nodiscard]] SketchSnap sketch_snap_point(const SketchSession& session, Vec2 cursor, double r,
                                           std::optional<Vec2> previous);
// The entity under the cursor: a point closer than r (the origin included), else the nearest
// curve closer than r.
[[nodiscard]] std::optional<SkId> sketch_pick_entity(const SketchSession& session, Vec2 cursor, double r);
// The nearest curve closer than r (the modify tools' pick).
[[nodiscard]] std::optional<SkId> sketch_pick_curve(const SketchSession& session, Vec2 cursor, double r);

// Keeps a newly created point `point` on what it snapped to, in the quiet mode of the
// over-constraint rule; nothing for free and grid snaps.
void sketch_apply_snap_constraint(SketchSession& session, SkId point, SnapKind kind, SkId target);

// Of four point ids, the one whose point lies nearest the position (the first of equals); a
// point that does not exist counts as lying on the position.
[[nodiscard]] SkId sketch_nearest_of_four(const SketchSession& session, const std::array<SkId, 4>& ids,
                                          Vec2 p);
// The point a snap stands for: the snapped point, or a new point at the snap's position.
struct SnapPoint {
  SkId id = 0;
  bool created = false;
  friend bool operator==(const SnapPoint&, const SnapPoint&) = default;
};
[[nodiscard]] SnapPoint sketch_point_for_snap(SketchSession& session, const SketchSnap& snap);

// Helpers.
[[nodiscard]] std::vector<Vec2> sketch_point_positions(const kovra::sketch::SketchData& data,
                                                       std::span<const SkId> ids);
[[nodiscard]] std::vector<std::pair<SkId, Vec2>>
sketch_point_positions_ids(const kovra::sketch::SketchData& data, std::span<const SkId> ids);
// centre + radius·(cos(kπ/4), sin(kπ/4)) for k from `first` up to, not including, `last`.
[[nodiscard]] std::vector<Vec2> octagon_points(Vec2 centre, double radius, int first, int last);
// Model points into the coordinates of the sketch plane (origin, normal, x direction).
[[nodiscard]] std::vector<Vec2> plane_project_points(const core::PlaneFrame& plane,
                                                     std::span<const std::array<float, 3>> points);
void u32_list_remove(std::vector<SkId>& list, SkId id);
// One sampled model edge: its display polyline and whether its end meets its start.
struct EdgePolyline {
  std::vector<std::array<float, 3>> points;
  bool closed = false;
};
// The display polylines of a picked model edge (body id, edge id) in every given body with that id,
// in drawing order; the input of projecting an edge into the sketch.
[[nodiscard]] std::vector<EdgePolyline> edge_polylines_of_picks(std::span<const BodyView* const> bodies,
                                                                std::uint64_t body, std::uint32_t edge);
// Where the item stands in the selection: entities by id, constraints and texts by index.
[[nodiscard]] std::optional<std::size_t> sketch_selection_position(const SketchSession& session,
                                                                   const SketchItemRef& item);

} // namespace kovra::app::tools::sketch
