#pragma once

// The scripted runs of the workspace on the demo model (`komponenty`, `parametry`, `zalozky`,
// `zavrit`, `nova-komponenta`) and the start actions of `integrace-stl`, `integrace-osa`,
// `prikaz` and `vyber-plochy`. Each is the same sequence of shell edits, commands and workspace
// operations a user's actions cause, run to its end within one frame; an edit the document
// refuses, or a lookup that finds nothing, skips what depends on it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/doc/selection.hpp"

namespace kovra::app {

class App;

// The design file `zalozky` and `zavrit` save the demo model to, relative to the working folder.
inline constexpr const char* kTabsDemoFile = "out/e2e_drzak.kovra";
// The mesh file `integrace-stl` exports, relative to the working folder.
inline constexpr const char* kIntegrationStlFile = "out/integrace_stl.stl";

// A cube "Kvádr" of the side on the origin plane XY, moved by x along X, as a new body; what
// `doc_add_step` answers.
std::optional<std::uint64_t> add_demo_cube(App& app, std::string x, std::string side);

// For each point in order, the edge of the body nearest to it; points without one are left out.
[[nodiscard]] std::vector<SelectionItem>
nearest_edges_of_points(App& app, std::uint64_t step, std::uint32_t body,
                        std::span<const std::array<double, 3>> points);

// The workspace script of the variant, run on the demo model: 0 components with two cubes,
// 1 parameters with comments and favourites in the parameter table, 2 three tabs after saving
// the model, 3 the same and the unsaved-changes prompt of the second tab, 4 as 0 with the
// new-component tool started on the first cube. Other variants do nothing.
void e2e_script(App& app, int variant);

// The start actions: the mesh named on the command line imported, cut, aligned and exported; the
// demo model at its first step with the sketch command; at its fourth with the extrusion tool
// running on the hole's sketch; at its third with a face, an edge and a vertex selected.
void integration_stl_demo(App& app);
void integration_axis_demo(App& app);
void command_demo(App& app);
void face_pick_demo(App& app);

} // namespace kovra::app
