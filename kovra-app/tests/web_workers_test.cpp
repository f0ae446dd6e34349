// The web-service worker threads with stand-in service calls: each sends exactly one reply,
// errors arrive as their texts, and a reply whose receiver is gone is dropped without harm; then
// the real calls through a bundle over the stand-in service.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-app/src/app/web_workers.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::app {
namespace {

using namespace std::chrono_literals;

// Waits until the worker has let go of the service (it does so right after sending).
template <class T> void wait_released(const std::shared_ptr<T>& service) {
  ASSERT_TRUE(kovra::test::wait_until([&] { return service.use_count() <= 1; }));
  ASSERT_EQ(service.use_count(), 1);
}

std::optional<WebReply> wait_reply(std::optional<WebReplyChannel::Receiver>& slot) {
  std::optional<WebReply> reply;
  kovra::test::wait_until([&] { return !slot || (reply = take_web_reply(slot)).has_value(); });
  return reply;
}

TEST(WebWorkers, EachWorkerSendsOneReply) {
  // The calls stand in for the web, so the bundle holds no services.
  auto services = std::make_shared<const WebServices>();
  std::atomic<int> calls{0};
  struct Case {
    const char* what;
    std::function<WebReplyChannel::Receiver()> start;
    WebReply want;
  };
  const Case cases[] = {
      {"signed in",
       [&] {
         return start_sign_in(services, [&](const WebServices&) -> std::expected<Me, std::string> {
           ++calls;
           return Me{"u1", "Jana", "jana@example.cz"};
         });
       },
       SignedIn{Me{"u1", "Jana", "jana@example.cz"}}},
      {"sign-in cancelled in the browser",
       [&] {
         return start_sign_in(services, [&](const WebServices&) -> std::expected<Me, std::string> {
           ++calls;
           return std::unexpected(std::string("přihlášení zrušeno"));
         });
       },
       SignedIn{std::unexpected(std::string("přihlášení zrušeno"))}},
      {"update found",
       [&] {
         return start_update_check(services, [&](const WebServices&) {
           ++calls;
           return std::expected<UpdateCheck, std::string>(UpdateCheck{"0.1.0", UpdateOffer{"1.4.0", "", 10}});
         });
       },
       UpdateChecked{UpdateCheck{"0.1.0", UpdateOffer{"1.4.0", "", 10}}}},
      {"no update",
       [&] {
         return start_update_check(services, [&](const WebServices&) {
           ++calls;
           return std::expected<UpdateCheck, std::string>(UpdateCheck{"0.1.0", std::nullopt});
         });
       },
       UpdateChecked{UpdateCheck{"0.1.0", std::nullopt}}},
      {"server down",
       [&] {
         return start_update_check(services, [&](const WebServices&) {
           ++calls;
           return std::expected<UpdateCheck, std::string>(
               std::unexpected(std::string("server není dostupný")));
         });
       },
       UpdateChecked{std::unexpected(std::string("server není dostupný"))}},
      {"downloaded",
       [&] {
         return start_update_download(
             services, UpdateOffer{"1.4.0", "", 10},
             [&](const WebServices&, const UpdateOffer& offer,
                 const DownloadProgress& progress) -> std::expected<ReadyUpdate, std::string> {
               ++calls;
               // The progress is not shown: the download always goes on.
               if (!progress(10, 100) || !progress(100, 100))
                 return std::unexpected(std::string("zastaveno"));
               return ReadyUpdate{offer.version, offer.notes, offer.size};
             });
       },
       UpdateDownloaded{ReadyUpdate{"1.4.0", "", 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls = 0;
    std::optional<WebReplyChannel::Receiver> slot = c.start();
    const auto reply = wait_reply(slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.want);
    EXPECT_FALSE(slot); // the reply emptied its slot
    EXPECT_EQ(calls, 1);
    wait_released(services);
  }
}

TEST(WebWorkers, AReplyWithoutReceiverIsDropped) {
  auto services = std::make_shared<const WebServices>();
  std::atomic<bool> go{false};
  {
    WebReplyChannel::Receiver rx = start_update_check(services, [&](const WebServices&) {
      while (!go)
        std::this_thread::sleep_for(1ms);
      return std::expected<UpdateCheck, std::string>(UpdateCheck{"0.1.0", std::nullopt});
    });
  } // the receiver is gone before the worker answers
  go = true;
  wait_released(services);

  // A slot whose worker ended without a reply is emptied without one.
  auto [tx, rx] = WebReplyChannel::make();
  std::optional<WebReplyChannel::Receiver> slot(std::move(rx));
  EXPECT_FALSE(take_web_reply(slot));
  EXPECT_TRUE(slot); // still waiting
  { auto gone = std::move(tx); }
  EXPECT_FALSE(take_web_reply(slot));
  EXPECT_FALSE(slot);
}

TEST(WebWorkers, RealCallsThroughTheBundle) {
  services::fake::FakeCloud cloud;
  ASSERT_TRUE(cloud.start());
  cloud.set_update_feed(
      {{"version", "0.2.0"}, {"notes", "- rychlejší"}, {"size", 1234}, {"sha256", ""}, {"url", ""}});
  const test::TempDir temp;
  const auto dir = temp.path / "account";
  auto bundle = std::make_shared<const WebServices>(services::build_services(
      services::ServicesSetup{dir, services::system_master_keys(dir, false), std::nullopt,
                              services::WebClientConfig{cloud.base(), dir, "pc"}}));

  std::optional<WebReplyChannel::Receiver> slot = start_update_check(bundle);
  auto reply = wait_reply(slot);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, WebReply(UpdateChecked{UpdateCheck{"0.1.0", UpdateOffer{"0.2.0", "- rychlejší", 1234}}}));

  slot = start_update_download(bundle, UpdateOffer{"0.2.0", "- rychlejší", 1234});
  reply = wait_reply(slot);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, WebReply(UpdateDownloaded{
                        std::unexpected(std::string("aktualizace fungují jen v nainstalovaném Kovru"))}));
  wait_released(bundle);
  EXPECT_FALSE(std::filesystem::exists(dir)); // nothing was stored
}

TEST(WebWorkers, TheRealCallsOfABundleWithoutServicesAnswerWithAnError) {
  // A set-up that holds no services must not crash the worker threads.
  auto empty = std::make_shared<const WebServices>();
  const std::string missing = "Služba není k dispozici";
  std::optional<WebReplyChannel::Receiver> slot = start_sign_in(empty);
  auto reply = wait_reply(slot);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, WebReply(SignedIn{std::unexpected(missing)}));
  slot = start_update_check(empty);
  reply = wait_reply(slot);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, WebReply(UpdateChecked{std::unexpected(missing)}));
  slot = start_update_download(empty, UpdateOffer{"0.2.0", "", 1});
  reply = wait_reply(slot);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, WebReply(UpdateDownloaded{std::unexpected(missing)}));
  wait_released(empty);
}

} // namespace
} // namespace kovra::app
