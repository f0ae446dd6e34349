#pragma once

// What the active sketch tool has collected: the tool kind, the clicked and hovered points, the
// picked entities, the typed sizes, a line chain, a drag, the text being placed or edited and the
// tool options. One record lives in the open sketch session; the view events fill it, the tools
// consume it and the palette switches its kind. Also the copy of the sketch content that undo,
// redo and drags go back to, since a drag keeps one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-sketch/src/profile/text_outline.hpp"
#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::app::tools::sketch {

using kovra::sketch::SkId;
using kovra::sketch::Vec2;

// A copy of the sketch content (no tool, selection or solve state).
struct SketchSnapshot {
  std::vector<kovra::sketch::SkEntity> entities;
  std::vector<kovra::sketch::SkCon> constraints;
  std::vector<kovra::sketch::SkText> texts;
  std::vector<kovra::sketch::SketchDim> dims;
  friend bool operator==(const SketchSnapshot&, const SketchSnapshot&) = default;
};

// The byte is what the palette table stores; 0 to 10 are the constraint tools in the order of the
// palette's constraint rows.
enum class SketchToolKind : std::uint8_t {
  ConstraintCoincident = 0,
  ConstraintCollinear = 1,
  ConstraintConcentric = 2,
  ConstraintMidpoint = 3,
  ConstraintFix = 4,
  ConstraintParallel = 5,
  ConstraintPerpendicular = 6,
  ConstraintHorVer = 7,
  ConstraintTangent = 8,
  ConstraintEqual = 9,
  ConstraintSymmetric = 10,
  Select = 11,
  Line = 12,
  Rect2 = 13,
  Rect3 = 14,
  RectCenter = 15,
  Circle = 16,
  Circle2 = 17,
  Circle3 = 18,
  Arc3 = 19,
  ArcCenter = 20,
  ArcTangent = 21,
  Polygon = 22,
  Slot = 23,
  Spline = 24,
  Point = 25,
  Text = 26,
  Fillet = 27,
  Trim = 28,
  Extend = 29,
  Offset = 30,
  Mirror = 31,
  PatternRect = 32,
  PatternCirc = 33,
  Project = 34,
  Dimension = 35,
};

[[nodiscard]] constexpr bool is_constraint_tool(SketchToolKind kind) noexcept {
  return static_cast<std::uint8_t>(kind) <= 10;
}
// 1 for Fix and HorVer, 3 for Symmetric, 2 for the other constraint tools; 0 for the rest.
[[nodiscard]] std::size_t constraint_tool_picks(SketchToolKind kind) noexcept;
// The palette command id of a tool kind (whole ids: "sk_line" …); empty for Select.
[[nodiscard]] std::string_view sketch_tool_command_id(SketchToolKind kind) noexcept;
// The tool kind a palette command id selects.
[[nodiscard]] std::optional<SketchToolKind> sketch_tool_kind_of(std::string_view command_id) noexcept;

enum class SnapKind : std::int32_t { free = 0, grid = 1, point = 2, midpoint = 3, on_curve = 4 };
enum class AxisHint : std::uint8_t { vertical = 0, horizontal = 1, none = 2 };

// One clicked or hovered point of the sketch plane; `kind` empty holds nothing.
struct SketchSnap {
  std::optional<SnapKind> kind;
  SkId target = 0; // the snapped point, line or curve; 0 for free and grid
  Vec2 pos;
  AxisHint axis = AxisHint::none;
  friend bool operator==(const SketchSnap&, const SketchSnap&) = default;
};

// One typed-size field of the active tool. `unit` is the value field unit (mm 0, deg 5).
struct SketchDynField {
  std::string_view label;
  std::uint8_t slot = 0;
  std::uint8_t unit = 0;
  friend bool operator==(const SketchDynField&, const SketchDynField&) = default;
};

// A dimension a drawing tool offers for the shape it has just made: the typed text of dynamic
// field `slot` becomes its value. The constraint carries no value yet.
struct PendingDimension {
  std::uint8_t slot = 0;
  kovra::sketch::SkConstraint constraint;
  friend bool operator==(const PendingDimension&, const PendingDimension&) = default;
};

// The drag under way, by what it moves.
namespace drag {
struct MovePoints {
  SkId entity = 0;
  Vec2 press;
  SketchSnapshot snapshot;
  std::vector<std::pair<SkId, Vec2>> points; // each with its position before the drag
  friend bool operator==(const MovePoints&, const MovePoints&) = default;
};
struct CircleRadius {
  SkId circle = 0;
  Vec2 press;
  SketchSnapshot snapshot;
  friend bool operator==(const CircleRadius&, const CircleRadius&) = default;
};
struct DimensionLabel {
  std::size_t constraint = 0;
  SketchSnapshot snapshot;
  friend bool operator==(const DimensionLabel&, const DimensionLabel&) = default;
};
struct MoveText {
  std::size_t text = 0;
  Vec2 press;
  Vec2 anchor;
  SketchSnapshot snapshot;
  friend bool operator==(const MoveText&, const MoveText&) = default;
};
struct BoxSelect {
  std::array<float, 2> press{}; // screen position
  friend bool operator==(const BoxSelect&, const BoxSelect&) = default;
};
struct TangentArc {
  SkId end = 0;
  SkId line = 0;
  friend bool operator==(const TangentArc&, const TangentArc&) = default;
};
} // namespace drag
using SketchDrag = std::variant<drag::MovePoints, drag::CircleRadius, drag::DimensionLabel, drag::MoveText,
                                drag::BoxSelect, drag::TangentArc>;

// The outline of a text preview and the text it was made for.
struct SketchTextPreview {
  std::vector<kovra::sketch::TextLoop> loops;
  kovra::sketch::SkText text;
  friend bool operator==(const SketchTextPreview&, const SketchTextPreview&) = default;
};

// A text being placed (`editing` empty) or the text at `editing` being edited. Height and angle
// are expression texts as the user typed them.
struct SketchTextState {
  std::optional<std::size_t> editing;
  std::optional<Vec2> at;
  std::string body;
  std::string height;
  std::string angle;
  std::string font;
  std::optional<SketchTextPreview> preview;
  bool focus_body = false; // one shot: the text field takes the keyboard focus
  friend bool operator==(const SketchTextState&, const SketchTextState&) = default;
};

// A new text: 5 mm high at 0 degrees in "Arial", not placed yet.
[[nodiscard]] SketchTextState sketch_text_state_default();
// The state that edits text `index`: its height and angle are written as the shortest numbers
// that read back exactly ("2.5 mm", "0 deg"), so confirming an unchanged text changes nothing.
[[nodiscard]] SketchTextState sketch_text_state_from_entity(std::size_t index,
                                                            const kovra::sketch::SkText& text);

struct SketchToolState {
  std::optional<SketchTextState> text;
  std::vector<SketchSnap> points;
  std::array<std::string, 2> dyn_text;
  std::uint8_t dyn_tool = 255; // the tool `dyn_text` was typed for; 255 none
  Vec2 dyn_anchor;
  unsigned dyn_focus = 0;
  bool dyn_focus_request = false;
  std::vector<SkId> picks; // each id once
  std::string fillet_radius = "2 mm";
  std::string offset_distance = "2 mm";
  std::array<std::string, 2> pattern_spacing{"10 mm", "10 mm"};
  std::string pattern_angle = "360 deg";
  bool chain_active = false;
  SkId chain_end = 0;
  bool chain_start_set = false;
  SkId chain_start = 0;
  SketchSnap hover_snap;
  SketchSnap hover_point;
  std::optional<SketchDrag> drag;
  unsigned polygon_sides = 6;
  std::array<unsigned, 2> pattern_count{3, 1};
  unsigned circ_count = 6;
  bool offset_flip = false;
  SketchToolKind kind = SketchToolKind::Select;
  bool second_stage = false;
  friend bool operator==(const SketchToolState&, const SketchToolState&) = default;
};

// Ends the input under way without leaving the tool: the kind, the options, the text state and
// the hover records stay.
void sketch_tool_state_reset(SketchToolState& state);

// The typed-size fields the active tool offers at its stage.
[[nodiscard]] std::vector<SketchDynField> sketch_dynamic_fields(const SketchToolState& state);

} // namespace kovra::app::tools::sketch
