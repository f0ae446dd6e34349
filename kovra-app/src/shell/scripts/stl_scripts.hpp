#pragma once

// The scripted runs of the mesh tools (`stl-*`, `uchyty-*`): the mesh named on the command line
// imported into a new document, its bounding box measured, and the region, feature, combine and
// variants tools opened or committed with values worked out from that box, or files exported
// into "out". Each run is the same sequence of edits a user's actions cause, within one frame.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {

class App;

// The `Stl` (n) run; variants above 11 do nothing.
void scenario_e2d(App& app, int variant);

// Builds the tool once as a commit would and applies what it gives: a new step is added with its
// label, an error warns "·: ·" (the tool's title, the error); no tool session starts or changes.
void build_and_commit_once(App& app, const Tool& tool, std::span<const ToolInput> inputs);

// The bounding box of the mesh body in the active document's results; none for an exact solid, a
// body that is not there, the demo document or an empty mesh.
[[nodiscard]] std::optional<mesh::Box3> mesh_body_box(const App& app, doc::BodyId body);

// A slot holding exactly the one pick and accepting only its class.
[[nodiscard]] ToolInput input_with_one_pick(std::string_view label, PickClass accepts,
                                            const SelectionItem& pick);

} // namespace kovra::app
