#pragma once

// Parts of a mesh body and the region and placement operations of the STL steps.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovra-mesh/src/lib.hpp"

namespace kovra::mesh {

struct PieceRecord {
  Vec3 min{};
  Vec3 max{};
  double volume = 0.0;
  std::uint64_t triangles = 0;
};

struct PieceStats {
  std::vector<PieceRecord> pieces;
  double total_volume = -0.0;
};

[[nodiscard]] std::uint64_t mesh_piece_count(const MeshBody& body);
// Largest volume first; ties keep the decomposition order.
[[nodiscard]] std::vector<MeshBody> mesh_pieces(const MeshBody& body);
[[nodiscard]] PieceStats mesh_piece_stats(const MeshBody& body);
// The warning for an export, or nothing when the body passes.
[[nodiscard]] std::optional<std::string> check_mesh_pieces(const PieceStats& stats, std::uint64_t expected);
// The separate solids, each with the voids that lie inside it; largest first.
[[nodiscard]] std::vector<MeshBody> mesh_split_solids(const MeshBody& body);

struct MeshPlane {
  Vec3 origin{};
  Vec3 normal{};
};

// A planar face for laying one body against another: its centroid and unit normal.
struct StickFace {
  Vec3 centroid{};
  Vec3 normal{};
};

[[nodiscard]] Transform12 world_to_plane_matrix(const MeshPlane& plane);
// A zero axis names no rotation and is refused.
[[nodiscard]] std::expected<Transform12, std::string> rotation_about_axis(const Vec3& centre,
                                                                          const Vec3& axis, double angle_deg);
[[nodiscard]] std::expected<Transform12, std::string>
stick_transform(const StickFace& moving, const StickFace& target, double overlap);
[[nodiscard]] std::optional<Vec3> mesh_section_centroid(const MeshBody& body, const MeshPlane& plane);
[[nodiscard]] std::optional<std::pair<double, double>> mesh_extent_along(const MeshBody& body,
                                                                         const MeshPlane& plane);
[[nodiscard]] MeshResult<MeshBody> mesh_move_region_warp(const MeshBody& body, const MeshPlane& plane,
                                                         double distance);
[[nodiscard]] MeshResult<MeshBody> mesh_move_region_boolean(const MeshBody& body, const MeshPlane& plane,
                                                            double distance);
[[nodiscard]] MeshResult<MeshBody> mesh_rotate_region(const MeshBody& body, const MeshPlane& plane,
                                                      const Vec3& axis_point, double angle_deg);
// (inside, outside)
[[nodiscard]] MeshResult<std::pair<MeshBody, MeshBody>> mesh_split_by(const MeshBody& body,
                                                                      const MeshBody& tool);
[[nodiscard]] MeshResult<MeshBody> mesh_linear_pattern(const MeshBody& body, const Vec3& step,
                                                       std::uint64_t count);

// More copies than this are refused rather than built.
inline constexpr std::uint64_t kMaxPatternCopies = 10000;

} // namespace kovra::mesh
