#pragma once

// STL files that a test's run wrote, read back.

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

} // namespace kovra::app::test
