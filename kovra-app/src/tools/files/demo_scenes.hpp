#pragma once

// The scripted scenes of construction elements, measuring and sections on the demo model, and the
// vertex lookup they pick corners with.

#include <array>
#include <cstdint>

#include "kovra-app/src/app/doc/selection.hpp"

namespace kovra::app {

class App;

// The vertex of the body at the point (within 0.001) among the view's snap points of that body,
// or the empty item.
[[nodiscard]] SelectionItem body_vertex_at(const App& app, std::uint64_t step, std::uint32_t body,
                                           const std::array<float, 3>& at);

// The demo model with, by scene: 0, construction elements on it and a sketch on the offset plane;
// 1, its two long side faces selected and the measure tool started; any other value, a plane
// 30 mm off XZ with two section analyses, the second one reopened in the section tool.
void stage_demo_scene(App& app, int scene);

} // namespace kovra::app
