#pragma once

// The scripted runs of the workspace's windows: the demo model with its components shown in the
// browser, with the parameters window open, or with the new-component tool running.

namespace kovra::app {

class App;

// 0: two components (one inside the other, the first active); 1: the parameters window;
// 4: the new-component tool. Other values do nothing.
void stage_workspace_demo(App& app, int variant);

} // namespace kovra::app
