// The mesh tools in a real window on a design with the sample cube as a mesh and a long box
// running out of it along X: each tool started on them, captured once its preview is shown. Pixel
// probes in small boxes find the mesh drawn, the box's far end filled where the combine and the
// region move keep it and hatched where the cut and the group take it away, and the blue of the
// region tool's handle.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/stl/combine.hpp"
#include "kovra-app/src/tools/stl/cut.hpp"
#include "kovra-app/src/tools/stl/feature.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;

// A body's grey or a picked body's blue: darker than the light background.
bool body_colour(const std::array<int, 3>& c) {
  return c[1] < 215;
}

struct Case {
  const char* name;
  // Starts the tool on the mesh and the box.
  void (*start)(App& app, doc::BodyId mesh, doc::BodyId box);
  bool box_shown; // the far end of the box in the preview
  bool handle;
};

void start_cut(App& app, doc::BodyId mesh, doc::BodyId box) {
  app.selection = {test::body_item(mesh), test::body_item(box)};
  s::stl_cut_command(app);
  dynamic_cast<s::StlCutTool&>(*app.tool_session->tool).mode = doc::StlCutMode::remove_inside;
}
void start_region(App& app, doc::BodyId mesh, doc::BodyId) {
  app.selection = {test::body_item(mesh)};
  s::stl_move_region_command(app);
  dynamic_cast<s::StlRegionTool&>(*app.tool_session->tool).position.text = "12";
}
// A group of the mesh with the box as its hole, reopened in its tool.
void start_group(App& app, doc::BodyId mesh, doc::BodyId box) {
  doc::doc_set_body_hole(*app.real_document(), box, true);
  const doc::StepId group = test::add_step_and_wait(app, "Skupina1", doc::Group{{mesh}, {box}});
  ASSERT_TRUE(s::edit_group_step(app, group));
}
void start_combine(App& app, doc::BodyId mesh, doc::BodyId box) {
  app.selection = {test::body_item(mesh), test::body_item(box)};
  s::combine_stl_solid_command(app);
}

// A folder of the test's own with the sample cube (20 mm) imported as a mesh into a design,
// `more` adding steps to it before it is saved as out/mesh.kovra; the environment then points the
// window run's assets and data there. The mesh's body.
doc::BodyId mesh_design(const std::filesystem::path& dir, const std::function<void(App&)>& more) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto stl = dir / "kostka.stl";
  EXPECT_TRUE(test::write_cube_stl(stl, 20));
  doc::BodyId mesh;
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    import_run(*app, stl);
    test::wait_and_refresh(*app);
    mesh = {app->real_document()->recipe.steps.back().id, 0};
    more(*app);
    app_save_document(*app, dir / "out" / "mesh.kovra");
  }
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  return mesh;
}

TEST(StlToolsWindow, EachToolShowsItsPreview) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_stl_tools_window_" + std::to_string(::getpid()));
  doc::BodyId box;
  const doc::BodyId mesh = mesh_design(dir, [&](App& app) {
    box = {test::add_step_and_wait(app, "Kvádr1", test::box_step(30, 10, 10, {15, 5, 5})), 0};
  });
  const auto design = dir / "out" / "mesh.kovra";

  const Case cases[] = {
      {"stl_cut", start_cut, false, false},
      {"stl_region", start_region, true, true},
      {"group", start_group, false, false},
      {"combine_stl_solid", start_combine, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewportMatrices m;
    std::vector<ToolHandle> handles;
    HandleInfo info;
    bool started = false;
    std::uint64_t frames = 0;
    test::ScriptedRun run;
    run.startup.iconpack = "-";
    run.startup.open = {design};
    run.png = dir / "out" / fmt::format("{}.png", c.name);
    run.capture_frame = std::numeric_limits<std::uint64_t>::max();
    run.script = [&](App& app, platform::FrameContext& frame) {
      ++frames;
      m = viewport_camera_matrices(app.view.camera, app.viewport);
      if (!test::app_settled(app))
        return;
      doc::Document* d = app.real_document();
      if (!started) {
        started = true;
        c.start(app, mesh, box);
        return;
      }
      if (!app.tool_session)
        return;
      handles = app.tool_session->tool->handles(app.tool_session->inputs, app);
      if (!handles.empty())
        info = app.tool_session->tool->handle_info(0);
      // Captured once the preview is shown and no recompute runs; a preview that never comes
      // is seen by the probes after a bounded number of frames.
      if ((d && d->preview_step) || frames > 5000)
        run.capture_frame = frame.frame_index;
    };
    const auto image = test::run_scripted(run);
    ASSERT_TRUE(image) << image.error();
    ASSERT_TRUE(started);
    const auto at = [&](const Vec3f& p) {
      const auto sp = project_to_screen(m, p);
      EXPECT_TRUE(sp);
      return sp ? std::array<float, 2>{(*sp)[0], (*sp)[1]} : std::array<float, 2>{};
    };
    // The mesh's top, left of where the box comes in.
    EXPECT_GE(test::count_near(*image, at({5, 10, 20}), 2, body_colour), 20) << run.png;
    // The box's far end, 20 mm beyond the mesh: an even fill where the combine joined it and the
    // region move left it; the hatching of a body the step takes away where the cut and the
    // group consume it (light and dark lines: a wide spread of brightness in a small box).
    const auto far_end = at({40, 10, 15});
    int lo = 255, hi = 0;
    (void)test::count_near(*image, far_end, 3, [&](const std::array<int, 3>& p) {
      lo = std::min(lo, p[1]);
      hi = std::max(hi, p[1]);
      return true;
    });
    EXPECT_LT(lo, 215) << run.png; // a body is drawn there
    if (c.box_shown)
      EXPECT_LT(hi - lo, 25) << run.png;
    else
      EXPECT_GT(hi - lo, 40) << run.png;
    EXPECT_EQ(handles.size(), c.handle ? 1u : 0u);
    if (c.handle && !handles.empty()) {
      const auto grip = handle_grip(m, handles[0], info);
      ASSERT_TRUE(grip);
      EXPECT_GT(test::count_near(*image, grip->grip, 6, test::exactly({31, 111, 197})), 10) << run.png;
    }
    if (const char* keep = std::getenv("KOVRA_KEEP_STL_TOOLS_WINDOW"))
      std::filesystem::copy_file(run.png, std::filesystem::path(keep) / run.png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  ::unsetenv("KOVRA_ASSETS");
  std::filesystem::remove_all(dir);
}

// The hole tool on the cube's top: the preview's bore seen in the face, and the depth handle.
TEST(StlToolsWindow, TheHoleToolPreviewsItsBore) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_stl_hole_window_" + std::to_string(::getpid()));
  const doc::StepId cube = mesh_design(dir, [](App&) {}).step;
  const auto design = dir / "out" / "mesh.kovra";
  ViewportMatrices m;
  std::vector<ToolHandle> handles;
  HandleInfo info;
  bool started = false;
  std::uint64_t frames = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "stl_hole.png";
  run.capture_frame = std::numeric_limits<std::uint64_t>::max();
  run.script = [&](App& app, platform::FrameContext& frame) {
    ++frames;
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!test::app_settled(app))
      return;
    if (!started) {
      started = true;
      s::stl_feature_command(app, s::FeatureKind::hole);
      const SelectionItem top = doc_face_by_normal(app, cube, 0, {0, 0, 1}, true, 20);
      if (app.tool_session)
        app.tool_session->inputs[0].picks = {top};
      return;
    }
    if (!app.tool_session)
      return;
    auto* tool = dynamic_cast<s::StlFeatureTool*>(app.tool_session->tool.get());
    if (tool)
      tool->diameter.text = "8 mm";
    handles = app.tool_session->tool->handles(app.tool_session->inputs, app);
    if (!handles.empty())
      info = app.tool_session->tool->handle_info(0);
    const doc::Document* d = app.real_document();
    if ((d && d->preview_step) || frames > 5000)
      run.capture_frame = frame.frame_index;
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(started);
  ASSERT_EQ(handles.size(), 1u);
  const auto grip = handle_grip(m, handles[0], info);
  ASSERT_TRUE(grip);
  EXPECT_GT(test::count_near(*image, grip->grip, 6, test::exactly({31, 111, 197})), 10) << run.png;
  // Inside the bore's rim, the bore's wall or floor, shaded unlike the flat top beside it.
  const auto face = project_to_screen(m, Vec3f{3, 3, 20});
  const auto bore = project_to_screen(m, Vec3f{10, 10, 20});
  ASSERT_TRUE(face && bore);
  const auto a = test::rgb_at(*image, static_cast<int>((*face)[0]), static_cast<int>((*face)[1]));
  int differing = 0;
  (void)test::count_near(*image, {(*bore)[0], (*bore)[1]}, 2, [&](const std::array<int, 3>& c) {
    differing += std::abs(c[0] - a[0]) + std::abs(c[1] - a[1]) + std::abs(c[2] - a[2]) > 30;
    return true;
  });
  EXPECT_GE(differing, 20) << run.png;
  if (const char* keep = std::getenv("KOVRA_KEEP_STL_TOOLS_WINDOW"))
    std::filesystem::copy_file(run.png, std::filesystem::path(keep) / run.png.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
