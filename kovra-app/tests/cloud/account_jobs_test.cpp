// The start-up check of a stored sign-in: its retries and their pauses, the warning after the
// last failure, and the state start_web_services leaves with the check's one reply on its way.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/files/account/jobs.hpp"
#include "kovra-core/tests/timing.hpp"

namespace kovra::app {
namespace {

using namespace std::chrono_literals;
using services::WebError;
using Outcome = std::expected<std::optional<Me>, WebError>;

const Me kJanaShort{"u1", "Jana", "jana@example.cz"};

// Each case scripts the answers of successive calls, so the length of `outcomes` is also the
// number of calls expected. Pauses fall between calls: four failures give 1, 2 and 4 seconds, with
// none after the last. "Nobody signed in" is an answer, not a failure, and ends the check at once.
TEST(AccountCheck, RetriesWhileTheCallFails) {
  const Outcome offline = std::unexpected(WebError{WebError::Offline{}});
  // Differs from `offline` so that the last case shows which error the warning quotes: the one of
  // the final call.
  const Outcome busy = std::unexpected(WebError{WebError::Server{503, "údržba"}});
  struct Case {
    const char* what;
    std::vector<Outcome> outcomes;
    SessionChecked expected;
    std::vector<std::chrono::seconds> pauses;
  };
  const Case cases[] = {
      {"signed in", {Outcome(kJanaShort)}, {kJanaShort, std::nullopt}, {}},
      {"nobody signed in", {Outcome(std::nullopt)}, {std::nullopt, std::nullopt}, {}},
      {"third call answers", {offline, offline, Outcome(kJanaShort)}, {kJanaShort, std::nullopt}, {1s, 2s}},
      {"every call fails",
       {offline, offline, offline, busy},
       {std::nullopt, "Přihlášení nejde ověřit (" + services::web_error_display(busy.error()) +
                          "). Zkuste to za chvíli znovu."},
       {1s, 2s, 4s}},
  };
  const WebServices none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t calls = 0;
    std::vector<std::chrono::seconds> pauses;
    // `at` throws when the check calls more often than scripted, instead of reading past the end.
    const SessionCall call = [&](const WebServices&) { return c.outcomes.at(calls++); };
    // The pauses are recorded, not slept, so the last case does not take its seven seconds.
    EXPECT_EQ(account_check(none, call, [&](std::chrono::seconds s) { pauses.push_back(s); }), c.expected);
    EXPECT_EQ(calls, c.outcomes.size());
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(AccountCheck, StartedWithTheWebState) {
  auto services = std::make_shared<const WebServices>();
  WebState web = start_web_services(services, [](const WebServices&) { return Outcome(kJanaShort); });
  EXPECT_EQ(web.services, services);
  EXPECT_TRUE(web.signing_in);
  EXPECT_FALSE(web.account);
  EXPECT_FALSE(web.pending_link);
  EXPECT_FALSE(web.update_replies);
  EXPECT_FALSE(web.update_busy || web.quiet_updates || web.prompt_open);
  ASSERT_TRUE(web.account_replies);
  std::optional<WebReply> reply;
  const auto status = web.account_replies->receive(reply, std::chrono::nanoseconds(5s));
  ASSERT_EQ(status, WebReplyChannel::Status::Message);
  EXPECT_EQ(*reply, WebReply(SessionChecked{kJanaShort, std::nullopt}));
  // The job releases its copy of the bundle only after sending the reply, so the count may still
  // be three when the reply arrives here.
  ASSERT_TRUE(kovra::test::wait_until([&] { return services.use_count() <= 2; }));
  EXPECT_EQ(services.use_count(), 2); // the test's and the state's: the job let go of its own
}

} // namespace
} // namespace kovra::app
