#pragma once

// The demo model that scripted runs start from, the small lookups they build steps with, and the
// `integrace` run, which saves the model, opens it again and leaves the editor of its first
// extrusion open.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kovra-doc/src/steps.hpp"

namespace kovra::app {

class App;

// The folder scripted runs write into, relative to the working folder.
inline constexpr const char* kScriptOutputFolder = "out";

// Replaces the active document by a new one holding the demo model: a 40 × 20 × 10 block with
// its width bound to the user parameter `sirka`, filleted on one upright edge, a round hole cut
// from its top face, and a last fillet whose radius is too large for the block (it fails). A step
// whose lookup finds nothing is left out.
void build_demo_model(App& app);

// A fillet of the edge of the body nearest to the point, with the radius text and tangent
// chaining; none when no edge or no reference for it is found.
[[nodiscard]] std::optional<doc::StepKind> fillet_at_nearest_edge(App& app, std::uint64_t step,
                                                                  std::uint32_t body,
                                                                  const std::array<double, 3>& point,
                                                                  std::string radius);

// The extrusion of the whole sketch by the distance text to one side.
[[nodiscard]] doc::StepKind extrude_step_kind(doc::StepId sketch, std::string distance,
                                              doc::Operation operation, std::vector<doc::BodyId> targets);
// The start action of the `integrace` run.
void integration_demo(App& app);

} // namespace kovra::app
