// The sketch tool state: kinds and their palette ids, the reset, the typed-size fields of each
// drawing tool and the text tool's starting states.

#include "kovra-app/src/app/state/tool_state.hpp"

#include <algorithm>

#include "kovra-app/src/tools/sketch/palette.hpp"
#include "kovra-core/src/number_text.hpp"

namespace kovra::app::tools::sketch {

// Answers what a sketch tool needs to know from its kind and progress. Kind and command id are
// matched both ways by a linear search of the palette; a miss gives an empty view or nullopt. The
// number of placed points sets a drawing tool's stage, so the reset, which drops them and ends the
// chain, also takes the typed-size fields back to none. The text tool starts either from defaults
// or from a stored text.
std::size_t constraint_tool_picks(SketchToolKind kind) noexcept {
  switch (kind) {
  case SketchToolKind::ConstraintFix:
  case SketchToolKind::ConstraintHorVer:
    return 1;
  case SketchToolKind::ConstraintSymmetric:
    return 3;
  default:
    // Two picks is the rule for constraints, so a new kind that needs one or three must get its
    // own case above.
    return is_constraint_tool(kind) ? 2 : 0;
  }
}

std::string_view sketch_tool_command_id(SketchToolKind kind) noexcept {
  const auto byte = static_cast<std::uint8_t>(kind);
  const auto* row = std::ranges::find(kSketchPalette, byte, &PaletteRow::tool);
  return row == kSketchPalette.end() ? std::string_view() : row->id;
}

std::optional<SketchToolKind> sketch_tool_kind_of(std::string_view command_id) noexcept {
  const auto* row = std::ranges::find(kSketchPalette, command_id, &PaletteRow::id);
  if (row == kSketchPalette.end())
    return std::nullopt;
  return static_cast<SketchToolKind>(row->tool);
}

SketchTextState sketch_text_state_default() {
  SketchTextState s;
  s.height = "5 mm";
  s.angle = "0 deg";
  s.font = "Arial";
  s.focus_body = true;
  return s;
}

SketchTextState sketch_text_state_from_entity(std::size_t index, const kovra::sketch::SkText& text) {
  SketchTextState s;
  s.editing = index;
  s.at = text.at;
  s.body = text.text;
  // The number gets its unit text back, in the same form as the default state's "5 mm".
  s.height = core::format_decimal_shortest(text.height) + " mm";
  s.angle = core::format_decimal_shortest(text.angle) + " deg";
  s.font = text.font;
  s.focus_body = true;
  return s;
}

// `kind` is left alone, so the current tool starts over instead of being switched.
void sketch_tool_state_reset(SketchToolState& state) {
  state.points.clear();
  state.chain_active = false;
  state.chain_start_set = false;
  state.picks.clear();
  state.second_stage = false;
  state.drag.reset();
  state.dyn_text = {};
  state.dyn_tool = 255;
  state.dyn_focus = 0;
  state.dyn_focus_request = false;
}

std::vector<SketchDynField> sketch_dynamic_fields(const SketchToolState& state) {
  constexpr std::uint8_t mm = 0;
  constexpr std::uint8_t deg = 5;
  const std::size_t n = state.points.size();
  switch (state.kind) {
  case SketchToolKind::Line:
    if (n == 1 || state.chain_active)
      return {{"Délka", 0, mm}, {"Úhel", 1, deg}};
    break;
  case SketchToolKind::Rect2:
  case SketchToolKind::RectCenter:
    if (n == 1)
      return {{"Šířka", 0, mm}, {"Výška", 1, mm}};
    break;
  case SketchToolKind::Rect3:
    if (n == 1)
      return {{"Délka", 0, mm}};
    // The width keeps number 1 though it stands alone here, so it does not share number 0 with the
    // length typed one stage earlier.
    if (n == 2)
      return {{"Šířka", 1, mm}};
    break;
  case SketchToolKind::Circle:
  case SketchToolKind::Circle2:
  case SketchToolKind::Polygon:
    if (n == 1)
      return {{"Průměr", 0, mm}};
    break;
  default:
    break;
  }
  return {};
}

} // namespace kovra::app::tools::sketch
