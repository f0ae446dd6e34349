#pragma once

// The read-only demo document ("Atrapa dokumentu"): a fixed design shown in place of a real one
// in the view demo runs, so that the view, the timeline and the model browser can be exercised
// without the kernel and without a recompute. Eight timeline entries with fixed names and
// statuses, a cube and a cylinder generated in memory, a mesh body read from an STL file, and a
// timeline marker. It has no recipe, no history, and refuses every edit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"

namespace kovra::app {

inline constexpr std::string_view kMockDocLog = "kovra_app::mock_doc";
// The name of the mesh body and of its timeline entry: the base name of the sample mesh.
inline constexpr std::string_view kMockMeshName = "kostka.stl";

struct FeatureStatus {
  enum class Kind : std::uint8_t { Ok = 0, Warning = 1, Error = 2 };
  Kind kind = Kind::Ok;
  std::string text;
  friend bool operator==(const FeatureStatus&, const FeatureStatus&) = default;
};

// A timeline entry, laid out as the step summaries of a real document.
struct MockFeature {
  FeatureStatus status;
  std::string kind;
  std::string name;
  std::uint64_t id = 0;
  friend bool operator==(const MockFeature&, const MockFeature&) = default;
};

struct MockBody {
  std::string name;
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;
  std::vector<std::uint32_t> triangles;
  std::vector<std::uint32_t> face_ids;
  std::vector<Polyline> edges;
  std::vector<std::uint32_t> edge_ids;
  std::uint64_t id = 0;
  std::uint8_t visible = 1;
  std::uint8_t mesh = 0;
  std::uint64_t feature = 0;
};

struct MockDocument {
  std::vector<MockFeature> features;
  std::vector<MockBody> bodies;
  std::uint64_t marker = 8;
};

// The eight entries, the cube and the cylinder, and the mesh body when the file can be read
// (an unreadable file logs "nelze nacist STL ·: ·" and leaves it out). Never fails.
[[nodiscard]] MockDocument build_mock_document(const std::filesystem::path& stl_path);

// The builders, for the demo document and its tests.
[[nodiscard]] MockBody mock_box_body();
[[nodiscard]] MockBody mock_cylinder_body();
// A mesh body from the triangles of an STL file: positions merged, moved so that the footprint
// is centred on (50, 0) and the lowest point lies at z = 0, faces grown over neighbours whose
// normals differ by less than 20°, edges where faces meet or the mesh is open.
[[nodiscard]] std::expected<MockBody, std::string> mock_mesh_body(std::span<const std::uint8_t> stl_bytes);

// Bodies whose entry is at most the marker, as display records.
[[nodiscard]] std::vector<BodyView> mock_body_views(const MockDocument& doc);

// The refusals of the demo document, as the status line shows them.
inline constexpr std::string_view kMockStepsFixed = "Atrapa dokumentu: kroky nejdou měnit";
inline constexpr std::string_view kMockNoEditing = "Upravit: kroky atrapy nejdou upravit";
inline constexpr std::string_view kMockNoHistory = "Atrapa dokumentu nemá historii";
inline constexpr std::string_view kMockNotSaved = "Atrapa dokumentu se neukládá";

} // namespace kovra::app
