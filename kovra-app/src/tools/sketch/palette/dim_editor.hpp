#pragma once

// The dimension editor: a small text field over a dimension's label in the 3D view, where the
// user types the dimension's value (a number or an expression over the parameters). It opens on
// the session's request, follows the label while the view moves, and hands a value confirmed with
// Enter to the session; leaving the field any other way keeps the dimension as it was.

#include <string>

#include <imgui.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

enum class DimEditResult { editing, confirmed, left };

// One frame of the editor while the session asks for it; nothing otherwise.
void sketch_dimension_editor_frame(const platform::Fonts* fonts, SketchSession& session,
                                   const ViewportRect& viewport, const OrbitCamera& camera);

// The framed area "sk_dim_edit" centred on `centre`, over every other window, holding the field.
[[nodiscard]] DimEditResult show_dim_edit_area(ImVec2 centre, std::string& text, bool& focus);
// The 110-point field: decimal commas become points as they are typed (unless the text holds "("),
// a raised `focus` takes the keyboard focus once, and losing the focus ends the edit, confirmed
// when Enter was pressed in that frame.
[[nodiscard]] DimEditResult dim_edit_field(std::string& text, bool& focus);

} // namespace kovra::app::tools::sketch
