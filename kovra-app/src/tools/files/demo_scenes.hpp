#pragma once

// The scripted runs of the workspace's windows: the demo model with its components shown in the
// browser, with the parameters window open, or with the new-component tool running; and the
// scenes of construction elements, measuring and sections on the same model.

namespace kovra::app {

class App;

// 0: two components (one inside the other, the first active); 1: the parameters window;
// 4: the new-component tool. Other values do nothing.
void stage_workspace_demo(App& app, int variant);

// The demo model with, by scene: 0, construction elements on it and a sketch on the offset plane;
// 1, its two long side faces selected and the measure tool started; any other value, a plane
// 30 mm off XZ with two section analyses, the second one reopened in the section tool.
void stage_demo_scene(App& app, int scene);

} // namespace kovra::app
