#pragma once

// The immutable triangle solid under every mesh body: double positions and 32-bit triangles,
// shared by reference count. A solid is closed and oriented (every undirected edge is used
// once in each direction); an empty solid is valid. The status codes are those that the mesh
// texts of the program carry.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kovra-mesh/src/once_cell.hpp"

namespace kovra::mesh {

namespace cgal {
// A solid as booleans take it: its mesh in CGAL's form and what was learnt while making it.
// Defined with the booleans, the only code that makes or reads one.
struct Operand;
} // namespace cgal

using Vec3 = std::array<double, 3>;
using Vec2 = std::array<double, 2>;
using Tri32 = std::array<std::uint32_t, 3>;
using Tri64 = std::array<std::uint64_t, 3>;
// Column order: images of the X, Y and Z axes, then the translation.
using Transform12 = std::array<double, 12>;
using Polygon2 = std::vector<Vec2>;

inline constexpr Transform12 kIdentity12 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

enum class ManifoldStatus : std::uint8_t {
  NoError = 0,
  NonFiniteVertex = 1,
  NotManifold = 2,
  VertexOutOfBounds = 3,
  PropertiesWrongLength = 4,
  MissingPositionProperties = 5,
  MergeVectorsDifferentLengths = 6,
  MergeIndexOutOfBounds = 7,
  TransformWrongLength = 8,
  RunIndexWrongLength = 9,
  FaceIdWrongLength = 10,
  InvalidConstruction = 11,
  ResultTooLarge = 12,
  InvalidTangents = 13,
  Cancelled = 14,
};

[[nodiscard]] std::string_view manifold_status_name(ManifoldStatus s) noexcept;

struct Box3 {
  Vec3 min{};
  Vec3 max{};
  friend bool operator==(const Box3&, const Box3&) = default;
};

struct SolidMesh {
  std::vector<Vec3> positions;
  std::vector<Tri32> triangles;
};

[[nodiscard]] Vec3 apply_transform(const Transform12& m, const Vec3& p) noexcept;
[[nodiscard]] double transform_determinant(const Transform12& m) noexcept;

// Whether the surface of a solid crosses itself; learnt once and kept with the solid. Made: put
// together by this kernel from solids that do not cross themselves, not checked as a whole. Only
// rounding its cut points to doubles can have made it cross, and only near those points, so a
// boolean takes it without a check of its own and corefinement checks the faces it cuts.
enum class SelfCheck : std::uint8_t { Unknown = 0, Clean = 1, Crossing = 2, Made = 3 };

class MeshSolid {
public:
  MeshSolid(); // the empty solid

  // Checks indices, finiteness and that every undirected edge is used once each way; drops
  // vertices that no triangle uses (keeping the order of the others).
  static std::expected<MeshSolid, ManifoldStatus> from_mesh(const std::vector<Vec3>& positions,
                                                            const std::vector<Tri64>& triangles);
  static std::expected<MeshSolid, ManifoldStatus> from_mesh(SolidMesh mesh);

  [[nodiscard]] const SolidMesh& mesh() const noexcept { return *m_; }
  // The same arrays, for a record that views them beside the solid instead of copying them.
  [[nodiscard]] const std::shared_ptr<const SolidMesh>& mesh_shared() const noexcept { return m_; }
  [[nodiscard]] bool is_empty() const noexcept { return m_->triangles.empty(); }
  [[nodiscard]] std::size_t num_tri() const noexcept { return m_->triangles.size(); }
  [[nodiscard]] std::size_t num_vert() const noexcept { return m_->positions.size(); }
  // Signed: negative for an inside-out shell.
  [[nodiscard]] double volume() const noexcept;
  [[nodiscard]] std::optional<Box3> bounding_box() const noexcept;

  // A transform with a negative determinant reverses every triangle so the solid stays outward.
  [[nodiscard]] MeshSolid transformed(const Transform12& m) const;
  [[nodiscard]] MeshSolid translated(const Vec3& v) const;
  // Mirror in the plane through the origin with normal n (n must not be zero).
  [[nodiscard]] MeshSolid mirrored(const Vec3& n) const;
  // Connected parts (triangles joined through shared vertices), in order of their lowest vertex.
  [[nodiscard]] std::vector<MeshSolid> decompose() const;
  // Moves every vertex through f; the triangles stay. Non-finite results are refused.
  [[nodiscard]] std::expected<MeshSolid, ManifoldStatus>
  warp(const std::function<Vec3(const Vec3&)>& f) const;
  // Closed contours where the plane z = 0 cuts the solid, outer ones counter-clockwise.
  [[nodiscard]] std::vector<Polygon2> slice_z0() const;
  // Both solids in one, without any boolean (for operands known not to touch).
  [[nodiscard]] static MeshSolid concat(const MeshSolid& a, const MeshSolid& b);

  [[nodiscard]] SelfCheck self_check() const noexcept {
    return static_cast<SelfCheck>(check_->load(std::memory_order_relaxed));
  }
  void set_self_check(SelfCheck c) const noexcept {
    check_->store(static_cast<std::uint8_t>(c), std::memory_order_relaxed);
  }

  // The solid in the form a boolean needs, made by the first boolean on it and kept for the next
  // ones (and for copies of the solid), so that an operand is converted once.
  using OperandCell = OnceCell<std::shared_ptr<const cgal::Operand>>;
  [[nodiscard]] const OperandCell& operand() const noexcept { return *operand_; }

private:
  explicit MeshSolid(std::shared_ptr<const SolidMesh> m)
      : m_(std::move(m)), check_(std::make_shared<std::atomic<std::uint8_t>>(0)),
        operand_(std::make_shared<OperandCell>()) {}
  static MeshSolid trusted(SolidMesh mesh);
  std::shared_ptr<const SolidMesh> m_;
  // Shared by copies of this solid, so a check is done at most once for them.
  std::shared_ptr<std::atomic<std::uint8_t>> check_;
  std::shared_ptr<OperandCell> operand_;
  friend MeshSolid trusted_solid(SolidMesh mesh);
};

// A solid's mesh as flat arrays: properties per vertex (the first three are the position) and
// three vertex indices per triangle.
struct MeshGL64 {
  std::uint32_t num_prop = 3;
  std::vector<double> vert_properties;
  std::vector<std::uint64_t> tri_verts;
};
[[nodiscard]] MeshGL64 get_meshgl64(const MeshSolid& solid);

// Where shells of a mesh meet at an edge or a vertex (more than two triangles at an edge, more
// than one fan of triangles around a vertex), gives every meeting shell its own copy of the
// vertices, so the solid becomes 2-manifold with coincident but separate vertices and edges.
// Pairs of triangles that are the same three vertices in opposite orders cancel first. The
// triangles at an edge are paired by their angle around it, each material wedge keeping its two
// faces together. False when an edge cannot be paired (its triangles do not alternate in
// direction around it): the mesh is then not to be used.
[[nodiscard]] bool split_pinched(SolidMesh& mesh);

// Whether two vertices of the mesh lie at the same position.
[[nodiscard]] bool has_coincident_vertices(const SolidMesh& mesh);

// For code that builds solids it knows to be valid (reorienting a valid solid and the like).
[[nodiscard]] MeshSolid trusted_solid(SolidMesh mesh);

// Extrudes polygons (filled where the nesting is odd) along +Z to the height, in the number of
// divisions, the top turned counter-clockwise by the twist in degrees.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus>
extrude_polygons(const std::vector<Polygon2>& polygons, double height, int divisions, double twist_deg);

} // namespace kovra::mesh
