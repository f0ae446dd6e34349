// Construction elements made with the construction tool, saved, and opened by the real App in a
// real window: the captured picture shows the box with the offset plane's square above it, the
// axis segment and the point, in the construction colour where their edges project.

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/construct.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// Commits the kind with the slots' picks and origin choices, as confirming the tool does.
void commit(App& app, e::ConstructKind kind, std::vector<std::vector<SelectionItem>> picks,
            std::vector<std::uint64_t> choices, const char* field = nullptr) {
  auto tool = e::construct_tool_new(kind);
  auto slots = e::construct_slots(kind);
  for (std::size_t i = 0; i < picks.size(); ++i)
    slots[i].picks = picks[i];
  for (std::size_t i = 0; i < choices.size(); ++i)
    tool->origin_choice[i] = choices[i];
  if (field)
    tool->fields[0].text = field;
  start_tool(app, std::move(tool), std::move(slots));
  end_tool_session(app, true);
  test::wait_and_refresh(app);
}

// Whether a pixel within two of the point has the construction orange (red well above green,
// green well above blue).
bool orange_near(const platform::Image& im, int x, int y) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const auto c = test::rgb_at(im, x + dx, y + dy);
      if (c[0] > 170 && c[0] - c[1] > 40 && c[1] - c[2] > 25)
        return true;
    }
  return false;
}

TEST(ConstructWindow, TheSavedPlaneAxisAndPointShowOverTheBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_construct_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "construct.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(40, 20));
    const doc::StepId block = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "10"));
    const SelectionItem top = doc_face_by_normal(*app, block, 0, {0, 0, 1}, true, 10);
    commit(*app, e::ConstructKind::plane_offset, {{top}}, {}, "5.5");
    commit(*app, e::ConstructKind::axis_two_planes, {}, {2, 3});
    commit(*app, e::ConstructKind::point_three_planes, {}, {1, 2, 3});
    ASSERT_EQ(app->real_document()->recipe.steps.size(), 5u);
    ASSERT_EQ(app->caches.construction->size(), 3u);
    app_save_document(*app, design);
  }

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::vector<ConstructDisplayItem> items;
  std::vector<std::optional<ScreenPoint>> probes;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "construct.png";
  run.capture_frame = 40;
  int frame = 0;
  run.script = [&](App& app, platform::FrameContext&) {
    // Once the view has fitted the box, step back so the plane above it is wholly in view.
    if (++frame == 25)
      app.view.camera.distance *= 1.6f;
    view = app.viewport;
    items = *app.caches.construction;
    probes.clear();
    const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
    for (const ConstructDisplayItem& item : items) {
      // The middle of the square's +u side, three quarters along the axis, the point itself.
      Vec3f at = item.a;
      for (int i = 0; i < 3; ++i) {
        if (item.shape == 0)
          at[i] = item.a[i] + item.b[i];
        else if (item.shape == 1)
          at[i] = item.a[i] + 0.75f * (item.b[i] - item.a[i]);
      }
      probes.push_back(project_to_screen(m, at));
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(items[0].shape, 0u);
  EXPECT_NEAR(items[0].a[2], 15.5f, 1e-4f);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(probes[i]);
    const int x = static_cast<int>(std::lround((*probes[i])[0]));
    const int y = static_cast<int>(std::lround((*probes[i])[1]));
    ASSERT_GT(x, view.min_x + 2);
    ASSERT_LT(x, view.max_x - 2);
    ASSERT_GT(y, view.min_y + 2);
    ASSERT_LT(y, view.max_y - 2);
    EXPECT_TRUE(orange_near(*image, x, y)) << run.png << " at " << x << ", " << y;
  }
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_construct_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(design, std::filesystem::temp_directory_path() / "kovra_construct_window.kovra",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_CONSTRUCT_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
