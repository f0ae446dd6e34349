#pragma once

// Derived data of a mesh body: per-triangle neighbours (normals and areas on request), the
// grouping of triangles into planar and curved faces, the sharp-edge polylines and the display
// mesh.
// Everything here is deterministic for a given mesh: no result depends on hash-map order.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kovra-core/src/shared_list.hpp"
#include "kovra-mesh/src/once_cell.hpp"
#include "kovra-mesh/src/solid.hpp"

namespace kovra::mesh {

inline constexpr std::uint32_t NO_INDEX = std::numeric_limits<std::uint32_t>::max();

enum class FaceKind : std::uint8_t { Plane = 0, Curved = 1 };

struct MeshFace {
  FaceKind kind = FaceKind::Plane;
  Vec3 normal{};
  std::vector<std::uint32_t> triangles; // a solid numbers its triangles in 32 bits
  double area = 0.0;
  Vec3 centroid{};
  friend bool operator==(const MeshFace&, const MeshFace&) = default;
};

struct FaceSet {
  std::vector<std::uint32_t> triangle_face;
  std::vector<MeshFace> faces;
};

struct FaceGroupParams {
  double max_angle_deg = 30.0;
  double plane_area_factor = 4.0;
  double min_circularity = 0.3;
};

// A face set as the step-output cache hands it back: faces without triangle lists.
struct CachedFaces {
  std::vector<std::uint32_t> triangle_face;
  std::vector<MeshFace> faces;
  std::uint64_t fingerprint = 0;
};

// A unit normal's coordinates in steps of 1/32767.
using RoughNormal = std::array<std::int16_t, 3>;

// What the face grouping and the sharp edges walk over, 18 bytes a triangle: more than the face
// groups they make, and read by nothing once the body's faces and edges are there.
struct MeshAdjacency {
  // Each triangle's unit normal, rough, zero for a degenerate one: enough to answer most angle
  // tests, the exact normal (MeshData::normal()) being worked out only near a limit.
  std::vector<RoughNormal> rough_normals;
  std::vector<Tri32> neighbours;
};

struct MeshData {
  // The solid's own arrays, viewed where they are: a large body keeps its numbers once.
  std::shared_ptr<const SolidMesh> mesh;
  std::span<const Vec3> positions;
  std::span<const Tri32> triangles;
  // Made from a closed solid: every neighbour sees its neighbour back.
  bool closed = false;
  OnceCell<FaceSet> face_set;

  // A triangle's unit normal (zero when its area is 1e-14 or less) and its area, worked out from
  // its corners on each call: kept in double for every triangle they took 32 bytes a triangle,
  // more than the solid's own arrays, and a reader gets the very same numbers either way.
  [[nodiscard]] Vec3 normal(std::uint32_t t) const noexcept;
  [[nodiscard]] double area(std::uint32_t t) const noexcept;

  // Made on the first request and kept for the next ones until let go; a request after that
  // makes its own, the same numbers, which lives as long as its caller holds it. A reader keeps
  // what it was handed however another thread lets go meanwhile.
  [[nodiscard]] std::shared_ptr<const MeshAdjacency> adjacency() const;
  void let_go_adjacency() const;

private:
  mutable std::mutex adjacency_mutex_;
  mutable std::shared_ptr<const MeshAdjacency> adjacency_;
  mutable bool adjacency_let_go_ = false;
};

[[nodiscard]] std::unique_ptr<MeshData> mesh_data_from_manifold(const MeshSolid& solid);
[[nodiscard]] std::unique_ptr<MeshData> mesh_data_derive(std::vector<Vec3> positions,
                                                         std::vector<Tri32> triangles);

struct FaceGroupsView {
  std::span<const std::uint32_t> triangle_face;
  std::span<const MeshFace> faces;
};
// Groups with 30, 4 and 0.3 on the first request.
FaceGroupsView mesh_data_face_groups(const MeshData& data);
[[nodiscard]] FaceSet mesh_face_groups_build(const MeshData& data, const FaceGroupParams& params);
void mesh_face_push(std::vector<MeshFace>& faces, const MeshData& data, std::vector<std::uint32_t> triangles,
                    const Vec3& normal, std::vector<std::uint32_t>& triangle_face);

struct AreaCentroid {
  double area = 0.0;
  Vec3 centroid{};
};
[[nodiscard]] AreaCentroid triangles_area_centroid(const MeshData& data,
                                                   std::span<const std::uint32_t> triangles);

[[nodiscard]] std::uint64_t mesh_fingerprint(const MeshData& data);
bool faces_from_cache(const MeshData& data, const CachedFaces& cached);

// Angle in degrees between two triangles (0 when either is degenerate).
[[nodiscard]] double triangle_angle_deg(const MeshData& data, std::uint32_t t, std::uint32_t u);

struct SharpEdges {
  std::vector<std::vector<std::array<float, 3>>> polylines;
  std::vector<std::uint32_t> ids;
};
[[nodiscard]] SharpEdges mesh_sharp_edge_polylines(const MeshData& data, double angle_limit_deg);

// The corners view the solid's own triangles where they are the same numbers (a body of one
// face, its vertices numbered as they first appear), and the face numbers the face groups' list
// when the data is handed over shared: a large scan's display then holds only its positions and
// normals. Otherwise each is a list of its own.
struct MeshDisplay {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  core::SharedList<std::uint32_t> indices;
  core::SharedList<std::uint32_t> triangle_face;
};
[[nodiscard]] MeshDisplay mesh_display_mesh(const MeshData& data);
[[nodiscard]] MeshDisplay mesh_display_mesh(const std::shared_ptr<const MeshData>& data);

// Both of the above (the display mesh and the sharp edges at the limit), made once the face
// groups are there. The body's first faces and edges being made then, the adjacency is let go as
// soon as the edges are done, before the display mesh's lists are made.
struct MeshShown {
  MeshDisplay mesh;
  SharpEdges edges;
};
[[nodiscard]] MeshShown mesh_display_and_edges(const MeshData& data, double angle_limit_deg);
[[nodiscard]] MeshShown mesh_display_and_edges(const std::shared_ptr<const MeshData>& data,
                                               double angle_limit_deg);

} // namespace kovra::mesh
