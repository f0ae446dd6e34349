// The looks in a real window: a design whose first box is chrome and whose second box has a blue
// top face, saved and opened by the program; its appearance tool's list captured with the
// swatches as drawn (the glass row's checkerboard, a metal row's white strip, the selected row's
// blue background) and the blue face in the view.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/tools/edit/appearance.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/materials.hpp"

namespace kovra::app {
namespace {

using test::rgb_at;

std::optional<test::DrawnRect> text_anywhere(std::string_view text) {
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
      if (d.text == text)
        return d.rect;
  return std::nullopt;
}

TEST(AppearanceWindow, PresetRowsAndTheLooksOfAnOpenedDesign) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_appearance_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  const auto design = dir / "vzhled.kovra";
  doc::StepId box1 = 0, box2 = 0;
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    box1 = test::add_step_and_wait(*app, "Kvádr1", test::box_step(30, 20, 10));
    box2 = test::add_step_and_wait(*app, "Kvádr2", test::box_step(20, 20, 20, {-30, 0, 0}));
    doc::Document& d = *app->real_document();
    const SelectionItem top = doc_face_by_normal(*app, box2, 0, {0, 0, 1}, false, 0);
    const auto ref = doc_face_ref(*app, top.id, top.index);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(doc::doc_set_appearance(d, {{box1, 0}}, {}, "chrome"));
    ASSERT_TRUE(doc::doc_set_appearance(d, {}, {*ref}, "plastic_glossy_blue"));
    doc::doc_wait_recompute(d);
    ASSERT_TRUE(save_document_file(d, design));
  }

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<test::DrawnRect> glass, brass, chrome;
  std::optional<ScreenPoint> blue_face;
  bool started = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = std::getenv("KOVRA_APPEARANCE_PNG") ? std::filesystem::path(std::getenv("KOVRA_APPEARANCE_PNG"))
                                                : dir / "vzhled.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished() || app.recompute_running())
      return;
    if (!started && f.frame_index >= 10) {
      app.selection = {test::body_item({box1, 0})};
      tools::edit::appearance_command(app);
      started = true;
    }
    // Read in every settled frame from the capture frame on: the capture is the first of them.
    if (f.frame_index >= run.capture_frame) {
      glass = text_anywhere("Sklo čiré");
      brass = text_anywhere("Mosaz");
      chrome = text_anywhere("Chrom");
      blue_face =
          project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), Vec3f{-20, 10, 20});
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(started);
  ASSERT_TRUE(glass && brass && chrome && blue_face);
  // A row begins 28 points left of its label; its swatch is 14 points square, 6 in and 4 down.
  const auto swatch = [](const test::DrawnRect& label, int dx, int dy) {
    const float row_top = (label.min.y + label.max.y) / 2 - 11;
    return std::pair{static_cast<int>(label.min.x) - 28 + 6 + dx, static_cast<int>(row_top) + 4 + dy};
  };
  // Glass: the grey quarter shows darker through the colour than the white one beside it.
  const auto [gx, gy] = swatch(*glass, 3, 3);
  const auto [wx, wy] = swatch(*glass, 10, 3);
  EXPECT_GT(rgb_at(*image, wx, wy)[0] - rgb_at(*image, gx, gy)[0], 30) << run.png;
  // Brass: the white strip across the top of the swatch over the brass colour below it.
  const auto [sx, sy] = swatch(*brass, 6, 3);
  const auto [bx, by] = swatch(*brass, 6, 10);
  EXPECT_GT(rgb_at(*image, sx, sy)[2] - rgb_at(*image, bx, by)[2], 60) << run.png;
  // The body's chrome is the tool's first choice: its row has the selection's blue.
  const int row_y = static_cast<int>((chrome->min.y + chrome->max.y) / 2);
  EXPECT_EQ(rgb_at(*image, static_cast<int>(chrome->max.x) + 20, row_y), (std::array<int, 3>{214, 230, 248}))
      << run.png;
  // The blue face of the second box.
  const auto face = rgb_at(*image, static_cast<int>((*blue_face)[0]), static_cast<int>((*blue_face)[1]));
  EXPECT_GT(face[2], face[0] + 60) << run.png;
  if (!std::getenv("KOVRA_APPEARANCE_PNG"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
