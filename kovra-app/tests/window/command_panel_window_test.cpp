// The command panel of a running tool in a real window: a 40 × 20 extrusion opened for editing,
// with an empty active slot and a slot holding a face in front of its distance rows, captured
// into a PNG. Pixel probes find the active slot's fill and outline and the blue "OK" at the
// panel's place over the view.

#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/view/command_panel.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using test::count_rgb;

TEST(CommandPanelWindow, ARunningToolsPanelOverTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_command_panel_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  ViewportRect view;
  bool opened = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "command_panel.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    if (!app.startup_finished() || opened)
      return;
    opened = true;
    const auto sketch = doc_add_step(app, "Náčrt", test::rect_sketch(40, 20));
    ASSERT_TRUE(sketch);
    const auto extrusion = doc_add_step(app, "Vysunutí", test::extrude_of(*sketch, "10"));
    ASSERT_TRUE(extrusion);
    doc::doc_wait_recompute(*app.real_document());
    refresh_doc_caches_and_fit(app);
    edit_step(app, 1);
    ASSERT_TRUE(app.tool_session);
    ToolInput faces = tool_input("Plochy", {PickClass::Face}, true);
    faces.picks = {SelectionItem{kSelectionFace, 0, 0, pack_body_id(*extrusion, 0), 0}};
    app.tool_session->inputs = {tool_input("Profil", {PickClass::SketchRegion}, false), std::move(faces)};
    app.tool_session->active = 0;
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(opened);

  // The panel's area: from (x2 − 336, y1 + 140), at least 320 wide.
  const int x0 = static_cast<int>(view.max_x - kCommandPanelOffsetX);
  const int y0 = static_cast<int>(view.min_y + kCommandPanelOffsetY);
  const int x1 = x0 + 360, y1 = y0 + 320;
  // The active box's fill, inside its 122 × 22 outline, and the outline's blue.
  EXPECT_GT(count_rgb(*image, x0, y0, x1, y1, {221, 234, 250}), 122 * 22 / 3) << run.png;
  EXPECT_GT(count_rgb(*image, x0, y0, x1, y1, {31, 111, 197}), 2 * 122) << run.png; // outline and "OK"
  // Nothing of the slot's fill outside the panel.
  EXPECT_EQ(count_rgb(*image, 0, 0, x0, static_cast<int>(image->height), {221, 234, 250}), 0) << run.png;

  if (!std::getenv("KOVRA_KEEP_COMMAND_PANEL"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
