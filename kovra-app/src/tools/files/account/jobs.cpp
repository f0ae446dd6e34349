// The web-services state at start-up and the start-up check of a stored sign-in.

#include "kovra-app/src/tools/files/account/jobs.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "kovra-app/src/app/file_side.hpp"
#include "kovra-app/src/platform/wake.hpp"
#include "kovra-app/src/tools/files/account/services.hpp"

namespace kovra::app {

// Checks a stored sign-in in the background while the window is already usable. start_web_services
// builds the state, keeps the receiving end of a channel in it and hands the sending end to a
// detached thread; that thread runs the check with its retries, sends one message and wakes the
// UI. The service call and the pause are parameters, so the retry logic can run without network or
// real waiting.
std::expected<std::optional<Me>, services::WebError> verify_session_call(const WebServices& services) {
  return services.account_service->verify_session();
}

SessionChecked account_check(const WebServices& services, const SessionCall& call, const CheckPause& pause) {
  static constexpr std::chrono::seconds kPauses[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                     std::chrono::seconds(4)};
  auto result = call(services);
  // Each round tests the previous result before waiting. If every call fails, the pauses add up to
  // 1 + 2 + 4 = 7 seconds, and the fourth result is the one reported.
  for (const auto wait : kPauses) {
    if (result)
      break;
    if (pause)
      pause(wait);
    else
      std::this_thread::sleep_for(wait);
    result = call(services);
  }
  if (result)
    return SessionChecked{std::move(*result), std::nullopt};
  return SessionChecked{std::nullopt, fmt::format("Přihlášení nejde ověřit ({}). Zkuste to za chvíli znovu.",
                                                  services::web_error_display(result.error()))};
}

void account_check_job(WebReplyChannel::Sender reply, std::shared_ptr<const WebServices> services,
                       const SessionCall& call, const CheckPause& pause) {
  WebReply message = account_check(*services, call, pause);
  (void)reply.send(std::move(message)); // dropped when nobody waits for it any more
  services.reset();
}

WebState start_web_services(std::shared_ptr<const WebServices> services, SessionCall call, CheckPause pause) {
  WebState state;
  state.services = std::move(services);
  state.signing_in = true;
  auto [tx, rx] = WebReplyChannel::make();
  state.account_replies.emplace(std::move(rx));
  try {
    // The thread holds its own reference to the bundle, so it stays valid even if the state goes
    // away first. The lambda is mutable because it moves its captures on into the job.
    std::thread([tx = std::move(tx), services = state.services, call = std::move(call),
                 pause = std::move(pause)]() mutable {
      account_check_job(std::move(tx), std::move(services), call, pause);
      // Comes after the job so that the woken frame finds the reply already sent.
      platform::wake_ui(); // the frame takes the reply at once
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return state;
}

WebState start_web_services() {
  return start_web_services(process_web_services());
}

} // namespace kovra::app
