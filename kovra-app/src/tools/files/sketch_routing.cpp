#include "kovra-app/src/tools/files/sketch_routing.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"

namespace kovra::app {

bool sketch_session_command(App& app, const PanelAction& action) {
  if (!app.sketch_session)
    return false;
  if (const auto* run = std::get_if<RunCommand>(&action))
    return tools::sketch::sketch_session_command(app, run->id);
  // Hiding or showing a body or a sketch keeps the sketch open; any other change of the document
  // comes after the sketch has been written back.
  if (!std::holds_alternative<ToggleBody>(action) && !std::holds_alternative<ToggleStepShown>(action))
    tools::sketch::close_sketch_session(app);
  return false;
}

PickGeom construct_to_pick_geometry(const ConstructGeom& geom) {
  if (const auto* plane = std::get_if<ConstructPlaneGeom>(&geom))
    return PickPlaneGeom{plane->plane};
  if (const auto* axis = std::get_if<ConstructAxisGeom>(&geom)) {
    const auto& d = axis->direction;
    const double length = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-300);
    return PickLineGeom{axis->point, {d[0] / length, d[1] / length, d[2] / length}};
  }
  return PickPointGeom{std::get<ConstructPointGeom>(geom).point};
}

} // namespace kovra::app
