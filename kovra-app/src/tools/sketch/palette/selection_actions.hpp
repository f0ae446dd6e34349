#pragma once

// What the palette offers for the selected items of the open sketch: their count and the buttons
// that switch a dimension between driving and driven, open its value in the dimension editor,
// make entities construction geometry or delete the selection. The same session operations the
// view's keys run.

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// Nothing without a selection; else a separator, "Vybráno: ·" and the buttons in a wrapped row.
void sketch_selection_section(const platform::Fonts* fonts, SketchSession& session);
// The buttons; a click acts in the frame of the click, after all buttons are drawn.
void sketch_selection_actions(const platform::Fonts* fonts, SketchSession& session);

} // namespace kovra::app::tools::sketch
