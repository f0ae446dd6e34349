#pragma once

// The cosmetic thread lines: the helix the 3D view draws on the face of every thread that is not
// modelled. Built by every refresh of the App's document caches.

#include <optional>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"

namespace kovra::eval {
struct ThreadInfo;
}

namespace kovra::app {
class App;
}

namespace kovra::app::tools::model {

// The helix drawn on the face of a thread that is not modelled: 48 segments a turn, at least 2
// and at most 19200, just off the face on its open side. None for a modelled thread and for an
// axis without a direction.
[[nodiscard]] std::optional<Polyline> cosmetic_thread_line(const eval::ThreadInfo& info);
// The helix of every evaluated cosmetic thread before the marker, in timeline order; none in the
// demo document.
[[nodiscard]] std::vector<Polyline> cosmetic_thread_lines(const App& app);

} // namespace kovra::app::tools::model
