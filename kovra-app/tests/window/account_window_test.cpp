// Signing in from the account menu of the real window, with real X clicks from xdotool: the
// scripted run "prihlaseni" starts signed out, a click on the account button and one on
// "Přihlásit se" start the browser sign-in against the stand-in service (a scripted browser
// visits the address and the service redirects it to the program's callback), and the frame
// captured afterwards shows "Přihlášeno: ·" and the account's name in the application bar.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"
#include "kovra-services/src/web/bundle.hpp"
#include "kovra-services/tests/cloud_support.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::app {
namespace {

using services::testing::kJana;
using test::xdotool;

// Where the window last drew exactly that text, in the named window.
std::optional<test::DrawnRect> text_in(const char* window, std::string_view text) {
  // The lookup gives null as long as no window of that name exists, so a caller in the frame
  // script gets an empty result and can ask again in the next frame.
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w)
    return std::nullopt;
  for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
    if (d.text == text)
      return d.rect;
  return std::nullopt;
}

// The text in any open popup.
std::optional<test::DrawnRect> text_in_popup(std::string_view text) {
  // An entry's Window stays null between the request to open a popup and the first frame that
  // begins it, hence the check before its draw list is read.
  for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
    if (p.Window)
      for (const test::DrawnText& d : test::drawn_texts_in(*p.Window->DrawList))
        if (d.text == text)
          return d.rect;
  return std::nullopt;
}

// Returns without waiting for xdotool, because the window has to go on drawing frames while the
// pointer moves, rests 0.3 s and clicks. The caller keeps the process id and reaps it later. The
// position is relative to the window and cut to whole pixels.
pid_t click(ImVec2 at) {
  const auto window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
  return xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(at.x)),
                  std::to_string(static_cast<int>(at.y)), "sleep", "0.3", "click", "1"});
}

// The script is a small state machine called once per frame. It looks for a text, clicks it and
// moves to the next stage, so no step blocks the frame loop. What it sees is kept in locals and
// checked after the run.
TEST(AccountWindow, SignInFromTheAccountMenuShowsTheAccount) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_account_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  ::unsetenv("KOVRA_LOGIN_PRINT");

  // The server has to run before the window opens, as its address goes into KOVRA_SERVER below.
  services::fake::FakeCloud cloud;
  ASSERT_TRUE(cloud.start());
  cloud.add_user({kJana});
  cloud.set_browser_user(kJana.user_id);
  ::setenv("KOVRA_SERVER", cloud.base().c_str(), 1);
  services::fake::FakeBrowser browser;

  // Stages only move forward, and each click changes the stage at once, so a caption still visible
  // in the next frame is not clicked twice.
  enum class Stage { Start, MenuClicked, SignInClicked, SignedIn } stage = Stage::Start;
  std::vector<pid_t> started;
  std::uint64_t signed_in_at = 0;
  bool signed_out_at_start = false;
  std::optional<StatusLine> status;
  std::optional<test::DrawnRect> status_rect, bar_name;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("prihlaseni");
  run.png = std::getenv("KOVRA_ACCOUNT_PNG") ? std::filesystem::path(std::getenv("KOVRA_ACCOUNT_PNG"))
                                             : dir / "prihlaseni.png";
  // The largest number stands for "not chosen yet". The script puts in the real frame once the
  // account shows.
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished() || f.frame_index < 5)
      return;
    WebState& web = app.files.web;
    switch (stage) {
    case Stage::Start:
      if (const auto caption = text_in("appbar", "Nepřihlášeno")) {
        // Noted before anything is clicked. The bundle must also be replaced before the click, so
        // that the sign-in already finds the scripted browser.
        signed_out_at_start = !web.account && !web.signing_in;
        // The program's bundle, with the scripted browser in place of the system's.
        web.services = std::make_shared<const WebServices>(services::build_services(services::ServicesSetup{
            dir / "appdata" / "Kovra" / "account", services::system_master_keys(dir / "config", false),
            services::BrowserOpener([&browser](const std::string& url) -> std::expected<void, std::string> {
              browser.open(url);
              return {};
            }),
            std::nullopt}));
        started.push_back(click(caption->centre()));
        stage = Stage::MenuClicked;
      }
      return;
    case Stage::MenuClicked:
      if (const auto entry = text_in_popup("Přihlásit se")) {
        started.push_back(click(entry->centre()));
        stage = Stage::SignInClicked;
      }
      return;
    case Stage::SignInClicked:
      // Both are needed: the account is there and the sign-in no longer counts as running.
      if (web.account && !web.signing_in) {
        stage = Stage::SignedIn;
        signed_in_at = f.frame_index;
      }
      break;
    case Stage::SignedIn:
      // Ten frames leave time for the message and the name to be drawn. Signed in at frame 200,
      // the texts are read at 210, and the equality makes this happen once.
      if (f.frame_index == signed_in_at + 10) {
        status = app.status;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
          for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
            if (d.text == "Přihlášeno: Jana Nováková")
              status_rect = d.rect;
        if (!status_rect)
          for (const test::DrawnText& d : test::drawn_texts())
            if (d.text == "Přihlášeno: Jana Nováková")
              status_rect = d.rect;
        bar_name = text_in("appbar", "Jana Nováková");
        // Capturing this same frame keeps the rectangles and the picture in step.
        run.capture_frame = f.frame_index;
      }
      return;
    }
    // A sign-in still unfinished after frame 3000 gets a capture frame too, and the checks after
    // the run then fail.
    if (f.frame_index > 3000 && run.capture_frame == ~std::uint64_t{0})
      run.capture_frame = f.frame_index;
  };
  const auto image = test::run_scripted(run);
  // Zero or a negative id would make waitpid wait for other children, so only real process ids are
  // reaped.
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  ::unsetenv("KOVRA_ASSETS");
  ::unsetenv("KOVRA_SERVER");
  ::unsetenv("APPDATA");
  // A failed ASSERT leaves the test at once, so the variables are unset before it.
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(signed_out_at_start);
  ASSERT_EQ(stage, Stage::SignedIn);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "Přihlášeno: Jana Nováková");
  EXPECT_FALSE(status->warning);
  // The folder is the one handed to the bundle, so the file shows that the sign-in was also stored
  // on disk.
  EXPECT_TRUE(std::filesystem::exists(dir / "appdata" / "Kovra" / "account" / "refresh.bin"));
  // In the picture: the message in the information green, the name in the bar's dark text.
  const auto count = [&](const test::DrawnRect& r, auto&& pick) {
    int n = 0;
    for (int y = static_cast<int>(r.min.y); y <= static_cast<int>(r.max.y); ++y)
      for (int x = static_cast<int>(r.min.x); x <= static_cast<int>(r.max.x); ++x)
        n += pick(test::rgb_at(*image, x, y)) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(status_rect);
  ASSERT_TRUE(bar_name);
  // Green must lead red and blue by more than 40: (30, 140, 60) counts, a grey (120, 120, 120)
  // does not. More than 40 such pixels are wanted, so a few stray ones do not pass.
  EXPECT_GT(count(*status_rect, [](auto p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; }), 40);
  EXPECT_GT(count(*bar_name, [](auto p) { return p[0] < 110 && p[1] < 110 && p[2] < 120; }), 40);
  if (!std::getenv("KOVRA_ACCOUNT_PNG"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
