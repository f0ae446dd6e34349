#pragma once

// STL files that a test's run wrote, read back.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app::test {

// The bounding box of the mesh of a binary or ASCII STL file; none when it does not read.
inline std::optional<mesh::Box3> stl_file_box(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto body = mesh::stl_to_mesh_body(bytes);
  return body ? mesh::mesh_bounding_box(*body) : std::nullopt;
}

// The z extent of each STL file of the folder to a thousandth of a millimetre (the files hold
// single-precision corners), in file name order; none for a file that does not read as a mesh.
inline std::vector<std::optional<double>> stl_heights_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    files.push_back(e.path());
  std::ranges::sort(files);
  std::vector<std::optional<double>> heights;
  for (const auto& f : files) {
    const auto box = stl_file_box(f);
    heights.push_back(box ? std::optional(std::round((box->max[2] - box->min[2]) * 1000) / 1000)
                          : std::nullopt);
  }
  return heights;
}

// Whether the file is a binary STL: its size is the 84 bytes of header and count, and 50 bytes
// for each of the triangles the count names.
inline bool is_binary_stl(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < 84)
    return false;
  const std::uint32_t n =
      bytes[80] | bytes[81] << 8 | bytes[82] << 16 | static_cast<std::uint32_t>(bytes[83]) << 24;
  return bytes.size() == 84u + 50u * std::uint64_t{n};
}

} // namespace kovra::app::test
