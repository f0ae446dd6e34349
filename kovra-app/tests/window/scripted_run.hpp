#pragma once

// The real App in a real window (under Xvfb in the tests) with a script of the test's own called
// in every frame before the App's update, the frame `capture_frame` read back after it was drawn
// and written as a PNG. For pictures of what the App shows in a given state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/image.hpp"

namespace kovra::app::test {

struct ScriptedRun {
  StartupArgs startup;
  // Called each frame, inside the frame, before App::update.
  std::function<void(App&, platform::FrameContext&)> script;
  // The capture is the first frame from this one on that shows the App settled: started up and
  // with no background recompute running (a loaded machine may still be computing at this frame);
  // after the tests' wait for a state without it, that frame is captured as it is.
  std::uint64_t capture_frame = 30;
  // After the capture the window closes, or, while this answers true, goes on running frames.
  std::function<bool(App&)> keep_open;
  std::filesystem::path png; // where the captured frame goes
  // The loop paints only the frames that the App asks for (input, its repaint requests, wakes),
  // so the script sees the window as a user sees it; otherwise every frame asks for the next.
  bool paced_by_app = false;
  // The window's inner size (the program's default; its minimum is 800 × 500).
  int width = 1600;
  int height = 900;
};

// The App has started up and no background recompute or file read runs: what a script waits for
// before it acts or reads what the window shows, as a user waits for the design to be shown.
[[nodiscard]] inline bool app_settled(const App& app) {
  return app.startup_finished() && !app.recompute_running() && !file_read_running(app);
}

// Runs until the captured frame is written; the picture as it was captured.
[[nodiscard]] std::expected<platform::Image, std::string> run_scripted(const ScriptedRun& run);

} // namespace kovra::app::test
