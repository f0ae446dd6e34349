#pragma once

// Where picked items go: into the running tool's input slots, or into the selection. One click
// in the view, everything a selection rectangle caught and a click in the model browser all end
// in pick_items; the click in the view (pick_click) first settles which item was clicked and
// where, and what an offered origin plane or empty space does.

#include <optional>
#include <vector>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"

namespace kovra::app {

class App;

// Applies the picked items, in order. One face of a modelled thread stands for every face of
// that thread (a group). With a tool running, a sketch picked for a tool that takes regions but
// no sketches stands for its regions, and the items go to the tool's slots (what no slot takes
// is dropped); without one, `additive` (Shift or Ctrl) toggles the items in the selection (a
// group goes out whole when all of it is selected, else its missing items come in) and a plain
// pick makes them the selection (nothing picked empties it).
void pick_items(App& app, std::vector<SelectionItem> items, bool additive);

// The view's click with the frame's pick (none when the pointer was not over the view). Nothing
// while a navigation mode is set or picking is blocked. An offered origin plane under the cursor
// becomes the pending sketch plane and ends the tool without a step. Otherwise the clicked item
// (the held hover item while a scripted run holds it) is applied and remembered as the last
// click with its point; a click on empty space empties the selection unless it is additive or a
// tool runs.
void pick_click(App& app, const std::optional<PickHit>& frame_pick, bool additive);

// Picking in the view waits while a sketch is being edited (the sketch session takes the
// pointer then) and while a canvas calibration still takes its two points.
[[nodiscard]] bool viewport_picking_blocked(const App& app) noexcept;

} // namespace kovra::app
