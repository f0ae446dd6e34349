#pragma once

// Mesh bodies: a closed, oriented triangle solid plus derived data built on first use and
// shared by every copy of the body. All lengths are millimetres, volumes cubic millimetres.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-mesh/src/once_cell.hpp"
#include "kovra-mesh/src/solid.hpp"
#include "kovra-mesh/src/topology.hpp"

namespace kovra::mesh {

struct MeshError {
  struct File {
    std::string message;
    friend bool operator==(const File&, const File&) = default;
  };
  struct NotClosed {
    ManifoldStatus status;
    friend bool operator==(const NotClosed&, const NotClosed&) = default;
  };
  struct InvalidResult {
    ManifoldStatus status;
    friend bool operator==(const InvalidResult&, const InvalidResult&) = default;
  };
  struct RegionVertices {
    std::uint64_t count;
    friend bool operator==(const RegionVertices&, const RegionVertices&) = default;
  };
  struct NotPlanar {
    std::uint64_t triangle;
    friend bool operator==(const NotPlanar&, const NotPlanar&) = default;
  };
  struct Format {
    std::string message;
    friend bool operator==(const Format&, const Format&) = default;
  };
  std::variant<File, NotClosed, InvalidResult, RegionVertices, NotPlanar, Format> value;
  friend bool operator==(const MeshError&, const MeshError&) = default;
};

[[nodiscard]] std::string mesh_error_fmt(const MeshError& e);
[[nodiscard]] std::string manifold_status_text(ManifoldStatus s);

using MeshDataCell = OnceCell<std::shared_ptr<const MeshData>>;

// A display mesh and sharp edges made ahead for a body (by the boolean that made it), handed to
// the first one who asks; later callers make their own, which are the same.
class ShownAhead {
public:
  explicit ShownAhead(MeshShown shown) : shown_(std::move(shown)) {}
  [[nodiscard]] std::optional<MeshShown> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(shown_, std::nullopt);
  }

private:
  std::mutex mutex_;
  std::optional<MeshShown> shown_;
};

struct MeshBody {
  // Shared by the copies of a body; filled once by the first caller that needs derived data.
  std::shared_ptr<MeshDataCell> data = std::make_shared<MeshDataCell>();
  MeshSolid solid;
  std::shared_ptr<const CachedFaces> cached_faces;
  std::shared_ptr<ShownAhead> shown;
  // The solid's volume once asked for, shared by the copies like the data: a body that later
  // steps cut again and again is summed once.
  std::shared_ptr<OnceCell<double>> volume = std::make_shared<OnceCell<double>>();
};

template <class T> using MeshResult = std::expected<T, MeshError>;

// A new body around a solid (empty data, no cached faces).
[[nodiscard]] MeshBody mesh_body_from_solid(MeshSolid solid);

struct Welded {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> map;
};
// Corners where a file keeps them, read as they are needed instead of copied into a list of
// doubles first (a million triangles' corners took 72 MB so): three 32-bit little-endian floats
// each, three corners a record, records `stride` bytes apart from the one at `first` (binary
// STL: 50 bytes, each record's first corner 12 bytes in). Widening a float to a double is exact,
// so every use sees the very numbers the list would have held.
struct FloatCornerRecords {
  const std::uint8_t* first = nullptr;
  std::size_t records = 0;
  std::size_t stride = 0;
  [[nodiscard]] std::size_t size() const noexcept { return 3 * records; }
  [[nodiscard]] Vec3 operator[](std::size_t i) const noexcept {
    const std::uint8_t* c = first + (i / 3) * stride + (i % 3) * 12;
    const auto f = [](const std::uint8_t* p) {
      return static_cast<double>(std::bit_cast<float>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                                      (std::uint32_t{p[2]} << 16) |
                                                      (std::uint32_t{p[3]} << 24)));
    };
    return {f(c), f(c + 4), f(c + 8)};
  }
};
// Merges positions closer than the tolerance into the first position of their cluster. The
// expected number of unique positions sizes the tables once (0: a triangle soup's share).
[[nodiscard]] Welded weld_vertices(std::span<const Vec3> positions, double tolerance,
                                   std::size_t expected_unique = 0);
// The same result, made in regions of space side by side (what weld_vertices does for a long list).
[[nodiscard]] Welded weld_vertices_in_regions(std::span<const Vec3> positions, double tolerance,
                                              std::size_t expected_unique = 0);
// The same over corners read where a file keeps them.
[[nodiscard]] Welded weld_vertices(const FloatCornerRecords& corners, double tolerance,
                                   std::size_t expected_unique = 0);

// The import in two stages, so that what the first one reads (a file's bytes) can be let go before
// the second one: the lists welded, renumbered and rid of degenerate triangles, then the solid
// checked and made of them (mesh_body_from_welded: the first stage's error as it is, else
// `NotClosed` for lists that make no solid).
[[nodiscard]] MeshResult<SolidMesh> weld_indexed(std::vector<Vec3>&& positions,
                                                 std::vector<Tri32>&& triangles);
[[nodiscard]] MeshResult<SolidMesh> weld_soup(std::span<const Vec3> corners);

// weld_soup of corners kept as 32-bit floats, taken records after records as a file is read, so
// the file's bytes need never be whole in memory: the same lists, bit for bit. Corners equal bit
// for bit are one corner from the moment they arrive (a soup repeats each about six times): held
// are each distinct corner once (12 bytes) and every corner's number, which its triangle keeps;
// the weld itself then runs over the distinct corners only.
class SoupWeld {
public:
  // The number of triangles that are going to be added.
  explicit SoupWeld(std::size_t triangles);
  ~SoupWeld();
  SoupWeld(SoupWeld&&) noexcept;
  SoupWeld& operator=(SoupWeld&&) noexcept;

  // The next records' corners, which are finite.
  void add(const FloatCornerRecords& records);
  // Once every triangle has been added.
  [[nodiscard]] MeshResult<SolidMesh> finish() &&;

private:
  struct State;
  std::unique_ptr<State> s_;
};
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_welded(MeshResult<SolidMesh> welded);

[[nodiscard]] MeshResult<MeshBody> mesh_body_from_indexed(std::span<const Vec3> positions,
                                                          std::span<const Tri64> triangles);
// The same, taking the lists over, so a large import holds them only once.
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_indexed(std::vector<Vec3>&& positions,
                                                          std::vector<Tri32>&& triangles);
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_points(std::span<const std::array<Vec3, 3>> triangles);
// The same over a flat list of corners, three per triangle in order.
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_soup(std::span<const Vec3> corners);
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_stl(std::span<const std::array<float, 3>> positions,
                                                      std::span<const std::uint32_t> indices);
[[nodiscard]] MeshResult<MeshBody> mesh_body_from_arrays(std::span<const Vec3> positions,
                                                         std::span<const Tri32> triangles);

// Operation codes: 0 union, 1 difference (a minus b), 2 intersection.
[[nodiscard]] MeshResult<MeshBody> mesh_boolean(const MeshBody& a, const MeshBody& b, std::uint8_t op);
[[nodiscard]] MeshResult<MeshBody> mesh_union(const MeshBody& a, const MeshBody& b);
[[nodiscard]] MeshResult<MeshBody> mesh_difference(const MeshBody& a, const MeshBody& b);
// The same for a result that is going to be shown: its derived data, display mesh and sharp
// edges are made while the boolean checks the result near the cut, on another thread, so that
// showing it costs little more than the boolean. The result is the same.
[[nodiscard]] MeshResult<MeshBody> mesh_difference_to_show(const MeshBody& a, const MeshBody& b);

[[nodiscard]] MeshBody mesh_translate(const MeshBody& body, const Vec3& v);
[[nodiscard]] MeshBody mesh_transform(const MeshBody& body, const Transform12& m);
// A zero normal names no plane and is refused.
[[nodiscard]] MeshResult<MeshBody> mesh_mirror_about_point(const MeshBody& body, const Vec3& point,
                                                           const Vec3& normal);

[[nodiscard]] double mesh_volume(const MeshBody& body);
[[nodiscard]] std::uint64_t mesh_triangle_count(const MeshBody& body);
[[nodiscard]] std::optional<Box3> mesh_bounding_box(const MeshBody& body);
[[nodiscard]] const MeshData& mesh_body_data(const MeshBody& body);

// A face's triangles where the body's derived data lists them, kept alive with it: a flat face of
// a large scan lists millions, which every lookup of the face used to copy.
class FaceTriangles {
public:
  using value_type = std::uint32_t;
  using const_iterator = const std::uint32_t*;
  using iterator = const_iterator;
  FaceTriangles() = default;
  FaceTriangles(std::shared_ptr<const MeshData> data, std::span<const std::uint32_t> triangles)
      : data_(std::move(data)), triangles_(triangles) {}
  [[nodiscard]] const std::uint32_t* begin() const noexcept { return triangles_.data(); }
  [[nodiscard]] const std::uint32_t* end() const noexcept { return triangles_.data() + triangles_.size(); }
  [[nodiscard]] std::size_t size() const noexcept { return triangles_.size(); }
  [[nodiscard]] bool empty() const noexcept { return triangles_.empty(); }
  [[nodiscard]] std::uint32_t operator[](std::size_t i) const noexcept { return triangles_[i]; }
  friend bool operator==(const FaceTriangles& a, const FaceTriangles& b) {
    return std::ranges::equal(a.triangles_, b.triangles_);
  }

private:
  std::shared_ptr<const MeshData> data_;
  std::span<const std::uint32_t> triangles_;
};

struct FaceGroup {
  FaceTriangles triangles;
  Vec3 centroid{};
  Vec3 normal{};
  double area = 0.0;
};
[[nodiscard]] std::optional<FaceGroup> mesh_face_group(const MeshBody& body, std::uint64_t face);
[[nodiscard]] MeshDisplay mesh_body_display_mesh(const MeshBody& body);
[[nodiscard]] SharpEdges mesh_sharp_edges(const MeshBody& body);
// The two above at once; the first request for a body made to be shown takes those made ahead.
[[nodiscard]] MeshShown mesh_body_display_and_edges(const MeshBody& body);
[[nodiscard]] std::vector<std::array<Vec3, 3>> mesh_triangle_corners(const MeshBody& body);

[[nodiscard]] MeshBody mesh_body_with_cached_faces(MeshBody body, CachedFaces faces);

// Thread cylinder along +Z from 0 to the length; the error is the user's text.
[[nodiscard]] std::vector<Vec2> thread_section_points(double diameter, double pitch);
[[nodiscard]] std::expected<MeshBody, std::string> mesh_thread_solid(double diameter, double pitch,
                                                                     double length);

// Mesh simplification before a mesh is written (simplify.cpp): vertices inside flat regions and
// on straight creases, where removing them moves the surface by less than the tolerance, are
// collapsed into a neighbour; the result is a closed manifold of the same genus. A mesh with
// nothing to remove, or one that is not closed, comes back as it is.
[[nodiscard]] MeshSolid mesh_simplify(const MeshSolid& solid, double tolerance);

} // namespace kovra::mesh
