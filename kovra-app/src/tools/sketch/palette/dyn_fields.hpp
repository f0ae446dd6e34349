#pragma once

// The dynamic input fields of the drawing tools: while a shape is under way, the sizes it asks
// for float in the 3D view as small fields. A field that measures an edge of the rubber band sits
// beside that edge, outside the shape, with a grey dimension line; the others sit in a row beside
// the cursor (left of the palette when the cursor is near it). The fields take the keyboard by
// themselves, Tab and Shift+Tab move between them, Enter places the point with the typed values
// and Esc abandons the input; an empty field shows what the cursor gives.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/memory.hpp"

namespace kovra::app::tools::sketch {

// Where a field goes this frame: beside its edge (`placed`, window centred on `centre`, its
// dimension line from `line_start` to `line_end`), or in the row at the cursor.
struct DynFieldPlacement {
  bool placed = false;
  ImVec2 centre;
  ImVec2 line_start;
  ImVec2 line_end;
};

// What each empty field shows: the measured value rounded to two decimals, a length in the
// document unit ("0.98 in"), an angle in degrees ("30 deg"); empty where nothing is measured.
[[nodiscard]] std::vector<std::string> dyn_field_live_texts(const SketchSession& session,
                                                            std::span<const SketchDynField> fields);

// The placement of each field. `anchors` is the cursor's and the first clicked point's screen
// position; a field is placed beside its edge only with them, and only when the edge is at least
// 30 points long on screen, on the side away from the middle of the two.
[[nodiscard]] std::vector<DynFieldPlacement>
dyn_field_placements(const SketchSession& session, std::span<const SketchDynField> fields,
                     const Mat4& view_proj, const ViewportRect& viewport,
                     std::optional<std::pair<ScreenPos, ScreenPos>> anchors);

// The previous frame's rectangle of a field's window and of the palette.
[[nodiscard]] std::optional<ui::AreaRect> dyn_field_side_memory(unsigned slot);
[[nodiscard]] std::optional<ui::AreaRect> palette_rect_memory();

// The top-left corner of the 180 × 26 box at the cursor that holds the unplaced fields: 18
// points right of and below the cursor, left of the palette when it would reach into it, and
// inside the view.
[[nodiscard]] ImVec2 dyn_field_cursor_box(ScreenPos cursor, std::optional<ui::AreaRect> palette,
                                          const ViewportRect& viewport);

// The whole frame of the fields; nothing while the tool asks for no value, the dimension editor
// or the text dialog is open, or the cursor is not on the sketch plane.
void sketch_dynamic_fields_frame(const platform::Fonts* fonts, SketchSession& session,
                                 const ViewportRect& viewport, const OrbitCamera& camera,
                                 platform::InputFrame* input);

} // namespace kovra::app::tools::sketch
