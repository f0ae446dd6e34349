// The web-service worker threads with fake service calls: each sends exactly one reply, errors
// arrive as their texts, and a reply whose receiver is gone is dropped without harm.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-app/src/app/web_workers.hpp"

namespace kovra::app {
namespace {

using namespace std::chrono_literals;

// Waits until the worker has let go of the service (it does so right after sending).
template <class T> void wait_released(const std::shared_ptr<T>& service) {
  for (int i = 0; i < 2000 && service.use_count() > 1; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(service.use_count(), 1);
}

std::optional<WebReply> wait_reply(std::optional<WebReplyChannel::Receiver>& slot) {
  for (int i = 0; i < 2000 && slot; ++i) {
    if (auto reply = take_web_reply(slot))
      return reply;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

TEST(WebWorkers, EachWorkerSendsOneReply) {
  auto account = std::make_shared<const AccountService>();
  auto update = std::make_shared<const UpdateService>();
  std::atomic<int> calls{0};
  struct Case {
    const char* what;
    std::function<WebReplyChannel::Receiver()> start;
    WebReply want;
  };
  const Case cases[] = {
      {"signed in",
       [&] {
         return start_sign_in(account,
                              [&](const AccountService&) -> std::expected<AccountSession, std::string> {
                                ++calls;
                                return AccountSession{"jana"};
                              });
       },
       SignedIn{AccountSession{"jana"}}},
      {"sign-in cancelled in the browser",
       [&] {
         return start_sign_in(account,
                              [&](const AccountService&) -> std::expected<AccountSession, std::string> {
                                ++calls;
                                return std::unexpected(std::string("přihlášení zrušeno"));
                              });
       },
       SignedIn{std::unexpected(std::string("přihlášení zrušeno"))}},
      {"update found",
       [&] {
         return start_update_check(update, [&](const UpdateService&) {
           ++calls;
           return std::expected<std::optional<UpdateFound>, std::string>(UpdateFound{"1.4.0"});
         });
       },
       UpdateChecked{std::optional<UpdateFound>(UpdateFound{"1.4.0"})}},
      {"no update",
       [&] {
         return start_update_check(update, [&](const UpdateService&) {
           ++calls;
           return std::expected<std::optional<UpdateFound>, std::string>(std::nullopt);
         });
       },
       UpdateChecked{std::optional<UpdateFound>()}},
      {"server down",
       [&] {
         return start_update_check(update, [&](const UpdateService&) {
           ++calls;
           return std::expected<std::optional<UpdateFound>, std::string>(
               std::unexpected(std::string("server není dostupný")));
         });
       },
       UpdateChecked{std::unexpected(std::string("server není dostupný"))}},
      {"downloaded",
       [&] {
         return start_update_download(
             update, UpdateFound{"1.4.0"},
             [&](const UpdateService&, const UpdateFound& found,
                 const DownloadProgress& progress) -> std::expected<DownloadedUpdate, std::string> {
               ++calls;
               // The progress is not shown: the download always goes on.
               if (!progress(10, 100) || !progress(100, 100))
                 return std::unexpected(std::string("zastaveno"));
               return DownloadedUpdate{"kovra-" + found.version + ".msi"};
             });
       },
       UpdateDownloaded{DownloadedUpdate{"kovra-1.4.0.msi"}}},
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
    wait_released(account);
    wait_released(update);
  }
}

TEST(WebWorkers, AReplyWithoutReceiverIsDropped) {
  auto update = std::make_shared<const UpdateService>();
  std::atomic<bool> go{false};
  {
    WebReplyChannel::Receiver rx = start_update_check(update, [&](const UpdateService&) {
      while (!go)
        std::this_thread::sleep_for(1ms);
      return std::expected<std::optional<UpdateFound>, std::string>(UpdateFound{"2.0"});
    });
  } // the receiver is gone before the worker answers
  go = true;
  wait_released(update);

  // A slot whose worker ended without a reply is emptied without one.
  auto [tx, rx] = WebReplyChannel::make();
  std::optional<WebReplyChannel::Receiver> slot(std::move(rx));
  EXPECT_FALSE(take_web_reply(slot));
  EXPECT_TRUE(slot); // still waiting
  { auto gone = std::move(tx); }
  EXPECT_FALSE(take_web_reply(slot));
  EXPECT_FALSE(slot);
}

} // namespace
} // namespace kovra::app
