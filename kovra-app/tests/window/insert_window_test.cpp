// The DXF and mesh insert tools in a real window: the flange drawing open in the drawing tool
// with its layer list in the command panel and its outline previewed on XY; the sample cube open
// in the mesh tool, centred and set onto the bed, its preview drawn in the tool's blue about the Z axis.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

struct ShotDir {
  std::filesystem::path path;
  explicit ShotDir(std::string_view name) {
    path =
        std::filesystem::temp_directory_path() / fmt::format("kovra_insert_window_{}_{}", name, ::getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "assets");
    std::filesystem::create_directories(path / "out");
    ::setenv("KOVRA_ASSETS", (path / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  ~ShotDir() {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_INSERT_SHOTS"))
      std::filesystem::remove_all(path);
  }
};

bool dark(const std::array<int, 3>& c) {
  return c[0] + c[1] + c[2] < 3 * 150;
}

TEST(InsertWindow, TheDxfToolShowsItsLayersOverThePreviewedFlange) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ShotDir dir("dxf");
  ViewportMatrices m;
  bool open = false;
  std::size_t layers = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir.path / "out" / "dxf_tool.png";
  run.capture_frame = 50;
  bool inserted = false;
  run.script = [&](App& app, platform::FrameContext&) {
    if (!inserted && app.startup_finished()) {
      inserted = true;
      tools::insert::insert_drawing_start(app, true,
                                          std::filesystem::path(KOVRA_SKETCH_FIXTURES) / "flange.dxf");
    }
    const auto* tool =
        app.tool_session ? dynamic_cast<const tools::insert::InsertDrawingTool*>(app.tool_session->tool.get())
                         : nullptr;
    open = tool && tool->title() == "Vložit DXF";
    layers = tool ? tool->drawing.layers.size() : 0;
    m = viewport_camera_matrices(app.view.camera, app.viewport);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(open);
  EXPECT_EQ(layers, 2u);
  // The outline circle of radius 40 about the file's origin, drawn as a sketch line where its
  // rightmost point projects; and a hole's edge (radius 4 about (28, 0)) inside it.
  for (const Vec3f& p : {Vec3f{40, 0, 0}, Vec3f{0, 40, 0}, Vec3f{24, 0, 0}}) {
    const auto at = project_to_screen(m, p);
    ASSERT_TRUE(at);
    EXPECT_GT(test::count_near(*image, *at, 4, dark), 0) << run.png;
  }
}

TEST(InsertWindow, TheMeshToolPreviewsTheCubeOnTheBed) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ShotDir dir("mesh");
  const auto cube = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  const auto size = tools::insert::stl_mesh_size([&] {
    std::ifstream in(cube, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }());
  ASSERT_TRUE(size);
  ViewportMatrices m;
  bool open = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir.path / "out" / "mesh_tool.png";
  run.capture_frame = 60;
  bool inserted = false;
  run.script = [&](App& app, platform::FrameContext&) {
    if (!inserted && app.startup_finished()) {
      inserted = true;
      tools::insert::insert_mesh_start(app, cube);
      if (auto* tool = app.tool_session
                           ? dynamic_cast<tools::insert::InsertMeshTool*>(app.tool_session->tool.get())
                           : nullptr) {
        tool->center = true;
        tool->ground = true;
      }
    }
    open = app.tool_session && app.tool_session->tool->title() == "Vložit síť";
    m = viewport_camera_matrices(app.view.camera, app.viewport);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(open);
  // The preview is drawn in the tool's blue.
  const auto preview_blue = [](const std::array<int, 3>& c) { return c[2] > c[0] + 30 && c[2] > 120; };
  // Centred and on the bed: the middle of its top face lies on the Z axis at its height.
  const auto top = project_to_screen(m, Vec3f{0, 0, static_cast<float>((*size)[2])});
  ASSERT_TRUE(top);
  EXPECT_GT(test::count_near(*image, *top, 3, preview_blue), 30) << run.png;
}

} // namespace
} // namespace kovra::app
