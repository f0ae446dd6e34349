// A "kovra://open?file=…&version=1" link given to the program in a real window, against the
// stand-in service on loopback (KOVRA_SERVER): with a stored sign-in the program looks the file
// up, shows "Stahuji ·...", downloads the version into the mirror and shows the 20 mm cube in
// its tab; without one it asks the user to sign in. The captured frames are looked at: the cube
// in the 3D view and the status line's message.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/files/account/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-services/src/web/bundle.hpp"
#include "kovra-services/src/web/tokens.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
const services::Me kJana{"u1", "Jana Nováková", "jana@example.cz"};

// Where any window last drew exactly that text.
std::optional<test::DrawnRect> drawn(std::string_view text) {
  std::optional<test::DrawnRect> out;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
      if (d.text == text)
        out = d.rect;
  return out;
}

int count_in(const platform::Image& im, const test::DrawnRect& r, auto&& pick) {
  int n = 0;
  for (int y = static_cast<int>(r.min.y); y <= static_cast<int>(r.max.y); ++y)
    for (int x = static_cast<int>(r.min.x); x <= static_cast<int>(r.max.x); ++x)
      if (x >= 0 && y >= 0 && x < im.width && y < im.height)
        n += pick(test::rgb_at(im, x, y)) ? 1 : 0;
  return n;
}

class CloudLinkWindow : public ::testing::Test {
protected:
  fs::path dir;
  services::fake::FakeCloud cloud;
  std::string file_id;
  doc::StepId cube = 0;

  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    dir = fs::temp_directory_path() / ("kovra_cloud_link_window_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "assets");
    fs::create_directories(dir / "home");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");
    // No keyring: the sealed sign-in's key lives in the config folder.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("KOVRA_NO_GPU");
    ::unsetenv("KOVRA_LOGIN_PRINT");

    // The design on the service: a 20 mm cube the program saved.
    std::string bytes;
    {
      platform::FakeFrameDriver driver;
      auto app = test::make_app(driver);
      test::start(driver, *app);
      cube = test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
      ASSERT_NEAR(test::body_volume(*app->real_document(), cube), 8000.0, 1e-6);
      ASSERT_TRUE(save_document_file(*app->real_document(), dir / "Kostka.kovra"));
      std::ifstream in(dir / "Kostka.kovra", std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(cloud.start());
    cloud.add_user({kJana});
    const std::string project = cloud.add_project("Dílna");
    file_id = cloud.add_file(project, "Kostka");
    (void)cloud.add_version(file_id, bytes, "notebook");
    ::setenv("KOVRA_SERVER", cloud.base().c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"KOVRA_ASSETS", "KOVRA_SERVER", "APPDATA", "XDG_CONFIG_HOME"})
      ::unsetenv(name);
    if (!std::getenv("KOVRA_CLOUD_LINK_PNG"))
      fs::remove_all(dir);
  }
  // A sign-in stored as the program keeps it: the sealed refresh token in the account folder.
  void store_sign_in() {
    const auto account = account_folder();
    ASSERT_TRUE(account);
    services::TokenStore tokens(
        services::TokenStoreConfig{cloud.base(), *account, std::string(services::kOAuthClientId), "0.1.0"},
        services::system_master_keys(services::kovra_config_dir(), false));
    ASSERT_TRUE(tokens.store_refresh_token(cloud.issue_tokens(kJana.user_id).refresh_token));
  }

  struct Seen {
    std::vector<std::string> statuses; // every status text, in order, once each
    std::optional<fs::path> document;
    std::size_t tabs = 0;
    double volume = -1.0;
    std::optional<ScreenPoint> top;
    std::optional<test::DrawnRect> status_rect;
    std::optional<StatusLine> status;
    platform::Image image;
  };
  // Runs the program with the link until `done` holds; captures that frame.
  // Runs the program with the link (or without one, `act` then playing the user) until `done`
  // holds; captures that frame.
  std::optional<Seen> run(const std::string& name, const std::function<bool(const App&)>& done,
                          const std::function<void(App&)>& act = {}) {
    Seen seen;
    test::ScriptedRun run;
    run.startup.iconpack = "-";
    if (!act)
      run.startup.deep_link = parse_deep_link(fmt::format("kovra://open?file={}&version=1", file_id));
    run.png = std::getenv("KOVRA_CLOUD_LINK_PNG")
                  ? fs::path(std::getenv("KOVRA_CLOUD_LINK_PNG")) / (name + ".png")
                  : dir / (name + ".png");
    run.capture_frame = ~std::uint64_t{0};
    bool fresh = false;
    std::uint64_t done_at = 0;
    run.script = [&](App& app, platform::FrameContext& f) {
      // The program's services as start-up builds them from this environment. The bundle of the
      // process is made once, by whichever App came first in this test program; this run's own
      // replaces it before the start-up check is looked at.
      if (!fresh) {
        fresh = true;
        services::ServicesSetup setup;
        setup.account_dir = *account_folder();
        app.files.web =
            start_web_services(std::make_shared<const WebServices>(services::build_services(setup)));
      }
      if (app.status && (seen.statuses.empty() || seen.statuses.back() != app.status->text))
        seen.statuses.push_back(app.status->text);
      if (act && test::app_settled(app) && done_at == 0)
        act(app);
      if (done_at == 0 && test::app_settled(app) && done(app))
        done_at = f.frame_index;
      if (done_at != 0 && f.frame_index >= done_at + 10 && run.capture_frame == ~std::uint64_t{0}) {
        seen.document = app.document_path;
        seen.tabs = app.files.workspace.tabs.size();
        if (const doc::Document* d = app.real_document())
          seen.volume = test::body_volume(*d, cube);
        seen.top =
            project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), Vec3f{10, 10, 20});
        seen.status = app.status;
        if (app.status)
          seen.status_rect = drawn(app.status->text);
        run.capture_frame = f.frame_index;
      }
      if (f.frame_index > 5000 && run.capture_frame == ~std::uint64_t{0})
        run.capture_frame = f.frame_index;
    };
    auto image = test::run_scripted(run);
    EXPECT_TRUE(image) << image.error();
    if (!image)
      return std::nullopt;
    seen.image = std::move(*image);
    return seen;
  }
};

TEST_F(CloudLinkWindow, WithAStoredSignInTheLinkedVersionOpensInItsTab) {
  store_sign_in();
  const fs::path local = dir / "home" / "Documents" / "Kovra" / "Cloud" / "Dílna" / "Kostka.kovra";
  const auto seen = run("odkaz", [&](const App& app) { return app.document_path == local; });
  ASSERT_TRUE(seen);
  EXPECT_THAT(seen->statuses, ::testing::Contains("Hledám soubor v cloudu..."));
  EXPECT_THAT(seen->statuses, ::testing::Contains("Stahuji Kostka..."));
  EXPECT_EQ(seen->document, local);
  EXPECT_EQ(seen->tabs, 1u) << "the untouched new design's tab takes the download";
  EXPECT_NEAR(seen->volume, 8000.0, 1e-6);
  // In the picture: the cube's top face in the body grey, in a small box around its centre, or
  // in the hover's blue where the display's pointer, left there by an earlier test of the same
  // server, rests on it.
  ASSERT_TRUE(seen->top);
  const int grey = test::count_near(seen->image, *seen->top, 3, [](const std::array<int, 3>& p) {
    return (std::abs(p[0] - p[2]) < 14 || p[2] - p[0] > 30) && p[1] < 215;
  });
  EXPECT_GT(grey, 40) << "no cube at the top face's centre";
}

TEST_F(CloudLinkWindow, SignedOutTheLinkAsksForASignIn) {
  const auto seen = run("odkaz-odhlaseno", [](const App& app) {
    return app.status && app.status->text == "Pro otevření souboru z webu se přihlaste";
  });
  ASSERT_TRUE(seen);
  ASSERT_TRUE(seen->status);
  EXPECT_EQ(seen->status->text, "Pro otevření souboru z webu se přihlaste");
  EXPECT_TRUE(seen->status->warning);
  EXPECT_EQ(seen->document, std::nullopt);
  ASSERT_TRUE(seen->status_rect);
  // The warning's warm ink, not the information green.
  EXPECT_GT(count_in(seen->image, *seen->status_rect, [](auto p) { return p[0] > p[1] + 40; }), 30);
}

TEST_F(CloudLinkWindow, ThePanelShowsTheProjectsFolderAndItsDesignWithItsPreview) {
  store_sign_in();
  // The cube's picture as its save sent it: a flat orange square.
  platform::Image orange{64, 64, {}};
  for (int i = 0; i < 64 * 64; ++i)
    orange.rgba.insert(orange.rgba.end(), {240, 140, 30, 255});
  const auto png = platform::encode_png(orange);
  ASSERT_TRUE(png);
  (void)cloud.add_version(file_id, "druhá verze", "dílna-pc", std::string(png->begin(), png->end()));
  std::optional<test::DrawnRect> row;
  const auto seen = run(
      "panel",
      [&](const App& app) {
        const DataPanel& p = app.files.cloud;
        return p.listing && p.busy_jobs == 0 && p.preview_jobs == 0 && !p.previews.empty();
      },
      [&](App& app) {
        app.show_data_panel = true;
        DataPanel& p = app.files.cloud;
        if (p.projects && !p.projects->empty() && !p.project && p.actions.empty())
          p.actions.emplace_back(action::OpenProject{p.projects->front()});
        if (const auto r = drawn("Kostka"))
          row = r;
      });
  ASSERT_TRUE(seen);
  ASSERT_TRUE(row);
  // The picture box left of the name: the preview's orange, in a small box at its centre.
  const std::array<float, 2> box{row->min.x - 8.0f - 28.0f, row->max.y};
  const int warm = test::count_near(seen->image, box, 4, [](const std::array<int, 3>& p) {
    return p[0] > 200 && p[1] > 100 && p[1] < 180 && p[2] < 80;
  });
  EXPECT_GT(warm, 40) << "no preview in the file row";
}

TEST_F(CloudLinkWindow, TheMoveDialogAtTheProjectListWaitsForAProject) {
  store_sign_in();
  std::optional<test::DrawnRect> button, question;
  const auto seen = run(
      "presun", [&](const App& app) { return app.files.cloud.projects.has_value() && button && question; },
      [&](App& app) {
        app.show_data_panel = true;
        DataPanel& p = app.files.cloud;
        if (p.projects && !p.dialog && !button)
          p.dialog = dialog::Move{PanelItem{PanelItem::Kind::File, file_id}, "Kostka", CloudTarget{}};
        button = drawn("Přesunout sem");
        question = drawn("Kam přesunout Kostka:");
      });
  ASSERT_TRUE(seen);
  ASSERT_TRUE(button);
  // "Přesunout sem" in the disabled lighter blue: no project chosen yet.
  const std::array<float, 2> beside{button->centre().x, button->min.y - 4.0f};
  EXPECT_GT(test::count_near(seen->image, beside, 2,
                             [](const std::array<int, 3>& p) {
                               return std::abs(p[0] - 157) < 8 && std::abs(p[2] - 226) < 8;
                             }),
            10);
}

} // namespace
} // namespace kovra::app
