#pragma once

// The align tool: bodies moved so that a source geometry ("Z": a point, a planar face or an edge)
// lands on a target geometry ("Na"), optionally flipped, turned and joined with the target's
// body. The bodies that move are picked, or else the body the source lies on. The tool builds
// the `align` step; the evaluation finds the placement.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::edit {

// A point, axis or plane reference made from one pick; also the two ends of a joint.
using AlignGeometry = doc::GeomRef;

// A face gives its plane, an edge its axis, a vertex its point; a construction plane a plane,
// another construction or origin element its axis or else its point. None for anything else and
// for an element without a persistent name.
[[nodiscard]] std::optional<AlignGeometry> align_geometry_from_item(const App& app,
                                                                    const SelectionItem& item);
// The picks that show a stored geometry again: a construction element, or the face, edge or
// vertex its reference names (no pick when that is gone). None for geometry no pick can show
// (origin elements, explicit coordinates, sketch points and lines).
[[nodiscard]] std::optional<std::vector<SelectionItem>>
align_geometry_to_items(const App& app, const AlignGeometry& geometry);
// A rebuilt geometry that names the same element as the stored one takes the stored reference,
// so that reopening and confirming an unchanged step changes nothing.
void align_geometry_keep_stored(AlignGeometry& built, const AlignGeometry& stored);

inline constexpr std::size_t kAlignFromSlot = 0;
inline constexpr std::size_t kAlignToSlot = 1;
inline constexpr std::size_t kAlignBodiesSlot = 2;

class AlignTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::ValueField angle{"Úhel", "0 deg", doc::Unit::deg};
  bool flip = false;
  bool join = false;
  // New steps resolve their ends as key points (circle centres among them); older steps keep
  // what they stored.
  bool keypoints = true;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<std::size_t> point_slots() const override;
};

[[nodiscard]] std::vector<ToolInput> align_slots();
void align_command(App& app);
[[nodiscard]] bool align_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
