#pragma once

// 3MF packages: reading the core geometry (objects, components, build items, the model unit)
// into named mesh bodies, and writing named mesh bodies as a package in millimetres.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-mesh/src/lib.hpp"

namespace kovra::mesh {

using NamedMeshBody = std::pair<std::string, MeshBody>;

// Bounds on what one package may make us build. Besides these, the package unpacks within
// core::UnpackBudget for its size, which refuses a small package that unpacks to a large model.
inline constexpr std::uint64_t kMax3mfRelsBytes = 1u << 20;
inline constexpr std::uint64_t kMax3mfModelBytes = 1u << 30;
inline constexpr std::uint64_t kMax3mfVertices = 20000000;
inline constexpr std::uint64_t kMax3mfTriangles = 20000000;
// Objects placed by build items and components, counted after every component is unfolded.
inline constexpr std::uint64_t kMax3mfInstances = 1000000;

// One body per build item, named by its object's name; the name is empty when the object has
// none, and the importer names such a body after the file.
[[nodiscard]] MeshResult<std::vector<NamedMeshBody>> read_3mf(std::span<const std::uint8_t> bytes);
[[nodiscard]] MeshResult<double> threemf_unit_scale(std::string_view unit);

// Escapes the five markup characters, and makes the text valid in an XML 1.0 attribute: tab,
// line feed and carriage return become character references, other control characters and
// bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string xml_escape(std::string_view text);

[[nodiscard]] std::string threemf_model_text(std::span<const NamedMeshBody> bodies);
// The whole package in memory.
[[nodiscard]] MeshResult<std::string> threemf_package_bytes(std::span<const NamedMeshBody> bodies);
// Written through a temporary sibling, so a failure leaves an earlier file intact.
[[nodiscard]] MeshResult<void> write_3mf(const std::filesystem::path& path,
                                         std::span<const NamedMeshBody> bodies);

} // namespace kovra::mesh
