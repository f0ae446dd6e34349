// Opening a mesh file and exporting it again in a real window, the file dialogs answered by the
// scripted stand-in: "open" chooses the sample cube, "export_stl" a file beside it; the picture
// shows the imported cube in the view and the export's report in the status line.

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

using test::rgb_at;

TEST(ExchangeWindow, OpenTheSampleCubeAndExportIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_exchange_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  const std::filesystem::path sample = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  const auto out = dir / "kostka_upraveno.stl";

  std::shared_ptr<test::DialogScript> dialogs;
  int stage = 0;
  std::optional<StatusLine> status;
  std::optional<PanelRect> central;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "exchange.png";
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished())
      return;
    const doc::Document* d = app.real_document();
    if (stage == 0) {
      dialogs = test::use_scripted_dialogs(app);
      dialogs->answers = {test::chosen(sample), test::chosen(out)};
      app.panel_actions.emplace_back(RunCommand{"open"});
      stage = 1;
    } else if (stage == 1 && d && !app.recompute_running() && !d->bodies.empty() && !dialog_open(app)) {
      app.panel_actions.emplace_back(RunCommand{"export_stl"});
      stage = 2;
    } else if (stage == 2 && app.status && app.status->text.starts_with("Exportováno")) {
      status = app.status;
      central = app.layout.central;
      stage = 3;
      run.capture_frame = f.frame_index + 10;
    } else if (stage < 3 && f.frame_index > 1500) {
      status = app.status;
      run.capture_frame = f.frame_index;
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(stage, 3) << (status ? status->text : std::string("bez zprávy"));
  EXPECT_EQ(status, (StatusLine{fmt::format("Exportováno {} (1 kus)", out.string()), false}));
  // Beside the source file, under a name that does not overwrite it.
  ASSERT_EQ(dialogs->requests.size(), 2u);
  const auto& save = std::get<platform::SaveFileRequest>(dialogs->requests[1]);
  EXPECT_EQ(save.proposed_name, "kostka_upraveno.stl");
  EXPECT_EQ(save.start_folder, sample.parent_path());

  // The exported cube is the sample's: 20 mm on every side.
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto back = mesh::stl_to_mesh_body(bytes);
  ASSERT_TRUE(back);
  EXPECT_NEAR(mesh::mesh_volume(*back), 8000.0, 1e-2);

  // The cube fills the middle of the view with shaded, non-background pixels; the status line
  // below holds the report's green text.
  ASSERT_TRUE(central);
  const int cx = static_cast<int>(central->x + central->w / 2),
            cy = static_cast<int>(central->y + central->h / 2);
  const auto background =
      rgb_at(*image, static_cast<int>(central->x) + 4, static_cast<int>(central->y + central->h) - 40);
  int shaded = 0;
  for (int y = cy - 20; y <= cy + 20; ++y)
    for (int x = cx - 20; x <= cx + 20; ++x)
      shaded += rgb_at(*image, x, y) != background;
  EXPECT_GT(shaded, 41 * 41 / 2);
  int green = 0;
  for (int y = static_cast<int>(central->y); y < static_cast<int>(central->y + central->h); ++y)
    for (int x = static_cast<int>(central->x); x < static_cast<int>(central->x + central->w); ++x) {
      const auto c = rgb_at(*image, x, y);
      green += c[1] > c[0] + 30 && c[1] > c[2] + 30;
    }
  EXPECT_GT(green, 30);
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
