#pragma once

// STL files: reading ASCII and binary STL into mesh bodies, and binary STL triangle records.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-mesh/src/lib.hpp"

namespace kovra::mesh {

// What the reader yields: every facet's three corners as vertices of their own.
struct StlMesh {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> faces;
};

// Larger files are refused before anything is allocated for them.
inline constexpr std::uint64_t kMaxStlTriangles = 20000000;

// Binary when the size is 84 + 50 × the count in the header; otherwise ASCII when the data
// begins with "solid ", else binary. The error is the reader's own text; a corner that is NaN or
// infinite is one ("STL obsahuje neplatné souřadnice (NaN nebo nekonečno)").
[[nodiscard]] std::expected<StlMesh, std::string> read_stl(std::span<const std::uint8_t> bytes);

[[nodiscard]] MeshResult<MeshBody> stl_to_mesh_body(std::span<const std::uint8_t> bytes);
// Its first stage, the only one that reads the bytes: the facets read, checked and welded into the
// lists that mesh_body_from_welded makes the body of. A caller that holds a large file's bytes
// lets them go in between.
[[nodiscard]] MeshResult<SolidMesh> stl_welded(std::span<const std::uint8_t> bytes);

// Whether a file of `size` bytes that begins with `head` is read as binary STL by its size (84 +
// 50 × the count in its header); false when `head` is shorter than the 84 bytes of a header.
[[nodiscard]] bool stl_binary_by_size(std::span<const std::uint8_t> head, std::uint64_t size);

// stl_welded of a binary STL by its size, taken chunk by chunk in order from its first byte as the
// file is read: the same result, while the file's bytes are never whole in memory.
class BinaryStlWeld {
public:
  void take(std::span<const std::uint8_t> bytes);
  // Once the whole file has been taken.
  [[nodiscard]] MeshResult<SolidMesh> finish() &&;

private:
  void add(const std::uint8_t* records, std::size_t count);
  std::array<std::uint8_t, 84> header_{};
  std::size_t header_size_ = 0;
  // Records gathered until there are enough to be welded side by side at once.
  std::vector<std::uint8_t> pending_;
  std::optional<SoupWeld> weld_;
  std::optional<MeshError> error_;
};

// One facet of binary STL: unit normal, then corners 0, 1 and 2.
using StlTriangle = std::array<float, 12>;

[[nodiscard]] std::vector<StlTriangle> mesh_gather_triangle_vertices(const MeshGL64& mesh);
// Simplified as for every export, then gathered.
[[nodiscard]] std::vector<StlTriangle> mesh_body_stl_triangles(const MeshBody& body);
[[nodiscard]] std::string stl_binary_bytes(std::span<const StlTriangle> triangles);
// Written through a temporary sibling; the error is `File`.
[[nodiscard]] MeshResult<void> write_stl(const std::filesystem::path& path,
                                         std::span<const StlTriangle> triangles);

} // namespace kovra::mesh
