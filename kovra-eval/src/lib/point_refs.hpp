#pragma once

// Point and axis references of steps turned into numbers, the edge resolvers several steps share
// (the line of a straight edge, a point along an edge, the circle of a circular edge) and the
// reverse: the vertex reference of a point of a body, for the application's point pickers.
//
// Everything but elements_at_point runs inside the evaluation of one step; failures are the
// Czech texts that become the step's error. elements_at_point runs on the UI thread on a
// finished body and never insists on owning its solid.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::eval {

using Vec3d = std::array<double, 3>;

// An axis line with the place and size at which elements built on it are drawn. dir is a unit
// vector for origin axes, construction axes and edges; for sketch lines and explicit axes it is
// as written (users normalise where they need to). size: half the edge length for edges, the
// line's length for sketch lines, 0 where nothing gives a length.
struct AxisLine {
  Vec3d origin{};
  Vec3d dir{};
  Vec3d center{};
  double size = 0;
};

struct EdgePosition {
  Vec3d point{};
  Vec3d tangent{};
  double half_length = 0; // half the display polyline's length; 0 without one
};

struct EdgeCircle {
  Vec3d center{};
  Vec3d normal{}; // unit
};

[[nodiscard]] std::expected<Vec3d, std::string> resolve_point_ref(const EvalContext& ctx,
                                                                  const doc::PointRef& ref);
[[nodiscard]] std::expected<AxisLine, std::string> resolve_axis_ref(const EvalContext& ctx,
                                                                    const doc::AxisRef& ref);
// The 0-based index of a face or an edge; "odkaz není plocha" / "odkaz není hrana" for a name of
// another kind, "ztracený odkaz: ·" when it resolves to nothing.
[[nodiscard]] std::expected<std::uint32_t, std::string>
resolve_topo_ref_of_kind(const EvalContext& ctx, const doc::TopoRef& ref, doc::ElemKind kind);
// The point of a vertex name: where edges bounded only by the vertex's faces end. Falls back to
// the hint point with a warning when the body or the vertex is lost.
[[nodiscard]] std::expected<Vec3d, std::string> resolve_vertex_ref(const EvalContext& ctx,
                                                                   const doc::TopoRef& ref);
[[nodiscard]] std::expected<AxisLine, std::string> line_of_edge_ref(const EvalContext& ctx,
                                                                    const doc::TopoRef& ref);
// The position is clamped to [0, 1].
[[nodiscard]] std::expected<EdgePosition, std::string>
point_on_edge_ref(const EvalContext& ctx, const doc::TopoRef& ref, double position);
[[nodiscard]] std::expected<EdgeCircle, std::string> edge_circle_of_ref(const EvalContext& ctx,
                                                                        const doc::TopoRef& ref);

// A vertex reference for a point within 0.001 mm of edge ends of the body, or none.
[[nodiscard]] std::optional<doc::TopoRef> elements_at_point(const CBody& body, const Vec3d& point);

// Start and end of an edge: the kernel's when the solid is exact and owned here, else the ends
// of the display polyline; none without either. Never fatal.
[[nodiscard]] std::optional<std::pair<Vec3d, Vec3d>>
edge_end_points(const occt::EdgePolylines* lines, const BodyGeom& geom, std::uint32_t edge_index);
// The edge's display polyline in double precision; none below 2 points.
[[nodiscard]] std::optional<std::vector<Vec3d>> display_edge_points(const occt::EdgePolylines* lines,
                                                                    std::uint32_t edge_index);
// The edge lines of a record's display data, or null.
[[nodiscard]] const occt::EdgePolylines* body_edge_lines(const CBody& body) noexcept;

// origin + d̂ ((p − origin) · d̂), the direction's length floored at 1e-12.
[[nodiscard]] Vec3d project_point_on_line(const Vec3d& origin, const Vec3d& dir, const Vec3d& p);
[[nodiscard]] double polyline_length(std::span<const Vec3d> points);

} // namespace kovra::eval
