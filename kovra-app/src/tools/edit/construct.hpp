#pragma once

// The construction tool: reference planes, axes and points that later steps pick as sketch
// planes, mirror planes, axes of revolution and the like. One tool type serves all 19 kinds;
// a kind fixes the command, the title, the input slots with the pick class each takes, and at
// most one value field, and makes one construct_plane, construct_axis or construct_point step.
// The tool only writes the step: the evaluation places the element. Stored steps reopen in the
// tool; the offset plane offers one drag handle along its normal.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::app::tools::edit {

// The kinds in command registration order.
enum class ConstructKind : std::uint8_t {
  plane_offset,
  plane_angle,
  plane_tangent,
  midplane,
  plane_perp,
  plane_two_edges,
  plane_three_points,
  plane_along_path,
  axis_cylinder,
  axis_perp_face,
  axis_two_planes,
  axis_two_points,
  axis_edge,
  point_vertex,
  point_two_edges,
  point_three_planes,
  point_circle,
  point_edge_plane,
  point_along_path,
};
inline constexpr std::size_t kConstructKindCount = 19;

// What a slot takes and what it becomes: plane, axis and point slots take faces, edges or
// vertices and construction or origin elements (or name an origin element without a pick); the
// others take only faces, edges or vertices and give their persistent reference.
enum class ConstructPick : std::uint8_t { plane, axis, point, face, edge, circle, vertex };

struct ConstructSlotRow {
  std::string_view label;
  ConstructPick pick = ConstructPick::plane;
};

struct ConstructFieldRow {
  std::string_view label, text;
  doc::Unit unit = doc::Unit::mm;
};

// One kind: its command, title, icon-pack image and painted fallback icon, slots and field.
struct ConstructKindRow {
  std::string_view id, label, icon;
  std::uint8_t painted = 0;
  std::array<ConstructSlotRow, 3> slots{};
  std::uint8_t slot_count = 0;
  std::optional<ConstructFieldRow> field;

  [[nodiscard]] constexpr std::span<const ConstructSlotRow> slot_rows() const {
    return std::span(slots.data(), slot_count);
  }
};

extern const std::array<ConstructKindRow, kConstructKindCount> kConstructKinds;

[[nodiscard]] const ConstructKindRow& construct_kind_row(ConstructKind kind);

// What one slot yields, by its pick class.
using ConstructRef = std::variant<doc::PlaneRef, doc::AxisRef, doc::PointRef, doc::TopoRef>;

// The stored reference an edited step loaded into a slot, with the pick it became. While the
// slot holds exactly that pick the build writes the stored reference back unchanged, so a face
// with a point stays one and a reference keeps its hint.
struct LoadedRef {
  SelectionItem pick;
  ConstructRef stored;
  friend bool operator==(const LoadedRef&, const LoadedRef&) = default;
};

class ConstructTool final : public Tool {
public:
  std::optional<std::uint64_t> editing;
  std::vector<ui::ValueField> fields;
  std::vector<std::uint64_t> origin_choice;     // per slot, into the slot's origin choices
  std::vector<std::optional<LoadedRef>> loaded; // per slot, only for an edited step
  ConstructKind kind = ConstructKind::plane_offset;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
};

[[nodiscard]] std::unique_ptr<ConstructTool> construct_tool_new(ConstructKind kind);
// The kind's slots, empty, with the accept flags of their classes.
[[nodiscard]] std::vector<ToolInput> construct_slots(ConstructKind kind);

// The origin choices of a slot of that class ("-", "XY", "XZ", "YZ" …); empty for the classes
// without any.
[[nodiscard]] std::span<const std::string_view> construct_origin_choices(ConstructPick pick);

[[nodiscard]] std::expected<ConstructRef, std::string>
construct_slot_value(const ConstructTool& tool, const App& app, std::size_t index, const ToolInput& slot);
[[nodiscard]] std::expected<std::vector<ConstructRef>, std::string>
construct_slot_values(const ConstructTool& tool, const App& app, std::span<const ToolInput> slots);

// Refuses the demo document with "·: jen ve skutečném dokumentu" (the kind's title).
void start_construct_tool(App& app, ConstructKind kind);
// Reopens a stored construction step; false for another step or none.
[[nodiscard]] bool edit_construct_step(App& app, std::uint64_t step);

// The 19 commands in kind order and the editors of the three construction step types.
void register_construct_commands(CommandRegistry& registry);

} // namespace kovra::app::tools::edit
