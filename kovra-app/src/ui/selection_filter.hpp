#pragma once

// The selection filter: which kinds of elements a click or a rectangle in the 3D view may pick
// while no tool runs, edited in the small floating window "FILTR VÝBĚRU" with five check boxes
// and the presets "Vše" and "Výchozí". The flags follow the accept flags of a tool input: face,
// edge, vertex, body, sketch, construction, region, sketch line.

#include <array>

namespace kovra::app::ui {

using SelectionFilter = std::array<bool, 8>;

// "Vše": every kind the window offers, construction elements too; no regions or sketch lines.
inline constexpr SelectionFilter kSelectionFilterAll{true, true, true, true, true, true, false, false};
// "Výchozí", and the filter every run starts with: all but bodies and sketch lines.
inline constexpr SelectionFilter kSelectionFilterDefault{true, true, true, false, true, true, true, false};

// The five check boxes, then the preset buttons.
void selection_filter_ui(SelectionFilter& filter);
// "Vše" and "Výchozí" in one row; each writes its column into all eight flags.
void selection_filter_presets(SelectionFilter& filter);

// The window at the top right (offset −150, 150) while `shown`; its close button clears `shown`
// after the window.
void selection_filter_window(bool& shown, SelectionFilter& filter);

} // namespace kovra::app::ui
