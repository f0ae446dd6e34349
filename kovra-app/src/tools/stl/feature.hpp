#pragma once

// The feature tool of mesh bodies: a hole or a thread on a flat face of a mesh, an extrusion or a
// revolution of a sketch profile combined with a mesh, a linear pattern or a mirror of a mesh. Each
// kind builds one `stl_feature` step naming the mesh, the feature and the tolerance its exact
// shape is triangulated with; the evaluation builds the feature and applies it. The tool never
// reopens a step (the generic step editor edits them).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app::tools::stl {

enum class FeatureKind : std::uint8_t { hole, thread, extrude, revolve, pattern, mirror };

class StlFeatureTool final : public Tool {
public:
  // The flat-face group of one face pick: its key and the answer (none: not flat, or no mesh).
  struct FaceGroupEntry {
    std::uint64_t body = 0; // packed body id
    std::uint32_t face = 0;
    std::optional<mesh::FaceGroup> group;
  };

  explicit StlFeatureTool(FeatureKind kind);

  FeatureKind kind;
  ui::ValueField offset_x{"Posun X", "0 mm", doc::Unit::mm};
  ui::ValueField offset_y{"Posun Y", "0 mm", doc::Unit::mm};
  ui::ValueField diameter;
  ui::ValueField depth; // "Délka" of a thread, "Hloubka" of a hole
  ui::ValueField pitch{"Stoupání", "1 mm", doc::Unit::mm};
  ui::ValueField distance{"Vzdálenost", "5 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel", "360 deg", doc::Unit::deg};
  ui::ValueField count{"Počet", "3", doc::Unit::none};
  ui::ValueField spacing{"Rozestup", "30 mm", doc::Unit::mm};
  ui::ValueField plane_position{"Poloha roviny", "0 mm", doc::Unit::mm};
  ui::ValueField tolerance{"Přesnost", "0.01 mm", doc::Unit::mm};
  std::uint8_t axis = 0; // 0 X, 1 Y, 2 Z
  bool through = false;
  bool internal = true;
  doc::Operation operation = doc::Operation::join;
  // Asked by every build and handle query of a frame; one mesh's groups are worked out once.
  mutable std::optional<FaceGroupEntry> face_group_cache;
  mutable std::uint64_t face_group_lookups = 0; // cache misses

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  [[nodiscard]] HandleInfo handle_info(std::size_t handle) const override;

  // The flat-face group of the face of the body (a packed id), through the one-entry cache.
  [[nodiscard]] std::optional<mesh::FaceGroup> stl_face_group_cached(const App& app, std::uint64_t body,
                                                                     std::uint32_t face) const;
  // The group's centroid moved by the two offsets, or "Posun X: ·" / "Posun Y: ·".
  [[nodiscard]] std::expected<mesh::Vec3, std::string> stl_feature_point(const App& app,
                                                                         const mesh::FaceGroup& group) const;
};

[[nodiscard]] std::unique_ptr<StlFeatureTool> stl_feature_tool_new(FeatureKind kind);
// The kind's slots, empty: a face, or a profile and a body, or a body.
[[nodiscard]] std::vector<ToolInput> stl_feature_slots(FeatureKind kind);
// The commands of the hole, thread, extrude and revolve kinds.
void stl_feature_command(App& app, FeatureKind kind);

} // namespace kovra::app::tools::stl
