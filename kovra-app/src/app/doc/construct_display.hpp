#pragma once

// What the 3D view draws of the evaluated construction steps: a square for a plane, a segment
// for an axis and a dot for a point, sized to the model so that they stay readable at any scale.
// Built by every refresh of the App's document caches.

#include <span>
#include <vector>

#include "kovra-app/src/app/doc/caches.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::edit {

// The half-size of elements without their own size: 0.3 times the diagonal of the bounding box
// of every display vertex (−50 to 50 on every axis when there is none), at least 10 mm.
[[nodiscard]] double construct_default_size(std::span<const BodyView> bodies);

// The items of the construction steps before the timeline marker that are neither suppressed nor
// hidden and have an evaluated element, in step order; empty for the demo document.
[[nodiscard]] std::vector<ConstructDisplayItem> construct_display_items(const App& app);

} // namespace kovra::app::tools::edit
