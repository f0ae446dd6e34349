// The account side of the window as a user meets it: "Přihlásit se" from the account menu of a
// real App on the fake frame driver signs in through a scripted browser against the stand-in
// service, the bar and the menu then name the account, and "Odhlásit se" removes the stored
// session. Beside it, what each reply of an account or update worker does to the App, and the
// order in which the frame takes them.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/src/web/bundle.hpp"
#include "kovra-services/tests/cloud_support.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::app {
namespace {

using services::testing::kJana;
namespace fs = std::filesystem;

class AccountMenu : public ::testing::Test {
protected:
  void SetUp() override {
    ::unsetenv("KOVRA_LOGIN_PRINT");
    ASSERT_TRUE(cloud.start());
    cloud.add_user({kJana});
    cloud.set_browser_user(kJana.user_id);
    server.emplace("KOVRA_SERVER", cloud.base());
    app = test::make_app(driver);
    test::start(driver, *app);
    // The program's own bundle, with the scripted browser in place of the system's.
    app->files.web = WebState{};
    app->files.web.services =
        std::make_shared<const WebServices>(services::build_services(services::ServicesSetup{
            home.account(), services::system_master_keys(home.root / "config", false),
            services::BrowserOpener([this](const std::string& url) -> std::expected<void, std::string> {
              browser.open(url);
              return {};
            }),
            std::nullopt}));
  }

  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  void click_text(std::string_view t) {
    const auto found = test::find_text(t);
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    test::click_at(driver, *app, found->rect.centre(), 2);
  }
  // Frames with the real clock running until the status line shows `text`.
  bool frames_until_status(std::string_view text) {
    frames();
    return kovra::test::step_until([&] { return app->status && app->status->text == text; },
                                   [&] { frames(); });
  }
  std::vector<std::string> popup_texts() {
    std::vector<std::string> out;
    for (const test::DrawnText& t : test::drawn_texts())
      for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
        if (p.Window && t.list == p.Window->DrawList)
          out.push_back(t.text);
    return out;
  }

  testing::CloudHome home;
  services::fake::FakeCloud cloud;
  services::fake::FakeBrowser browser;
  std::optional<testing::ScopedEnv> server;
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(AccountMenu, SignInFromTheMenuThenSignOut) {
  frames(2);
  click_text("Nepřihlášeno");
  click_text("Přihlásit se");
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Dokončete přihlášení v prohlížeči");
  EXPECT_TRUE(app->files.web.signing_in);

  ASSERT_TRUE(frames_until_status("Přihlášeno: Jana Nováková")) << test::all_drawn_text();
  EXPECT_FALSE(app->files.web.signing_in);
  EXPECT_EQ(app->files.web.account, kJana);
  EXPECT_TRUE(fs::exists(home.account() / "refresh.bin"));
  EXPECT_TRUE(fs::exists(home.account() / "session.json"));

  // The bar names the account; its menu shows who is signed in and offers signing out.
  frames(2);
  click_text("Jana Nováková");
  const auto menu = popup_texts();
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu[0], "Jana Nováková");
  EXPECT_EQ(menu[1], "jana@example.cz");
  EXPECT_EQ(menu[2], "Verze " + std::string(services::kovra_version()));
  click_text("Odhlásit se");
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Odhlášeno");
  EXPECT_FALSE(app->files.web.account);
  EXPECT_FALSE(fs::exists(home.account() / "refresh.bin"));
  frames(2);
  EXPECT_TRUE(test::find_text("Nepřihlášeno"));
}

TEST_F(AccountMenu, ASignOutThatCannotDeleteTheStoredSignInIsAWarning) {
  app->files.web.account = kJana;
  fs::create_directories(home.account() / "refresh.bin" / "x"); // cannot be removed as a file
  logout_action(*app);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->text.starts_with("Odhlásit: chyba souboru: ")) << app->status->text;
  EXPECT_TRUE(app->status->warning);
  EXPECT_EQ(app->files.web.account, kJana);
}

TEST_F(AccountMenu, ADeclinedSignInIsAWarningAndTheMenuIsUsableAgain) {
  services::fake::FakeBrowser declining(
      services::fake::BrowserScript{.callback_query = "error=access_denied&state={state}"});
  app->files.web.services =
      std::make_shared<const WebServices>(services::build_services(services::ServicesSetup{
          home.account(), services::system_master_keys(home.root / "config", false),
          services::BrowserOpener([&declining](const std::string& url) -> std::expected<void, std::string> {
            declining.open(url);
            return {};
          }),
          std::nullopt}));
  account_menu_action(*app, ui::AppMenuAction::SignIn);
  frames();
  EXPECT_TRUE(kovra::test::step_until([&] { return !app->files.web.signing_in; }, [&] { frames(); }));
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_EQ(app->status->text, "Přihlášení: zruseno");
  EXPECT_FALSE(app->files.web.account);
}

// What one reply does, with the state it meets. Replies that start further work (the quiet update
// check after the start-up check, the download after an offer) start it on the bundle above.
TEST_F(AccountMenu, EachReplyUpdatesTheStateAndTellsTheUser) {
  const DeepLink link{"abc1", std::nullopt};
  struct Case {
    const char* what;
    WebReply reply;
    bool from_update;
    bool quiet;
    std::optional<DeepLink> pending;
    std::optional<std::string> status; // the status text, none for silence
    bool warning;
    bool update_started; // a check or download now runs
    bool link_kept;
  };
  const Case cases[] = {
      {"start-up check, nobody", SessionChecked{}, false, false, std::nullopt, std::nullopt, false, true,
       false},
      {"start-up check with its warning", SessionChecked{std::nullopt, "Přihlášení nejde ověřit (x)."}, false,
       false, std::nullopt, "Přihlášení nejde ověřit (x).", true, true, false},
      {"start-up check, nobody, a link waits", SessionChecked{}, false, false, link,
       "Pro otevření souboru z webu se přihlaste", true, true, true},
      {"start-up check, signed in, a link waits", SessionChecked{kJana, std::nullopt}, false, false, link,
       "Hledám soubor v cloudu...", false, false, false},
      {"sign-in failed", SignedIn{std::unexpected(std::string("server není dostupný"))}, false, false,
       std::nullopt, "Přihlášení: server není dostupný", true, false, false},
      {"signed in", SignedIn{kJana}, false, false, std::nullopt, "Přihlášeno: Jana Nováková", false, false,
       false},
      {"check failed, asked", UpdateChecked{std::unexpected(std::string("chyba"))}, true, false, std::nullopt,
       "Aktualizace: chyba", true, false, false},
      {"check failed, quiet", UpdateChecked{std::unexpected(std::string("chyba"))}, true, true, std::nullopt,
       std::nullopt, false, false, false},
      {"up to date, asked", UpdateChecked{UpdateCheck{"0.1.0", std::nullopt}}, true, false, std::nullopt,
       "Kovra 0.1.0 je aktuální", false, false, false},
      {"up to date, quiet", UpdateChecked{UpdateCheck{"0.1.0", std::nullopt}}, true, true, std::nullopt,
       std::nullopt, false, false, false},
      {"offer, asked", UpdateChecked{UpdateCheck{"0.1.0", UpdateOffer{"0.2.0", "", 10}}}, true, false,
       std::nullopt, "Stahuji Kovra 0.2.0...", false, true, false},
      {"offer, quiet", UpdateChecked{UpdateCheck{"0.1.0", UpdateOffer{"0.2.0", "", 10}}}, true, true,
       std::nullopt, std::nullopt, false, true, false},
      {"download failed, quiet", UpdateDownloaded{std::unexpected(std::string("chyba"))}, true, true,
       std::nullopt, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebState& web = app->files.web;
    web.account.reset();
    web.offer.reset();
    web.update_replies.reset();
    web.update_busy = false;
    web.quiet_updates = c.quiet;
    web.pending_link = c.pending;
    app->status.reset();
    apply_web_reply(*app, c.reply, c.from_update);
    if (c.status) {
      ASSERT_TRUE(app->status);
      EXPECT_EQ(app->status->text, *c.status);
      EXPECT_EQ(app->status->warning, c.warning);
    } else {
      EXPECT_FALSE(app->status) << app->status->text;
    }
    EXPECT_EQ(web.update_busy, c.update_started);
    EXPECT_EQ(web.update_replies.has_value(), c.update_started);
    EXPECT_EQ(web.pending_link.has_value(), c.link_kept);
  }
  // A finished download waits for the user in the prompt.
  app->files.web.prompt_open = false;
  apply_web_reply(*app, UpdateDownloaded{ReadyUpdate{"0.2.0", "Nové", 10}}, true);
  EXPECT_EQ(app->files.web.ready, (ReadyUpdate{"0.2.0", "Nové", 10}));
  EXPECT_TRUE(app->files.web.prompt_open);
  app->files.web.prompt_open = false;
}

TEST_F(AccountMenu, OneReplyAFrameTheUpdateFirst) {
  WebState& web = app->files.web;
  auto [update_tx, update_rx] = WebReplyChannel::make();
  auto [account_tx, account_rx] = WebReplyChannel::make();
  web.update_replies.emplace(std::move(update_rx));
  web.account_replies.emplace(std::move(account_rx));
  web.update_busy = web.signing_in = true;
  web.quiet_updates = false;
  ASSERT_TRUE(update_tx.send(UpdateChecked{UpdateCheck{"0.1.0", std::nullopt}}));
  ASSERT_TRUE(account_tx.send(SignedIn{kJana}));
  frames();
  EXPECT_FALSE(web.update_busy);
  EXPECT_TRUE(web.signing_in);
  EXPECT_FALSE(web.account);
  frames();
  EXPECT_FALSE(web.signing_in);
  EXPECT_EQ(web.account, kJana);

  // A worker gone without its reply lets its entries become usable again.
  auto [gone_tx, gone_rx] = WebReplyChannel::make();
  web.update_replies.emplace(std::move(gone_rx));
  web.update_busy = true;
  { auto dropped = std::move(gone_tx); }
  frames();
  EXPECT_FALSE(web.update_replies);
  EXPECT_FALSE(web.update_busy);
}

} // namespace
} // namespace kovra::app
