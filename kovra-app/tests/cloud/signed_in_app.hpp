#pragma once

// A real App on the fake frame driver, signed in to the stand-in service on loopback: the
// panel's jobs run on their own threads against it and their replies arrive in later frames.
// The start-up account and update checks are let go (their replies would sign out again).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app::testing {

struct SignedInApp {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<services::WebClient> client;

  explicit SignedInApp(std::shared_ptr<services::WebClient> web_client) : client(std::move(web_client)) {
    app = app::test::make_app(driver);
    app::test::start(driver, *app);
    sign_in();
  }
  ~SignedInApp() { release_session(app->files.workspace); }
  SignedInApp(const SignedInApp&) = delete;
  SignedInApp& operator=(const SignedInApp&) = delete;

  void sign_in() {
    app->files.web.account_replies.reset();
    app->files.web.update_replies.reset();
    app->files.web.services = std::make_shared<const WebServices>(
        WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(client)});
    app->files.web.account = services::testing::kJana;
    // The panel belongs to the account from here on; the first frame does not rebuild it.
    (void)data_panel_sync_account(*app);
  }
  DataPanel& panel() { return app->files.cloud; }
  void frame() { driver.frame(*app); }
  // Frames until the condition holds (the jobs answer on their own threads).
  template <class F> bool frames_until(F done) {
    return kovra::test::step_until(done, [&] { driver.frame(*app); });
  }
  // No panel job outstanding and no cloud save waiting, the document's recompute ended.
  [[nodiscard]] bool idle() {
    const DataPanel& p = app->files.cloud;
    return p.busy_jobs == 0 && p.preview_jobs == 0 && !p.pending_save && !app->recompute_running();
  }
  // One frame (it applies what was queued), then frames until idle.
  bool settle() {
    frame();
    return frames_until([&] { return idle(); });
  }
};

// A test with a private home, the stand-in service with its one user, and the user's App
// signed in to it.
class SignedInTest : public ::testing::Test {
protected:
  CloudHome home;
  services::fake::FakeCloud service;
  std::optional<services::testing::SignedInProgram> program;
  std::optional<SignedInApp> user;

  void SetUp() override {
    ASSERT_TRUE(service.start());
    service.add_user({services::testing::kJana});
    program.emplace(service);
    user.emplace(program->client);
  }
  DataPanel& panel() { return user->panel(); }
  App& app() { return *user->app; }
};

// The storage requests of one kind ("GET /api/projects") the service has had so far.
inline std::size_t count_requests(const services::fake::FakeCloud& service, std::string_view request) {
  std::size_t n = 0;
  for (const auto& r : services::testing::api_requests(service))
    if (r == request)
      ++n;
  return n;
}

} // namespace kovra::app::testing
